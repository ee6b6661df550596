#!/usr/bin/env bash
# A quick statistical look at every deterministic generator: streams each method's raw 64-bit draws
# through `qpr rng --format raw` into dieharder (Debian package `dieharder`) and prints one table,
# method × (tests passed, weak, failed), as Markdown.
#
# This is documentation for users, not a gate: a quick battery with few p-samples flags gross
# defects only, and a single WEAK line is expected now and then from a good generator.
#
# Usage: tools/dieharder_table.sh [QPR] > table.md
#   QPR            the driver (default: build/qpr)
#   DH_TESTS       dieharder test numbers to run (default: a quick battery, below)
#   DH_PSAMPLES    p-samples per test (default 20; dieharder's own default is 100)
#   DH_SEED        seed given to every method (default 20260101)
#   DH_METHODS     methods to run (default: every deterministic method)
set -euo pipefail

QPR=${1:-build/qpr}
# birthdays, OPERM5, 32x32 rank, 6x8 rank, bitstream, count-the-1s (byte), parking lot,
# minimum distance, 3D spheres, squeeze, runs, craps, STS monobit, STS runs, STS serial.
DH_TESTS=${DH_TESTS:-"0 1 2 3 4 9 10 11 12 13 15 16 100 101 102"}
DH_PSAMPLES=${DH_PSAMPLES:-20}
DH_SEED=${DH_SEED:-20260101}
DH_METHODS=${DH_METHODS:-"MTHYBRID MT1998 MT32 MT64 XOR64 XOR128 XOR1024 XOR4096 XORGENS FRY2X32 FRY2X64 FRY4X64 PCG32I PCG64I MH3 SUBKEY32 SUBKEY64 RANUNI"}

command -v dieharder >/dev/null || { echo "dieharder is not installed (apt-get install dieharder)" >&2; exit 1; }
[ -x "$QPR" ] || { echo "driver not found: $QPR" >&2; exit 1; }

echo "| method | passed | weak | failed | weak or failed tests |"
echo "|---|---|---|---|---|"
for method in $DH_METHODS; do
    passed=0 weak=0 failed=0 notes=""
    for t in $DH_TESTS; do
        # dieharder stops reading when it has enough; the driver then ends on the closed pipe.
        lines=$("$QPR" rng --method "$method" --seed "$DH_SEED" --op next64 --format raw --count 0 2>/dev/null |
            dieharder -g 200 -d "$t" -p "$DH_PSAMPLES" 2>/dev/null | grep -E '\| *(PASSED|WEAK|FAILED) *$' || true)
        while IFS= read -r line; do
            [ -n "$line" ] || continue
            name=$(echo "$line" | awk -F'|' '{gsub(/ /, "", $1); gsub(/ /, "", $2); print $1 "/" $2}')
            case "$line" in
                *PASSED*) passed=$((passed + 1)) ;;
                *WEAK*) weak=$((weak + 1)); notes="$notes $name(weak)" ;;
                *FAILED*) failed=$((failed + 1)); notes="$notes $name(failed)" ;;
            esac
        done <<<"$lines"
    done
    # The first few names only: a generator that fails everything would otherwise fill a screen.
    set -- $notes
    shown="${*:1:4}"
    [ $# -le 4 ] || shown="$shown … ($# in all)"
    echo "| $method | $passed | $weak | $failed | ${shown} |"
done
