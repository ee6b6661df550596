"""Generators: the first draws equal the driver's and the published vectors; numpy draws through
them; bad input is a Python error."""

import threading
import warnings

import numpy as np
import pytest

import qprwunls
import qprwunls.random as qr
from conftest import qpr_json, vector_rows

METHODS = qr.methods()
DRAWS = 12


def setups():
    """For every method a seeded set-up, and a keyed and a streamed one where it takes them."""
    for m in METHODS:
        if not m["deterministic"]:
            continue
        yield m["name"], dict(seed=12345)
        if m["key_max"]:
            yield m["name"], dict(seed=12345, key=min(7, m["key_max"]))
        if m["stream_bits"]:
            yield m["name"], dict(seed=12345, stream=3)


def driver_draws(method, op, count, **setup):
    words = ["rng", "--method", method, "--op", op, "--count", count, "--format", "dec"]
    for k, v in setup.items():
        words += ["--" + k, v]
    return qpr_json(*words, refused_ok=True)


@pytest.mark.parametrize("method,setup", list(setups()), ids=lambda v: str(v))
def test_first_draws_equal_the_driver(method, setup):
    for op, dtype in [("next64", np.uint64), ("next32", np.uint32), ("generator", float), ("uniform32Open", float),
                      ("uniform53Open", float), ("uniformDense", float)]:
        want = driver_draws(method, op, DRAWS, **setup)
        if want is not None and want["draws"] != driver_draws(method, op, DRAWS, **setup)["draws"]:
            # The subtract-key methods keep the stride a key would set: without a key it is
            # whatever the state area held before.
            pytest.skip(method + " without a key does not repeat in the driver either")
        bg = qr.BitGenerator(method, **setup)
        if want is None:  # the method leaves the slot empty
            with pytest.raises(ValueError, match="empty"):
                bg.draw(op, DRAWS)
            continue
        got = bg.draw(op, DRAWS)
        assert got.dtype == dtype
        assert [repr(float(x)) if dtype is float else str(x) for x in got] == \
            [repr(float(x)) if dtype is float else x for x in want["draws"]]
        assert bg.info["setup_status"] == want["setup_status"]
        assert bg.info["seed"] == int(want["object"]["seedUsed"])
    assert list(qr.BitGenerator(method, **setup).random_raw(DRAWS)) == \
        [int(x) for x in driver_draws(method, "next64", DRAWS, **setup)["draws"]]


def test_every_name_selects_its_method():
    names = {}
    for m in METHODS:
        for alias in m["aliases"]:
            names[alias] = names[alias.lower()] = m["name"]
    assert len(METHODS) == 19
    for name, method in names.items():
        if method == "RDRAND":
            continue
        assert qr.BitGenerator(name, seed=1).method == method
    # The hardware method (without RDRAND it falls back as the driver's does). No seed is no seed:
    # the driver left alone keeps the fresh seed its session drew at creation, so it is told 0.
    want = qpr_json("rng", "--method", "rdrand", "--seed", 0, "--count", 1)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", qprwunls.SetupWarning)
        bg = qr.BitGenerator("rdrand")
    assert (bg.method, bg.info["setup_status"]) == (want["object"]["name"], want["setup_status"])
    assert len(bg.random_raw(4)) == 4 and 0 <= np.random.Generator(bg).random() < 1


def published(indexes, rows):
    """(start, {draw number: value}) for each vector row whose draws are numbered `indexes`."""
    for row in rows:
        yield int(row[0], 0), {n: int(v, 0) for n, v in zip(indexes, row[1:])}


MT_DRAWS = list(range(1, 21)) + [1000, 10000]
SHORT_DRAWS = list(range(1, 11)) + [100, 1000]


@pytest.mark.parametrize("file,row,method,op", [
    ("mt19937.txt", "init_genrand", "MT32", "next32"),
    ("mt19937.txt", "sgenrand1998", "MT1998", "next32"),
    ("mt19937_64.txt", "init_genrand64", "MT64", "next64"),
])
def test_seeded_draws_equal_the_published_vectors(file, row, method, op):
    checked = 0
    for seed, draws in published(MT_DRAWS, vector_rows(file, row)):
        if seed == 0:
            continue  # seed 0 asks the engine for a fresh seed
        got = qr.BitGenerator(method, seed=seed).draw(op, max(draws))
        assert {n: int(got[n - 1]) for n in draws} == draws
        checked += 1
    assert checked


# XOR128 keeps the sum it returns as its second word, so only its first draw from a loaded state is
# the published xorshift128+.
@pytest.mark.parametrize("row,method,words,checked", [("xorshift64star", "XOR64", 1, SHORT_DRAWS),
                                                      ("xorshift128plus_v1", "XOR128", 2, [1])])
def test_loaded_states_equal_the_published_vectors(row, method, words, checked):
    for values in vector_rows("xorshift.txt", row):
        state = b"".join(int(w, 0).to_bytes(8, "little") for w in values[:words])
        want = {n: int(v, 0) for n, v in zip(SHORT_DRAWS, values[words:]) if n in checked}
        bg = qr.BitGenerator(method, seed=1)
        assert bg.load_bytes(state) == 2
        got = bg.random_raw(max(want))
        assert {n: int(got[n - 1]) for n in want} == want


def test_numpy_draws_reproduce_after_the_state_is_restored():
    bg = qr.BitGenerator("MT64", seed=5489)
    g = np.random.Generator(bg)
    g.random(7)
    saved = bg.state
    first = (g.random(5), g.integers(0, 1000, 5), g.standard_normal(5))
    bg.state = saved
    again = (g.random(5), g.integers(0, 1000, 5), g.standard_normal(5))
    for a, b in zip(first, again):
        assert np.array_equal(a, b)
    assert saved["dump"] and saved["method"] == "MT64" and len(saved["state"]) == bg.info["state_length"]
    # numpy's doubles are the method's uniform53ClosedOpen.
    assert np.array_equal(np.random.Generator(qr.BitGenerator("MT64", seed=5489)).random(4),
                          qr.BitGenerator("MT64", seed=5489).draw("uniform53ClosedOpen", 4))


def test_two_threads_sharing_one_generator_lose_no_draws():
    per_call, rounds = 1000, 100
    g = np.random.Generator(qr.BitGenerator("FRY4X64", seed=99))
    got = []

    def work():
        for _ in range(rounds):
            got.append(g.random(per_call))

    threads = [threading.Thread(target=work) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # Each draw exactly once: the same values as one thread drawing them all.
    one = np.random.Generator(qr.BitGenerator("FRY4X64", seed=99)).random(2 * rounds * per_call)
    assert np.array_equal(np.sort(np.concatenate(got)), np.sort(one))


def test_setup_statuses_are_the_drivers():
    for driver_words, kwargs in [(["--no-rdrand", "rng", "--method", "rdrand", "--seed", 0], dict(rdrand=False)),
                                 (["--set", "OSENV.QPR_RNG_METHOD=xor128", "rng", "--method", "", "--seed", 3],
                                  dict(settings={"OSENV.QPR_RNG_METHOD": "xor128"}))]:
        want = qpr_json(*driver_words, "--count", 3, "--op", "next64")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", qprwunls.SetupWarning)
            bg = qr.BitGenerator(driver_words[driver_words.index("--method") + 1], seed=driver_words[-1], **kwargs)
        assert (bg.method, bg.info["setup_status"]) == (want["object"]["name"], want["setup_status"])
        if driver_words[-1]:  # seed 0 is a fresh seed
            assert [str(x) for x in bg.random_raw(3)] == want["draws"]
    keyless = next(m["name"] for m in METHODS if m["key_max"] is None and m["deterministic"])
    want = qpr_json("rng", "--method", keyless, "--seed", 5, "--key", 9, "--count", 1)
    with pytest.warns(qprwunls.SetupWarning) as caught:
        bg = qr.BitGenerator(keyless, seed=5, key=9)
    assert caught[0].message.status == want["setup_status"] != 0
    assert bg.info["setup_status"] == want["setup_status"]
    with pytest.raises(qprwunls.StatusError, match="unknown generator method") as e:
        qr.BitGenerator("MT46")
    assert e.value.status == qpr_json("rng", "--method", "MT46", "--count", 1)["setup_status"]


BAD = [
    (lambda: qr.BitGenerator(5), TypeError),
    (lambda: qr.BitGenerator("MT64", seed=-1), ValueError),
    (lambda: qr.BitGenerator("MT64", seed=2**64), ValueError),
    (lambda: qr.BitGenerator("MT64", seed="5"), TypeError),
    (lambda: qr.BitGenerator("MT64", stream=1.5), TypeError),
    (lambda: qr.BitGenerator("MT64", seed=1).random_raw(-1), ValueError),
    (lambda: qr.BitGenerator("MT64", seed=1).draw("next65", 1), ValueError),
    (lambda: qr.BitGenerator("MT64", seed=1).draw("dump32", 1), ValueError),
    (lambda: qr.BitGenerator("MT64", seed=1).draw("next64", -3), ValueError),
    (lambda: qr.BitGenerator("MT64", seed=1).draw(14, 1), TypeError),
    (lambda: setattr(qr.BitGenerator("MT64", seed=1), "state", {"state": b"short"}), ValueError),
    (lambda: setattr(qr.BitGenerator("MT64", seed=1), "state", qr.BitGenerator("XOR64", seed=1).state), ValueError),
    (lambda: setattr(qr.BitGenerator("MT64", seed=1), "state", 5), TypeError),
    (lambda: qr.BitGenerator("XORGENS", seed=1).load_bytes(b"abcd"), qprwunls.StatusError),
]


@pytest.mark.parametrize("make,error", BAD)
def test_bad_generator_input(make, error):
    with pytest.raises(error):
        make()
