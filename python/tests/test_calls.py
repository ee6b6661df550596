"""Session calls against the driver: the same call gives the same answer, and bad input is a Python
error, never a crash."""

import warnings

import numpy as np
import pytest

import qprwunls
from conftest import qpr_json


def driver_word(arg):
    """An argument as the driver's call verb writes it."""
    if arg is None:
        return "null"
    if isinstance(arg, bytes):
        return "x:" + arg.hex()
    if isinstance(arg, (int, float)):
        return "n:" + repr(arg)
    return "s:" + arg


# (encoding, function, arguments): one row per encoding kind and function family.
CALLS = [
    ("latin1", "upper_case", ["straße é"]),
    ("latin1", "COMPRESS", ["a b  c", " "]),
    ("latin1", "find_string", ["hello", "l"]),
    ("latin1", "reverse", ["abc "]),
    ("utf-8", "KSUBSTR", ["aéb", 2, 1]),
    ("utf-8", "upper_case", ["aéz"]),
    ("utf-8", "mb_length", ["aé  "]),
    ("utf-8", "KSTRCAT", ["a", "é", "日"]),
    ("utf-8", "mb_reverse", ["aé日"]),
    ("utf-8", "KCOMPRESS", ["a é b", " "]),
    ("utf-8", "SCAN", ["ab cd", 2]),
    ("utf-8", "KCOMPARE", ["abc", "abd"]),
    ("shift-jis", "KSUBSTR", ["日本語", 2, 1]),
    ("shift-jis", "mb_length", ["日本a"]),
    ("shift-jis", "mb_reverse", ["日本a"]),
    ("euc-jp", "KSUBSTR", ["日本語", 2, 2]),
    ("euc-jp", "mb_translate", ["日本", "x", "本"]),
    ("shift-code", "KSUBSTR", ["日本語", 2, 1]),
    ("shift-code", "mb_length", ["a日本"]),
    ("shift-code", "KSTRCAT", ["日", "a"]),
    ("utf-8", "COMPARE", [b"ab\xff", b"ab"]),
]


@pytest.mark.parametrize("encoding,function,args", CALLS)
def test_call_equals_driver(encoding, function, args):
    want = qpr_json("--encoding", encoding, "call", function, *map(driver_word, args))
    assert want["status"] == 0
    got = qprwunls.Session(encoding=encoding).call(function, *args)
    if want["kind"] == "chr":
        assert got == want["result_text"]
        raw = qprwunls.Session(encoding=encoding).call_bytes(function, *args)
        assert raw.hex() == want["result_hex"]
    else:
        assert got == want["number"]


# (encoding, function, arguments, the 1-based position the module rejects)
REJECTED = [
    ("utf-8", "KSUBSTR", ["abc", 0], 2),
    ("utf-8", "KSUBSTR", ["abc", 1, -1], 3),
    ("latin1", "SCAN", ["ab cd", 0], 2),
    ("euc-jp", "KSUBSTR", ["日本", 1, 0], 3),
]


@pytest.mark.parametrize("encoding,function,args,position", REJECTED)
@pytest.mark.filterwarnings("ignore::qprwunls.HostMessage")
def test_rejected_argument_names_its_position(encoding, function, args, position):
    want = qpr_json("--encoding", encoding, "call", function, *map(driver_word, args))
    assert want["arg_status"][position - 1] & 1
    with pytest.raises(qprwunls.InvalidArgument) as e:
        qprwunls.Session(encoding=encoding).call(function, *args)
    assert e.value.position == position
    assert e.value.status == want["status"]


def test_host_message_is_a_warning():
    want = qpr_json("call", "COMPRESS", "a b", " ", "Q")["messages"][0]
    with pytest.warns(qprwunls.HostMessage) as caught:
        assert qprwunls.Session().call("COMPRESS", "a b", " ", "Q") == "ab"
    message = caught[0].message
    assert (message.kind, message.set, message.number, message.text) == ("numbered", want["set"], want["number"],
                                                                         want["text"])


def test_routine_form_returns_the_outputs():
    want = qpr_json("call", "--routine", "SCAN", "ab cd", "n:2", "out", "out")
    value, position, length = qprwunls.Session().call("SCAN", "ab cd", 2, qprwunls.OUT, qprwunls.OUT)
    assert [position, length] == want["outputs"] == [4, 2]


def test_result_size_is_the_callers():
    s = qprwunls.Session()
    want = qpr_json("call", "--max-length", "3", "--fixed", "upper_case", "abcdef")
    try:
        got = s.call("upper_case", "abcdef", max_length=3, fixed=True)
        assert want["status"] == 0 and got == want["result_text"]
    except qprwunls.StatusError as e:
        assert e.status == want["status"] != 0
    # Too small a result: the module says so, and the driver sees the same status.
    want = qpr_json("call", "--max-length", "4", "KSTRCAT", "abc", "def")
    with pytest.warns(qprwunls.HostMessage, match="truncated"), pytest.raises(qprwunls.StatusError) as e:
        s.call("KSTRCAT", "abc", "def", max_length=4)
    assert e.value.status == want["status"] != 0


def test_a_value_of_16_mib():
    value = "aé日" * ((16 << 20) // 6)
    s = qprwunls.Session()
    assert s.call("mb_length", value) == len(value)
    assert s.call("upper_case", value, max_length=2**31 - 1) == value.upper()


def test_map_equals_calls():
    s = qprwunls.Session(encoding="shift-jis")
    values = ["日本a", "", "a b", None, "本"]
    want = [s.call("mb_reverse", v) for v in values]
    assert list(s.map("mb_reverse", values)) == want
    assert list(s.map("mb_reverse", np.array(values, dtype=object))) == want
    assert list(s.map("mb_length", values[:3])) == [s.call("mb_length", v) for v in values[:3]]
    assert list(s.map("KSUBSTR", [b"ab", b"cd"], 2)) == [b"b", b"d"]
    with pytest.raises(qprwunls.InvalidArgument, match="element 0: argument 2") as e:
        s.map("KSUBSTR", ["ab", "cd"], 0)
    assert e.value.position == 2


# Every way Python keeps a str (ASCII, one, two or four bytes a character), bytes, empty and missing
# values, results that are ASCII, below U+0100 or beyond it: map gives what one call gives for each.
def test_map_reads_and_makes_every_kind_of_value_as_a_call_does():
    s = qprwunls.Session(encoding="utf-8")
    values = ["abc", "aé", "ÿß", "日本", "a😀", "", None, "é" * 40 + "x", b"\xc3\xa9z", b"\xff", b""]
    for function, *args in (("upper_case",), ("mb_reverse",), ("substring", 2, 1), ("mb_length",)):
        want = [(s.call_bytes if isinstance(v, bytes) else s.call)(function, v, *args) for v in values]
        got = [None if isinstance(x, float) and np.isnan(x) else x for x in s.map(function, values, *args)]
        assert got == want, function


# A map whose results fill many chunks: every result in its place, and an element that fails in a
# late chunk stops it, named by its index.
def test_a_long_map_keeps_its_order_and_stops_at_the_failing_element():
    s = qprwunls.Session(encoding="utf-8")
    values = ["w%dé" % i for i in range(100_003)]
    assert list(s.map("upper_case", values)) == [v.upper() for v in values]
    values[90_001] = "x" * 50
    with pytest.warns(qprwunls.HostMessage), pytest.raises(qprwunls.InvalidArgument, match="element 90001: argument 1"):
        s.map("KSTRCAT", values, "y", max_length=20)


def test_sessions_take_turns_on_the_one_host():
    a = qprwunls.Session(encoding="latin1")
    b = qprwunls.Session(encoding="utf-8")
    for _ in range(2):
        assert a.call("upper_case", "é") == "É" and a.encoding == "latin1"
        assert b.call("KSUBSTR", "aé", 2) == "é" and b.multi_byte


def test_closed_session():
    s = qprwunls.Session()
    s.close()
    with pytest.raises(ValueError, match="closed"):
        s.call("upper_case", "a")
    with pytest.raises(ValueError, match="closed"):
        s.map("upper_case", ["a"])
    with qprwunls.Session() as t:
        assert t.call("upper_case", "a") == "A"
    assert t.closed


BAD = [
    (dict(), ("no_such_function", "a"), ValueError, "no slot"),
    (dict(), (0, "a"), ValueError, "slot number"),
    (dict(), (47, "a"), ValueError, "slot number"),
    (dict(), (1.5, "a"), TypeError, "slot number or a function name"),
    (dict(), ("upper_case", object()), TypeError, "argument 1"),
    (dict(), ("upper_case", True), TypeError, "argument 1"),
    (dict(), ("upper_case", [1]), TypeError, "argument 1"),
    (dict(max_length=-1), ("upper_case", "a"), ValueError, "max_length"),
    (dict(max_length=2**31), ("upper_case", "a"), ValueError, "max_length"),
]


@pytest.mark.parametrize("options,args,error,text", BAD)
def test_bad_call_input(options, args, error, text):
    with pytest.raises(error, match=text):
        qprwunls.Session().call(*args, **options)


def test_bad_session_input():
    for kwargs, error in [(dict(encoding="ebcdic"), ValueError), (dict(unicode_units=12), ValueError),
                          (dict(settings={"k": object()}), TypeError), (dict(settings=[1]), TypeError)]:
        with pytest.raises(error):
            qprwunls.Session(**kwargs)
    with pytest.raises(ValueError, match="cannot hold"):
        qprwunls.Session(encoding="latin1").call("upper_case", "日")
    for values in ([1, 2], "abc", b"abc", 5):
        with pytest.raises(TypeError):
            qprwunls.Session().map("upper_case", values)
