# shellcheck shell=bash disable=SC2034  # the lists are read by the scripts that source this file
# The Debian packages the build and the tests need, and how a missing one gets installed.
# Sourced by ./qpr and ./test.sh; this is the only place the list is written.

# What configuring and building the native tree needs, optional finds included, so a build
# configured by ./qpr has everything a later ./test.sh expects. ./qpr installs these.
qpr_build_packages=(cmake ninja-build g++ libicu-dev libgtest-dev googletest libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libpcg-cpp-dev)

# What the other legs of ./test.sh need besides: the Windows cross build and Wine, the Python
# package, and the fuzzers (clang with its libFuzzer runtime).
qpr_test_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64
  pybind11-dev python3-dev python3-numpy python3-pytest clang libclang-rt-14-dev)

# missing_packages NAME...: prints the names that are not installed, one a line. One dpkg-query
# call for all of them: a dpkg -s per name costs about 35 ms each. Without dpkg there is no telling,
# and it prints nothing: the build's own checks speak then.
missing_packages() {
  command -v dpkg-query >/dev/null 2>&1 || return 0
  local -A installed=()
  local name status
  while read -r name status; do
    [[ "$status" == installed ]] && installed[$name]=1
  done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "$@" 2>/dev/null)
  for name in "$@"; do
    [[ -n "${installed[$name]:-}" ]] || printf '%s\n' "$name"
  done
}

# install_missing_packages WHO NAME...: installs whichever of NAME... are missing. As root it runs
# apt-get quietly (its output is shown only when it fails); otherwise it prints one line saying
# what to install and returns 1. WHO starts every line printed. Notes go to stderr, so a command's
# own output stays clean.
install_missing_packages() {
  local who="$1"
  shift
  local missing
  mapfile -t missing < <(missing_packages "$@")
  ((${#missing[@]} == 0)) && return 0
  if [[ "$(id -u)" != 0 ]]; then
    echo "$who: missing packages: ${missing[*]}; install them with:" \
      "sudo apt-get install ${missing[*]} (or run ./test.sh as root)" >&2
    return 1
  fi
  echo "$who: installing missing packages: ${missing[*]}" >&2
  local log status=0
  log="$(mktemp "${TMPDIR:-/tmp}/qpr-apt.XXXXXX")"
  {
    DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  } >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    cat "$log" >&2
    echo "$who: apt-get could not install: ${missing[*]}" >&2
  fi
  rm -f "$log"
  return "$status"
}
