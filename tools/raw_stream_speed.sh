#!/usr/bin/env bash
# How fast `qpr rng --format raw` streams each method, against a small peer writer built beside the
# driver (tools/raw_peer.cpp) that writes the same number of words of the method's peer engine the
# same way: 64 KiB blocks filled by a loop, then written. Both write to /dev/null, so the times are
# the generator's and the writer's, start-up included; they are processor times (user + system),
# which a busy machine changes little. Each run is repeated and the shortest time kept.
#
# Targets, as ratios of times:
#   qpr / peer through a function pointer   at most 1.3 for every method
#   qpr / std::mt19937(_64) written inline  below 1.0 for MT32 and MT64
#   qpr / pcg-cpp's engine written inline   at most 2.0 for PCG32I and PCG64I (one call through
#                                           the method record per draw is the floor there)
#
# Usage: tools/raw_stream_speed.sh            (from any directory; builds what it needs)
#   COUNT     words per run (default 400000000; RDRAND takes a hundredth of it)
#   REPEAT    runs of each program, the shortest kept (default 3)
#   METHODS   methods to time (default: all nineteen)
# Prints a Markdown table; the exit status is 1 when a target was missed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
COUNT=${COUNT:-400000000}
REPEAT=${REPEAT:-3}
METHODS=${METHODS:-"MTHYBRID MT1998 MT32 MT64 XOR64 XOR128 XOR1024 XOR4096 XORGENS MH3 SUBKEY32 SUBKEY64 RANUNI FRY2X32 FRY2X64 FRY4X64 PCG32I PCG64I RDRAND"}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target qpr qprwunls qpr_raw_peer >/dev/null

# The 32-bit methods stream next32, the others next64.
op_of() {
  case "$1" in
    MTHYBRID | MT1998 | MT32 | SUBKEY32 | RANUNI | FRY2X32 | PCG32I) echo next32 ;;
    *) echo next64 ;;
  esac
}

# millis COMMAND...: the processor time (user + system) of one run in milliseconds, its output to
# /dev/null. Processor time rather than wall time: on a shared machine it changes little with the
# load.
millis() {
  local TIMEFORMAT='%3U %3S' times
  times=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk -v t="$times" 'BEGIN { split(t, p, " "); printf "%d", (p[1] + p[2]) * 1000 + 0.5 }'
}

min() { if (($1 < $2)); then echo "$1"; else echo "$2"; fi; }

# ratio A B: A/B with two decimals. within RATIO LIMIT [STRICT]: RATIO ≤ LIMIT (< when STRICT).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
within() { awk -v r="$1" -v l="$2" -v strict="${3:-0}" 'BEGIN { exit !(strict ? r < l : r <= l) }'; }

missed=0
echo "| method | words | qpr ms | peer ms | qpr/peer | inline peer ms | qpr/inline | targets |"
echo "|---|---|---|---|---|---|---|---|"
for method in $METHODS; do
  op=$(op_of "$method")
  count=$COUNT
  seed=(--seed 12345)
  # The instruction is slow, and takes no seed (0 asks for none).
  [[ $method == RDRAND ]] && count=$((COUNT / 100)) && seed=(--seed 0)
  inline=""
  case "$method" in MT32 | MT64 | PCG32I | PCG64I) inline=1 ;; esac

  if ! "$build/qpr_raw_peer" "$method" 1 >/dev/null 2>&1; then
    echo "| $method | $count | | | no peer on this machine | | | |"
    continue
  fi
  best_qpr=999999999 best_peer=999999999 best_inline=999999999
  for ((i = 0; i < REPEAT; i++)); do
    best_qpr=$(min "$best_qpr" "$(millis "$build/qpr" rng --method "$method" "${seed[@]}" --op "$op" --format raw --count "$count")")
    best_peer=$(min "$best_peer" "$(millis "$build/qpr_raw_peer" "$method" "$count")")
    if [[ -n $inline ]]; then
      best_inline=$(min "$best_inline" "$(millis "$build/qpr_raw_peer" "$method" "$count" inline)")
    fi
  done

  r_peer=$(ratio "$best_qpr" "$best_peer")
  verdict="pointer ≤ 1.3: "
  if within "$r_peer" 1.3; then verdict+="met"; else verdict+="MISSED"; missed=1; fi
  inline_ms="" r_inline=""
  if [[ -n $inline ]]; then
    inline_ms=$best_inline
    r_inline=$(ratio "$best_qpr" "$best_inline")
    case "$method" in
      MT32 | MT64)
        verdict+="; inline < 1.0: "
        if within "$r_inline" 1.0 1; then verdict+="met"; else verdict+="MISSED"; missed=1; fi
        ;;
      *)
        verdict+="; inline ≤ 2.0: "
        if within "$r_inline" 2.0; then verdict+="met"; else verdict+="MISSED"; missed=1; fi
        ;;
    esac
  fi
  echo "| $method | $count | $best_qpr | $best_peer | $r_peer | $inline_ms | $r_inline | $verdict |"
done
exit $missed
