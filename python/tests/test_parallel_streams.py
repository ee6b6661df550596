"""The recipe of docs/parallel-streams.md: one stream per task, so the results do not depend on how
many processes run the tasks."""

import multiprocessing

import numpy as np

import qprwunls.random as qr

SEED = 20261218
TASKS = 12
DRAWS = 1000


def task(stream):
    """One task's work: its own FRY4X64 stream of the run's seed."""
    g = np.random.Generator(qr.BitGenerator("FRY4X64", seed=SEED, stream=stream))
    return stream, g.standard_normal(DRAWS), g.integers(0, 100, 10)


def test_four_processes_reproduce_one():
    alone = [task(stream) for stream in range(TASKS)]
    with multiprocessing.get_context("spawn").Pool(4) as pool:
        shared = sorted(pool.map(task, range(TASKS), chunksize=1), key=lambda r: r[0])
    for (s1, normal1, ints1), (s2, normal2, ints2) in zip(alone, shared):
        assert s1 == s2 and np.array_equal(normal1, normal2) and np.array_equal(ints1, ints2)
    # Distinct streams are distinct sequences.
    assert len({r[1][0] for r in alone}) == TASKS
