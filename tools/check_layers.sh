#!/usr/bin/env bash
# The layer check: fails when an #include "..." runs upward between the layers of the tree, when a
# file of a layer includes one outside the layers (the driver, tests, benchmarks, fuzz harness),
# when a layered folder is not listed here, or when includes run in a circle (two files that
# include each other, or a longer loop).
#
#   tools/check_layers.sh [ROOT]     check the tree at ROOT (default: the one this script is in)
#   tools/check_layers.sh --self-test   check small trees with known faults, and a sound one
#
# The layers, from the floor up (README, "Layout"): abi/ < strfn/kernels/ < strfn/calls/ <
# strfn/service/ < strfn/ and strfn/mb/ (the slot functions); abi/ < rng/ < rng/mt/ and
# rng/methods/ < rng/engine/; module/, the roof, above both; hxhost/, the reference host, on
# abi/ alone. A file may include its own layer and the layers it stands on. An include is looked
# up beside the including file first, then from the root, as the compiler does here.
set -euo pipefail

# The layer a file belongs to, in REPLY (no subshell: it runs once per include): a layer name,
# "outside" (free to include anything), or "unknown" (a folder inside a layered tree that this
# script does not place).
layer_of() {
  case "$1" in
    abi/*/*) REPLY=unknown ;;
    abi/*) REPLY=abi ;;
    strfn/kernels/*/* | strfn/calls/*/* | strfn/service/*/* | strfn/mb/*/*) REPLY=unknown ;;
    strfn/kernels/*) REPLY=kernels ;;
    strfn/calls/*) REPLY=calls ;;
    strfn/service/*) REPLY=service ;;
    strfn/mb/*) REPLY=slots ;;
    strfn/*/*) REPLY=unknown ;;
    strfn/*) REPLY=slots ;;
    rng/mt/*/* | rng/methods/*/* | rng/engine/*/*) REPLY=unknown ;;
    rng/mt/*) REPLY=rng_mt ;;
    rng/methods/*) REPLY=rng_methods ;;
    rng/engine/*) REPLY=rng_engine ;;
    rng/*/*) REPLY=unknown ;;
    rng/*) REPLY=rng ;;
    module/*/*) REPLY=unknown ;;
    module/*) REPLY=module ;;
    hxhost/*/*) REPLY=unknown ;;
    hxhost/*) REPLY=hxhost ;;
    *) REPLY=outside ;;
  esac
}

# What each layer may include besides itself.
declare -A BELOW=(
  [abi]=""
  [kernels]="abi"
  [calls]="abi kernels"
  [service]="abi kernels calls"
  [slots]="abi kernels calls service"
  [rng]="abi"
  [rng_mt]="abi rng"
  [rng_methods]="abi rng"
  [rng_engine]="abi rng rng_mt rng_methods"
  [module]="abi kernels calls service slots rng rng_mt rng_methods rng_engine"
  [hxhost]="abi"
)

may_include() {
  local from="$1" to="$2" l
  [[ "$from" == "$to" ]] && return 0
  for l in ${BELOW[$from]}; do
    [[ "$l" == "$to" ]] && return 0
  done
  return 1
}

# The sources of the tree, relative to the root, build folders and hidden folders left out.
sources() {
  (cd "$1" && find . -type d \( -name 'build*' -o -name '.*' \) ! -name . -prune -o \
    -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.inc' \) -print |
    sed 's|^\./||' | LC_ALL=C sort)
}

# Prints "FILE INCLUDED" for every quoted include of the tree (the included file as a path from
# the root, when it is one of the tree's files).
include_edges() {
  local root="$1" file inc dir
  while IFS= read -r file; do
    dir=$(dirname "$file")
    while IFS= read -r inc; do
      if [[ "$dir" != . && -f "$root/$dir/$inc" ]]; then
        inc="$dir/$inc"
      elif [[ ! -f "$root/$inc" ]]; then
        continue  # not a file of the tree (a generated or system header)
      fi
      printf '%s %s\n' "$file" "$inc"
    done < <(sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$root/$file")
  done < <(sources "$root")
}

check_tree() {
  local root="$1" faults=0 file inc from to edges
  edges=$(include_edges "$root")

  while IFS= read -r file; do
    layer_of "$file"
    if [[ "$REPLY" == unknown ]]; then
      echo "layers: $file is in a folder the layer check does not place (tools/check_layers.sh)"
      faults=$((faults + 1))
    fi
  done < <(sources "$root")

  while read -r file inc; do
    [[ -n "$file" ]] || continue
    layer_of "$file"
    from="$REPLY"
    layer_of "$inc"
    to="$REPLY"
    [[ "$from" == outside || "$from" == unknown || "$to" == unknown ]] && continue
    if [[ "$to" == outside ]] || ! may_include "$from" "$to"; then
      echo "layers: $file ($from) includes $inc ($to), which it does not stand on"
      faults=$((faults + 1))
    fi
  done <<<"$edges"

  # Two files that include each other, named as a pair; failing that, tsort finds a longer loop.
  local -A edge=()
  while read -r file inc; do
    [[ -n "$file" ]] && edge["$file $inc"]=1
  done <<<"$edges"
  local pairs=0
  while read -r file inc; do
    [[ -n "$file" && "$file" < "$inc" ]] || continue
    if [[ -n "${edge["$inc $file"]:-}" ]]; then
      echo "layers: $file and $inc include each other"
      pairs=$((pairs + 1))
    fi
  done <<<"$edges"
  faults=$((faults + pairs))
  if ((pairs == 0)) && [[ -n "$edges" ]] && ! tsort <<<"$edges" >/dev/null 2>&1; then
    echo "layers: includes run in a loop:"
    tsort <<<"$edges" 2>&1 >/dev/null | sed 's/^/  /'
    faults=$((faults + 1))
  fi

  if ((faults > 0)); then
    echo "layers: $faults fault(s) in $root"
    return 1
  fi
  echo "layers: the includes of $root keep to the layers"
}

# ---- self test --------------------------------------------------------------------------------

# make_tree DIR "FILE:INCLUDED,INCLUDED..." ...: files with the given quoted includes.
make_tree() {
  local dir="$1" entry file incs inc
  local -a list
  shift
  for entry in "$@"; do
    file="${entry%%:*}"
    incs="${entry#*:}"
    mkdir -p "$dir/$(dirname "$file")"
    : >"$dir/$file"
    IFS=, read -r -a list <<<"$incs"
    for inc in "${list[@]}"; do
      printf '#include "%s"\n' "$inc" >>"$dir/$file"
    done
  done
}

self_test() {
  local failures=0 name expect entries got
  SCRATCH=$(mktemp -d)
  trap 'rm -rf "$SCRATCH"' EXIT
  local scratch="$SCRATCH"
  # name|"pass", or what the report of the fault must say|tree
  local cases=(
    "sound|pass|abi/a.h: strfn/kernels/k.h:abi/a.h strfn/calls/c.h:strfn/kernels/k.h strfn/s.cpp:strfn/calls/c.h,strfn/mb/m.h strfn/mb/m.h:abi/a.h module/x.cpp:strfn/s.cpp,rng/engine/e.h rng/engine/e.h:rng/r.h,rng/mt/t.h rng/mt/t.h:rng/r.h rng/r.h:abi/a.h hxhost/h.cpp:abi/a.h,hxhost/h.h hxhost/h.h: tests/t.cpp:hxhost/h.h,module/x.cpp"
    "a kernel includes a call helper|strfn/kernels/k.h (kernels) includes strfn/calls/c.h|strfn/kernels/k.h:strfn/calls/c.h strfn/calls/c.h:"
    "the floor includes the roof|abi/a.h (abi) includes module/m.h|abi/a.h:module/m.h module/m.h:"
    "the host includes the module's code|hxhost/h.cpp (hxhost) includes strfn/kernels/k.h|hxhost/h.cpp:strfn/kernels/k.h strfn/kernels/k.h:"
    "strfn includes rng|strfn/s.cpp (slots) includes rng/r.h|strfn/s.cpp:rng/r.h rng/r.h:"
    "a generator includes the engine|rng/methods/g.cpp (rng_methods) includes rng/engine/e.h|rng/methods/g.cpp:rng/engine/e.h rng/engine/e.h:"
    "a layer includes a test|module/m.cpp (module) includes tests/t.h|module/m.cpp:tests/t.h tests/t.h:"
    "an unplaced folder|strfn/extra/x.h is in a folder|strfn/extra/x.h:"
    "two files include each other|abi/a.h and abi/b.h include each other|abi/a.h:abi/b.h abi/b.h:abi/a.h"
    "a loop of three|includes run in a loop|tests/a.h:tests/b.h tests/b.h:tests/c.h tests/c.h:tests/a.h"
    "an include beside the file|tests/a.h and tests/b.h include each other|tests/a.h:b.h tests/b.h:a.h"
  )
  local i=0
  for c in "${cases[@]}"; do
    IFS='|' read -r name expect entries <<<"$c"
    i=$((i + 1))
    # shellcheck disable=SC2086  # the tree's entries are words
    make_tree "$scratch/$i" $entries
    if check_tree "$scratch/$i" >"$scratch/$i.out" 2>&1; then got=pass; else got=fail; fi
    if [[ "$expect" == pass && "$got" != pass ]] ||
      [[ "$expect" != pass && ("$got" != fail || "$(grep -cF -- "$expect" "$scratch/$i.out")" == 0) ]]; then
      echo "self test: $name: expected ${expect/#pass/no fault}, got:"
      sed 's/^/  /' "$scratch/$i.out"
      failures=$((failures + 1))
    fi
  done
  if ((failures > 0)); then
    echo "self test: $failures case(s) wrong"
    return 1
  fi
  echo "self test: ${#cases[@]} cases as expected"
}

if [[ "${1:-}" == --self-test ]]; then
  self_test
else
  check_tree "${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
fi
