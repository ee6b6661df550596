#!/usr/bin/env bash
# The whole test run: native Release build and tests, an AddressSanitizer + UBSan build and tests,
# a ThreadSanitizer build running the sessions-on-threads test,
# ./qpr's first use in a fresh clone, the Windows cross build with its export and import checks,
# and the integration tests under Wine.
# Each of those legs passes or fails on its own; the last line sums them up as "N passed, N failed"
# and the exit status is non-zero when any leg failed.
#
# Usage: ./test.sh            (from any directory; as root it installs missing packages first)
# Environment: JOBS (default 2) build jobs; QPR_SKIP_WINDOWS=1 leaves the Windows legs out.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
jobs="${JOBS:-2}"

passed=0
failed=0
failed_legs=()

note() { printf '\n==== %s\n' "$*"; }

# leg NAME COMMAND...: runs one leg and counts it.
leg() {
  local name="$1"
  shift
  note "$name"
  local start=$SECONDS
  if "$@"; then
    passed=$((passed + 1))
    printf -- '---- %s: passed (%ds)\n' "$name" $((SECONDS - start))
    return 0
  fi
  failed=$((failed + 1))
  failed_legs+=("$name")
  printf -- '---- %s: FAILED (%ds)\n' "$name" $((SECONDS - start))
  return 1
}

# A leg that cannot run because the one before it failed.
skip_leg() {
  failed=$((failed + 1))
  failed_legs+=("$1")
  printf -- '---- %s: FAILED (not run: %s)\n' "$1" "$2"
}

# ---- packages -------------------------------------------------------------------------------

# shellcheck source=tools/packages.sh
source "$root/tools/packages.sh"

note "packages"
if ! install_missing_packages test.sh "${qpr_build_packages[@]}" "${qpr_test_packages[@]}"; then
  echo "cannot install the packages the build needs" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
echo "all packages present"

# ---- native builds ----------------------------------------------------------------------------

configure_and_build() {
  local dir="$1"
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" && cmake --build "$dir" -j "$jobs"
}

run_ctest() {
  (cd "$1" && ctest --output-on-failure --timeout 1800)
}

# Any sanitizer report fails the test that triggered it.
run_sanitized_ctest() {
  (
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    run_ctest "$1"
  )
}

if leg "release build" configure_and_build "$root/build" -DCMAKE_BUILD_TYPE=Release; then
  leg "release tests" run_ctest "$root/build"
else
  skip_leg "release tests" "release build failed"
fi

if leg "sanitizer build" configure_and_build "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug \
  -DQPR_SANITIZE=ON -DQPR_BENCH=OFF; then
  leg "sanitizer tests" run_sanitized_ctest "$root/build-asan"
else
  skip_leg "sanitizer tests" "sanitizer build failed"
fi

# ---- sessions on threads under ThreadSanitizer ------------------------------------------------
# Only what the threads tests need (the library and the integration test program), and only those
# tests, several times over: any data race they report fails the leg.
tsan="$root/build-tsan"

build_tsan() {
  cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQPR_SANITIZE_THREAD=ON \
    -DQPR_BENCH=OFF && cmake --build "$tsan" -j "$jobs" --target qprwunls qpr_integration_tests
}

run_tsan_threads() {
  (
    export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:exitcode=66}"
    cd "$tsan" && ./qpr_integration_tests --gtest_filter='ThreadsTest.*:HostThreadsTest.*' --gtest_repeat=5
  )
}

if leg "thread sanitizer build" build_tsan; then
  leg "thread sanitizer threads test" run_tsan_threads
else
  skip_leg "thread sanitizer threads test" "thread sanitizer build failed"
fi

# Exactly the two exports, whatever the platform's tool lists them as.
check_names() {
  local what="$1" names="$2"
  local want=$'hxvercn1\nmcn_main'
  if [[ "$names" != "$want" ]]; then
    echo "$what exports:" >&2
    printf '%s\n' "$names" >&2
    echo "expected exactly mcn_main and hxvercn1" >&2
    return 1
  fi
  echo "$what exports exactly: $(echo "$names" | tr '\n' ' ')"
}

check_so_exports() {
  local so="$root/build/qprwunls.so"
  [[ -f "$so" ]] || { echo "missing $so" >&2; return 1; }
  # Defined dynamic symbols other than the version-script nodes the linker may add.
  local names
  names="$(nm -D --defined-only "$so" | awk '$2 != "A" {print $3}' | sed 's/@.*//' | sort)"
  check_names "qprwunls.so" "$names"
}

if [[ -f "$root/build/qprwunls.so" ]]; then
  leg "linux exports" check_so_exports
else
  skip_leg "linux exports" "no qprwunls.so"
fi

# ---- first use of ./qpr ------------------------------------------------------------------------

# A fresh clone with a stale cache in build/: its own build of the driver (about 2 minutes without
# a compiler cache, seconds with one, since the clone's folder is the same every run).
leg "qpr setup" env CMAKE_BUILD_PARALLEL_LEVEL="$jobs" "$root/tests/setup/test_qpr_setup.sh" \
  "$root/build-setup"

# ---- Python ------------------------------------------------------------------------------------

# The package as the release build made it, imported the way the README says, with the system
# interpreter (Debian's numpy and pytest belong to it).
run_python_tests() {
  local package="$root/build/python"
  [[ -d "$package/qprwunls" ]] || { echo "no Python package in $package (pybind11 or numpy missing?)" >&2; return 1; }
  PYTHONPATH="$package" QPR_DRIVER="$root/build/qpr" /usr/bin/python3 -m pytest -q -p no:cacheprovider \
    "$root/python/tests"
}

if [[ -f "$root/build/qprwunls.so" ]]; then
  leg "python" run_python_tests
else
  skip_leg "python" "no release build"
fi

# ---- fuzzing ----------------------------------------------------------------------------------

# The two harnesses (clang, libFuzzer, address and undefined-behaviour sanitizers), each run for
# about a minute from its committed corpus (fuzz/corpus/<harness>/). The corpus is replayed first,
# so an input that once passed and fails again fails the leg, and so does any call that takes
# longer than the timeout (a path slower than linear on the 64 KiB values shows as a hang). New
# inputs go to a scratch copy, never into the repository; what fails is kept in the build folder.
# QPR_FUZZ_SECONDS (default 60) sets how long each harness runs.
fuzz_dir="$root/build-fuzz"
fuzz_seconds="${QPR_FUZZ_SECONDS:-60}"

build_fuzzers() {
  cmake -S "$root" -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQPR_FUZZ=ON -DQPR_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &&
    cmake --build "$fuzz_dir" -j "$jobs" --target fuzz_slots fuzz_rng
}

run_fuzzer() {
  local name="$1"
  local corpus="$root/fuzz/corpus/$name"
  [[ -d "$corpus" ]] || { echo "missing corpus $corpus" >&2; return 1; }
  local scratch="$fuzz_dir/corpus-$name"
  rm -rf "$scratch" && mkdir -p "$scratch" && cp "$corpus"/* "$scratch"/ || return 1
  (
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    "$fuzz_dir/$name" -max_total_time="$fuzz_seconds" -timeout=5 -rss_limit_mb=4096 \
      -artifact_prefix="$fuzz_dir/$name-" -print_final_stats=1 "$scratch" 2>&1 | grep -v -e '^#[0-9]' -e '# Uses: '
    exit "${PIPESTATUS[0]}"
  )
}

if leg "fuzz build" build_fuzzers; then
  leg "fuzz slots" run_fuzzer fuzz_slots
  leg "fuzz rng" run_fuzzer fuzz_rng
else
  skip_leg "fuzz slots" "fuzz build failed"
  skip_leg "fuzz rng" "fuzz build failed"
fi

# ---- Windows ----------------------------------------------------------------------------------

win="$root/build-win"

build_windows() {
  cmake -S "$root" -B "$win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DQPR_BENCH=OFF &&
    cmake --build "$win" -j "$jobs" --target qprwunls qpr_integration_tests
}

# The DLL exports the two names and imports only KERNEL32 and the C runtime.
check_dll() {
  local dll="$win/qprwunls.dll"
  [[ -f "$dll" ]] || { echo "missing $dll" >&2; return 1; }
  local dump
  dump="$(x86_64-w64-mingw32-objdump -p "$dll")" || return 1
  local names
  names="$(printf '%s\n' "$dump" | awk '
      /^\[Ordinal\/Name Pointer\] Table/ {table = 1; next}
      table && /^[[:space:]]*\[[[:space:]]*[0-9]+\]/ {print $NF; next}
      table && NF == 0 {table = 0}' | sort)"
  check_names "qprwunls.dll" "$names" || return 1
  local imports bad
  imports="$(printf '%s\n' "$dump" | awk '/DLL Name:/ {print $3}')"
  echo "qprwunls.dll imports: $(echo "$imports" | tr '\n' ' ')"
  bad="$(printf '%s\n' "$imports" | grep -viE '^(kernel32\.dll|msvcrt\.dll|api-ms-win-crt-[a-z0-9-]+\.dll)$' || true)"
  if [[ -n "$bad" ]]; then
    echo "unexpected imports: $(echo "$bad" | tr '\n' ' ')" >&2
    return 1
  fi
}

# A Wine prefix of its own in the build folder, made once; no display is needed for console
# programs, and the Mono and Gecko installers are switched off so start-up never waits on them.
run_wine_tests() {
  export WINEPREFIX="$win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    echo "creating the Wine prefix"
    timeout 600 wineboot -i >/dev/null 2>&1 || true
    timeout 120 wineserver -w || true
    [[ -f "$WINEPREFIX/system.reg" ]] || { echo "wineboot could not create $WINEPREFIX" >&2; return 1; }
  fi
  local status=0
  (cd "$win" && timeout 1800 wine ./qpr_integration_tests.exe) || status=$?
  timeout 60 wineserver -k >/dev/null 2>&1 || true
  return $status
}

if [[ "${QPR_SKIP_WINDOWS:-0}" == 1 ]]; then
  note "windows legs left out (QPR_SKIP_WINDOWS=1)"
elif leg "windows build" build_windows; then
  leg "windows dll" check_dll
  leg "windows tests (wine)" run_wine_tests
else
  skip_leg "windows dll" "windows build failed"
  skip_leg "windows tests (wine)" "windows build failed"
fi

# ---- summary ----------------------------------------------------------------------------------

echo
if ((failed > 0)); then
  echo "failed legs: ${failed_legs[*]}"
fi
echo "$passed passed, $failed failed"
((failed == 0))
