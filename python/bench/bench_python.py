"""The Python package's speed against its peers, in one run (a benchmark, not a test).

    PYTHONPATH=build/python python3 python/bench/bench_python.py [--quick]

1. Session.map over 1,000,000 short strings against the same slot called from C++ through the
   host (build/qpr_python_host_loop, or --peer: the same values in one argument block, as map
   does them, the results kept in one area or a new array of numbers; its figure for a call
   site's call per value is shown too), and against a Python loop over Session.call; for a
   character slot (upper_case) and a numeric one (mb_length), with map's processor time
   beside its elapsed time.
2. BitGenerator.random_raw(10**7) against the raw stream `qpr rng --format raw` writes for the
   same method (to /dev/null; the driver's start-up, timed with one draw, is taken off).
3. numpy.random.Generator(BitGenerator("MT64")).random(10**7) against numpy's own
   Generator(MT19937).

Each figure is the best of a few rounds; ratios are ours / peer's (lower is faster).
"""

import argparse
import pathlib
import subprocess
import sys
import time

import numpy as np

import qprwunls
import qprwunls.random as qr

BUILD = pathlib.Path(qprwunls.module_path()).parent


def best(fn, rounds=3):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def best_cpu(fn, rounds=3):
    """The least processor time (every thread of the process) fn took in a round."""
    times = []
    for _ in range(rounds):
        start = time.process_time()
        fn()
        times.append(time.process_time() - start)
    return min(times)


def short_values(n):
    """The values the C++ peer makes: "w<i>é"."""
    return ["w%dé" % i for i in range(n)]


def bench_map(n, loop_n, peer):
    s = qprwunls.Session(encoding="utf-8")
    values = short_values(n)
    for function in ("upper_case", "mb_length"):
        # Ours and the peer's in turn, so that a change in the machine's load falls on both.
        ours, cpu, block, call_site = [], [], [], []
        for _ in range(3):
            ours.append(best(lambda: s.map(function, values)))
            cpu.append(best_cpu(lambda: s.map(function, values)))
            b, c = map(float, subprocess.run([peer, function, str(n)], check=True, capture_output=True,
                                             text=True).stdout.split())
            block.append(b)
            call_site.append(c)
        ours, cpu, block, call_site = min(ours), min(cpu), min(block), min(call_site)
        loop_values = values[:loop_n]
        loop = best(lambda: [s.call(function, v) for v in loop_values], rounds=1) * (n / loop_n)
        print(f"map {function}, {n} short strings: {ours:.3f} s ({cpu:.3f} s of processor time); C++ through the "
              f"host {block:.3f} s (one block), {call_site:.3f} s (a call site's call each): ratio {ours / block:.2f}, "
              f"processor time {cpu / block:.2f} (target <= 1.5)")
        print(f"  Python loop over call (scaled from {loop_n}): {loop:.3f} s: map is {loop / ours:.1f}x faster "
              f"(target >= 20)")


def driver_seconds(method, count, rounds=7):
    words = [str(BUILD / "qpr"), "rng", "--method", method, "--seed", "1", "--op", "next64", "--format", "raw",
             "--count", str(count)]

    def run():
        with open("/dev/null", "wb") as sink:
            subprocess.run(words, check=True, stdout=sink)
    return best(run, rounds=rounds)


def bench_raw(n, methods):
    worst = 0
    for name in methods:
        bg = qr.BitGenerator(name, seed=1)
        # Rounds of ours and the peer's taken in turn, so that a change in the machine's load
        # falls on both.
        ours, peer = [], []
        for _ in range(5):
            ours.append(best(lambda: bg.random_raw(n), rounds=1))
            peer.append(driver_seconds(name, n, rounds=1) - driver_seconds(name, 1, rounds=1))
        ours, peer = min(ours), min(peer)
        ratio = ours / peer
        worst = max(worst, ratio)
        print(f"random_raw({n}) {name:9s}: {ours:.4f} s; qpr rng --format raw {peer:.4f} s: ratio {ratio:.2f}")
    print(f"worst random_raw ratio {worst:.2f} (target <= 1.3)")
    # What the raw stream never pays: it refills one 64 KiB block, random_raw fills a new array.
    touch = best(lambda: np.empty(n, np.uint64).fill(0), rounds=7)
    print(f"first touch of a new {n * 8 >> 20} MiB array (part of every random_raw): {touch:.4f} s")
    mt = np.random.MT19937(1)
    print(f"numpy's own MT19937.random_raw({n}), a new array too: {best(lambda: mt.random_raw(n), rounds=7):.4f} s")


def bench_numpy(n):
    ours_g = np.random.Generator(qr.BitGenerator("MT64", seed=5489))
    peer_g = np.random.Generator(np.random.MT19937(5489))
    ours = best(lambda: ours_g.random(n), rounds=5)
    peer = best(lambda: peer_g.random(n), rounds=5)
    print(f"Generator(MT64).random({n}): {ours:.4f} s; Generator(MT19937) {peer:.4f} s: ratio {ours / peer:.2f} "
          f"(target <= 1.0)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="a tenth of the sizes, three methods")
    parser.add_argument("--peer", default=str(BUILD / "qpr_python_host_loop"),
                        help="the C++ peer of map (by default the one built beside the package)")
    options = parser.parse_args()
    quick = options.quick
    scale = 10 if quick else 1
    deterministic = [m["name"] for m in qr.methods() if m["deterministic"]]
    bench_map(1_000_000 // scale, 100_000 // scale, options.peer)
    bench_raw(10**7 // scale, deterministic[:3] if quick else deterministic)
    bench_numpy(10**7 // scale)


if __name__ == "__main__":
    sys.exit(main())
