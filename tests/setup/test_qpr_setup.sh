#!/usr/bin/env bash
# ./qpr used for the first time, as a new user would: in a fresh clone of HEAD whose build/ holds
# nothing but the cache a failed configure left behind (written with another generator, too).
#
# The package step is watched through stand-ins put first on PATH: `id` says who runs it,
# `dpkg-query` hides the packages named in FAKE_MISSING from the real answer, and `apt-get` only
# records its arguments, so nothing is installed for real.
#
#   1. not root, a package missing: one line naming the apt command, status 1, nothing built;
#   2. root, a package missing: it is installed, then build/ is configured afresh and the driver runs;
#   3. everything in place: no package query, the driver runs;
#   4. a configure stopped before it wrote build.ninja: build/ is configured again.
#
# Usage: tests/setup/test_qpr_setup.sh [WORK_DIR]
# WORK_DIR (default build-setup/ in this repository) is emptied first. A fixed folder lets a
# compiler cache reuse the objects of the last run: the clone's paths are the same every time.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mkdir -p "${1:-$root/build-setup}" && cd "${1:-$root/build-setup}" && pwd)"
clone="$work/clone"
shims="$work/shims"
calls="$work/calls"
out="$work/stdout"
err="$work/stderr"

failures=0

# check WHAT COMMAND...: counts a failed check and shows what the last ./qpr run printed.
check() {
  local what="$1"
  shift
  if "$@"; then
    echo "ok: $what"
    return 0
  fi
  failures=$((failures + 1))
  echo "FAILED: $what"
  echo "  stdout:" && sed 's/^/    /' "$out"
  echo "  stderr:" && sed 's/^/    /' "$err"
  echo "  stand-in calls:" && sed 's/^/    /' "$calls"
}

# ---- the clone and its stale cache --------------------------------------------------------------

make_clone() {
  [[ "$work" != / && "$work" != "$root" ]] || { echo "will not empty $work" >&2; return 1; }
  rm -rf "${work:?}"/*
  git clone -q --no-checkout "$root" "$clone"
  git -C "$clone" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
  echo "clone of $(git -C "$clone" log --oneline -1) in $clone"
}

# A compiler that is not there stops the configure after it has written the cache; all else the
# configure left goes, as if build/ had been copied without it.
leave_stale_cache() {
  if cmake -S "$clone" -B "$clone/build" -G "Unix Makefiles" \
    -DCMAKE_CXX_COMPILER=/nonexistent/c++ >"$work/stale-configure.log" 2>&1; then
    echo "the configure meant to fail succeeded" >&2
    return 1
  fi
  find "$clone/build" -mindepth 1 ! -name CMakeCache.txt -delete
  [[ -f "$clone/build/CMakeCache.txt" ]] || { echo "the failed configure wrote no cache" >&2; return 1; }
}

# ---- stand-ins -----------------------------------------------------------------------------------

make_shims() {
  mkdir -p "$shims"
  local real_id real_dpkg_query
  real_id="$(command -v id)"
  real_dpkg_query="$(command -v dpkg-query)"
  cat >"$shims/id" <<EOF
#!/bin/sh
if [ "\$1" = -u ]; then echo "\$FAKE_UID"; else exec "$real_id" "\$@"; fi
EOF
  cat >"$shims/dpkg-query" <<EOF
#!/bin/sh
printf 'dpkg-query %s\\n' "\$*" >>"$calls"
"$real_dpkg_query" "\$@" | awk -v missing=" \$FAKE_MISSING " '!index(missing, " " \$1 " ")'
EOF
  cat >"$shims/apt-get" <<EOF
#!/bin/sh
printf 'apt-get %s\\n' "\$*" >>"$calls"
EOF
  chmod +x "$shims"/*
}

# run_qpr UID MISSING: runs the clone's ./qpr from another folder, as user UID with the packages
# MISSING (space-separated) hidden; sets status.
run_qpr() {
  : >"$calls"
  status=0
  (cd "$work" && FAKE_UID="$1" FAKE_MISSING="$2" PATH="$shims:$PATH" \
    "$clone/qpr" call COMPARE abc abd) >"$out" 2>"$err" || status=$?
}

# ---- small predicates ----------------------------------------------------------------------------

status_is() { [[ "$status" == "$1" ]]; }
prints_result() { grep -qx 'result: -3' "$out"; }
stdout_is_the_drivers() { ! grep -q '^qpr:' "$out"; }
stderr_is() { [[ "$(cat "$err")" == "$1" ]]; }
stderr_has_line() { grep -qxF -- "$1" "$err"; }
called() { grep -qxF -- "$1" "$calls"; }
ran() { grep -q "^$1 " "$calls"; }
not_called() { ! ran "$1"; }
has_file() { [[ -f "$clone/build/$1" ]]; }
has_no_build_file() { [[ ! -f "$clone/build/build.ninja" && ! -f "$clone/build/Makefile" ]]; }

# ---- the cases -----------------------------------------------------------------------------------

make_clone
leave_stale_cache
make_shims
# Whatever compiler cache the caller uses, the clone's build uses too.
if [[ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]] && command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi

echo "-- 1. not root, libcli11-dev missing"
run_qpr 1000 libcli11-dev
check "status 1" status_is 1
check "one line naming the apt command" stderr_is "qpr: missing packages: libcli11-dev; install them with: sudo apt-get install libcli11-dev (or run ./test.sh as root)"
check "nothing on stdout" test ! -s "$out"
check "apt-get not run" not_called apt-get
check "nothing configured" has_no_build_file

echo "-- 2. root, libcli11-dev missing, build/ holding a stale cache"
start=$SECONDS
run_qpr 0 libcli11-dev
echo "   (first build: $((SECONDS - start)) s)"
check "status 0" status_is 0
check "prints result: -3" prints_result
check "notes kept off stdout" stdout_is_the_drivers
check "a note on installing" stderr_has_line "qpr: installing missing packages: libcli11-dev"
check "apt-get update run" called "apt-get update -qq"
check "apt-get install run for the missing package" called "apt-get install -y -qq libcli11-dev"
check "configured with Ninja" has_file build.ninja

echo "-- 3. everything in place"
run_qpr 1000 ""
check "status 0" status_is 0
check "prints result: -3" prints_result
check "nothing on stderr" stderr_is ""
check "no package query" not_called dpkg-query

echo "-- 4. a configure stopped before writing build.ninja"
rm "$clone/build/build.ninja"
run_qpr 1000 ""
check "status 0" status_is 0
check "prints result: -3" prints_result
check "configured again" has_file build.ninja
check "packages checked before configuring" ran dpkg-query

echo
if ((failures > 0)); then
  echo "$failures checks failed"
  exit 1
fi
echo "all checks passed"
