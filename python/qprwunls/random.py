"""The module's generator methods as numpy bit generators.

    >>> import numpy, qprwunls.random
    >>> bg = qprwunls.random.BitGenerator("MT64", seed=5489)
    >>> numpy.random.Generator(bg).random(3)

Every method name and alias that the host's generator set-up takes works (see methods()).
"""

import threading

from ._qprwunls import RngEngine, rng_methods

__all__ = ["BitGenerator", "methods"]


def methods():
    """The nineteen generator methods, each a dict: name, aliases (every name that selects it),
    description, output_bits (the draw width), state_bytes, seed_max, key_max (None: no key),
    stream_bits (32, 64 or None: no streams), loadable, deterministic, flags."""
    return rng_methods()


class BitGenerator:
    """BitGenerator(method="MTHYBRID", seed=None, key=None, stream=None, settings=None, rdrand=True)

    One generator method of the module, set up as the host sets up its RNG object, usable as
    numpy.random.Generator(bg).

    seed: an int from 0 to 2**64 - 1 (None or 0: a fresh seed), or a float (the seed as a host
    number); key: the same (None or 0: no key); stream: an int (None or 0: the base stream);
    settings: the host's name-value registry during set-up, as for Session (for example
    {"OSENV.QPR_RNG_MESSAGES": "all"}); rdrand: whether the processor reports RDRAND.
    An unknown method name raises StatusError; other set-up problems are SetupWarning warnings
    (the generator then draws from what set-up fell back to) and host messages HostMessage
    warnings.

    Attributes numpy reads: capsule (a "BitGenerator" capsule with numpy's bit-generator struct,
    whose functions are the method's own next64, next32 and uniform53ClosedOpen operations) and
    lock (a threading.Lock that every draw holds).
    """

    def __init__(self, method="MTHYBRID", seed=None, key=None, stream=None, settings=None, rdrand=True):
        if not isinstance(method, str):
            raise TypeError("method must be a str, got " + type(method).__name__)
        self._engine = RngEngine(method, seed, key, stream, settings, bool(rdrand))
        self.lock = threading.Lock()
        self.capsule = self._engine.capsule()

    @property
    def method(self):
        """The name of the method in use (the canonical name, after any fallback)."""
        return self._engine.info()["method"]

    @property
    def info(self):
        """The RNG object after set-up: method, description, output_bits, flags, setup_status,
        seed (the seed used), seed_hash, key, stream, state_length."""
        return self._engine.info()

    def random_raw(self, size=None):
        """The next raw 64-bit draws (the method's next64), as a numpy uint64 array of `size`
        (an int), or one int when size is None."""
        with self.lock:
            if size is None:
                return int(self._engine.random_raw(1)[0])
            return self._engine.random_raw(_count(size))

    def draw(self, op, n):
        """n draws of one of the method's operations, as `qpr rng --op` names them: generator,
        next32, next64, uniform, uniformNative, uniformFast, uniform32Open, ..., uniform53Open,
        ..., uniformDense, stateSize. A numpy array (uint32, uint64 or float64)."""
        if not isinstance(op, str):
            raise TypeError("op must be a str, got " + type(op).__name__)
        with self.lock:
            return self._engine.draw(op, _count(n))

    @property
    def state(self):
        """The generator's state: a dict with the method, seed, key, stream, the whole state area
        as bytes ("state", restored exactly by assigning the dict back) and the method's own
        dump of it ("dump", its lines)."""
        with self.lock:
            info = self._engine.info()
            return {"method": info["method"], "seed": info["seed"], "key": info["key"], "stream": info["stream"],
                    "state": self._engine.state_bytes(), "dump": self._engine.dump(2**31 - 1)}

    @state.setter
    def state(self, value):
        """Assign a dict from `state` to restore it exactly, or bytes to load them through the
        method's loadBytes (as load_bytes(value))."""
        if isinstance(value, (bytes, bytearray, memoryview)):
            self.load_bytes(bytes(value))
            return
        if not isinstance(value, dict) or "state" not in value:
            raise TypeError("state must be a dict from BitGenerator.state, or bytes to load")
        with self.lock:
            method = self._engine.info()["method"]
            if value.get("method", method) != method:
                raise ValueError("the state is of method " + str(value.get("method")) + ", this generator is " + method)
            self._engine.set_state_bytes(bytes(value["state"]))

    def load_bytes(self, data, options=0):
        """Sets the state from bytes through the method's loadBytes and returns its code (0
        nothing done, 1 copied only, 2 filled the state, 3 repeated, 4 derived the rest). A method
        that cannot load raises StatusError."""
        with self.lock:
            return self._engine.load_bytes(bytes(data), options)

    def __repr__(self):
        return "<qprwunls.random.BitGenerator " + self.method + ">"


def _count(n):
    import operator
    n = operator.index(n)
    if n < 0:
        raise ValueError("the number of draws must not be negative, got " + str(n))
    return n
