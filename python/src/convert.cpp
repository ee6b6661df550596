/*
 * Converts between Python objects and the bytes and numbers the host's calls use, and turns failed
 * calls and host messages into the package's Python errors and warnings. Text goes to the host
 * through UTF-8: utf8Of gets a str's UTF-8, with its own writer for one-byte strings, and
 * sessionBytes re-encodes that unless the session is UTF-8. Text comes back through textObject,
 * which builds a one-byte str straight from UTF-8 below U+0100 and otherwise decodes through
 * hx::toUtf8. Errors are instances of the classes in qprwunls._errors, set as the pending Python
 * error and carried out by py::error_already_set.
 */
#include "python/src/convert.h"

#include <cstdio>
#include <cstring>

#include "hxhost/encoding.h"

namespace qpr::python {

namespace {

// Imported on every call; after the first import this is a lookup in sys.modules.
py::module_ errors() { return py::module_::import("qprwunls._errors"); }

// The type's own name, e.g. "list", for the TypeError messages.
std::string typeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

}  // namespace

py::str utf8Text(const std::string& text) {
    // The "replace" handler turns each invalid sequence into U+FFFD instead of failing, so a null
    // here means an allocation failed.
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

size_t latin1ToUtf8(const Py_UCS1* text, size_t n, char* out) {
    char* d = out;
    for (size_t i = 0; i < n; ++i) {
        // Below 0x80 one byte; otherwise a lead of 0xC0 with the top two bits and a continuation
        // with the low six, e.g. 0xE9 gives 0xC3 0xA9.
        if (text[i] < 0x80) {
            *d++ = static_cast<char>(text[i]);
        } else {
            *d++ = static_cast<char>(0xC0 | (text[i] >> 6));
            *d++ = static_cast<char>(0x80 | (text[i] & 0x3F));
        }
    }
    // Between n (all ASCII) and 2n (none ASCII) bytes.
    return static_cast<size_t>(d - out);
}

StrForm strForm(PyObject* text) {
#if PY_VERSION_HEX < 0x030C0000
    // Before 3.12 a str may not yet be in its compact form, and KIND and DATA are only valid once
    // it is.
    if (PyUnicode_READY(text) < 0) throw py::error_already_set();
#endif
    // An ASCII str is also of the one-byte kind, so this test must come before the kind test to
    // tell the two apart.
    if (PyUnicode_IS_ASCII(text)) return StrForm::Ascii;
    return PyUnicode_KIND(text) == PyUnicode_1BYTE_KIND ? StrForm::Latin1 : StrForm::Wide;
}

const char* utf8Of(PyObject* text, size_t* size, std::string* scratch) {
    const StrForm form = strForm(text);
    const size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(text));
    if (form == StrForm::Ascii) {
        *size = n;
        return static_cast<const char*>(PyUnicode_DATA(text));
    }
    if (form == StrForm::Latin1) {
        // 2n is the room the worst case needs; e.g. "wé" (n = 2) reserves 4 bytes, 3 are written
        // and the string is cut to 3.
        scratch->resize(2 * n);
        *size = latin1ToUtf8(PyUnicode_1BYTE_DATA(text), n, &(*scratch)[0]);
        scratch->resize(*size);
        return scratch->data();
    }
    // Python keeps this UTF-8 inside the str, so the pointer lives as long as the str; it answers
    // null for a str holding a lone surrogate.
    Py_ssize_t bytes = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &bytes);
    if (!utf8) throw py::error_already_set();
    *size = static_cast<size_t>(bytes);
    return utf8;
}

namespace {

// UTF-8 whose characters all lie below U+0100, as str; null (and no error) for any other bytes.
PyObject* latin1Object(const char* p, size_t n) {
    // First pass: validate and count characters, so the str can be allocated at its exact length
    // before anything is written.
    size_t chars = 0;
    bool high = false;
    for (size_t i = 0; i < n; ++i, ++chars) {
        const auto c = static_cast<uint8_t>(p[i]);
        if (c < 0x80) continue;
        // C2 and C3 lead exactly the two-byte forms of U+0080..U+00FF.
        if ((c != 0xC2 && c != 0xC3) || i + 1 == n || (static_cast<uint8_t>(p[i + 1]) & 0xC0) != 0x80)
            return nullptr;
        high = true;
        // Skips the continuation, so the pair counts as one character.
        ++i;
    }
    // A maximum of 0x7F makes an ASCII str, 0xFF a one-byte str; a null here has the memory error
    // set, which callers tell apart from latin1Object's own refusal by PyErr_Occurred.
    PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(chars), high ? 0xFF : 0x7F);
    if (!s || chars == 0) return s;
    Py_UCS1* d = PyUnicode_1BYTE_DATA(s);
    // All bytes below 0x80: each byte is its character.
    if (!high) {
        std::memcpy(d, p, n);
        return s;
    }
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<uint8_t>(p[i]);
        *d++ = c < 0x80 ? c : static_cast<Py_UCS1>(((c & 0x1F) << 6) | (static_cast<uint8_t>(p[++i]) & 0x3F));
    }
    return s;
}

}  // namespace

PyObject* textObject(hx::Encoding encoding, const char* bytes, size_t size) {
    // In a UTF-8 session, valid UTF-8 is its own decoding.
    if (encoding == hx::Encoding::Utf8) {
        if (PyObject* s = latin1Object(bytes, size)) return s;
        // A null with an error set is a failed allocation, which must reach the caller rather than
        // be covered by a second attempt.
        if (PyErr_Occurred()) return nullptr;
    }
    // Every other case goes through UTF-8; the one-byte path is tried again on that, and only
    // strings with wider characters or invalid bytes reach the general decoder.
    const std::string utf8 = hx::toUtf8(encoding, std::string(bytes, size));
    if (PyObject* s = latin1Object(utf8.data(), utf8.size())) return s;
    if (PyErr_Occurred()) return nullptr;
    return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
}

std::string statusHex(uint32_t status) {
    // "0x%08x" of a 32-bit value is always 10 characters, e.g. 5 gives "0x00000005", so 16 bytes
    // hold it with its NUL.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", status);
    return text;
}

std::string sessionBytes(py::handle text, hx::Encoding encoding, const char* noun, size_t number) {
    std::string scratch;
    size_t n = 0;
    const char* utf8 = utf8Of(text.ptr(), &n, &scratch);
    // Python's UTF-8 is valid, so in a UTF-8 session it is the session's bytes already.
    if (encoding == hx::Encoding::Utf8) return utf8 == scratch.data() ? scratch : std::string(utf8, n);
    bool ok = true;
    std::string bytes = hx::toSession(encoding, std::string(utf8, n), &ok);
    // ok is false when some character has no form in the session encoding; e.g. noun "argument",
    // number 2 gives "argument 2: the … encoding cannot hold this text".
    if (!ok)
        throw py::value_error(std::string(noun) + " " + std::to_string(number) + ": the " + hx::encodingName(encoding) +
                              " encoding cannot hold this text (give its bytes instead)");
    return bytes;
}

hx::CallArg toCallArg(py::handle value, hx::Encoding encoding, size_t position) {
    auto what = [position] { return "argument " + std::to_string(position); };
    if (value.is_none()) return hx::CallArg::null();
    // str is tested before the bytes-like types; its text is converted, while bytes pass through
    // unchanged as the session's bytes.
    if (PyUnicode_Check(value.ptr())) return hx::CallArg::text(sessionBytes(value, encoding, "argument", position));
    if (PyBytes_Check(value.ptr()))
        return hx::CallArg::text(std::string(PyBytes_AS_STRING(value.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(value.ptr()))));
    if (PyByteArray_Check(value.ptr()) || PyMemoryView_Check(value.ptr()))
        return hx::CallArg::text(std::string(py::bytes(py::reinterpret_borrow<py::object>(value))));
    // bool is an int to Python, but a truth value given as a number is almost always a slip.
    if (PyBool_Check(value.ptr())) throw py::type_error(what() + ": bool is not a number argument (give 0 or 1)");
    if (PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr())) {
        // PyFloat_AsDouble takes an int as well; ints above 2^53 lose precision, and ints beyond
        // the double range fail with OverflowError.
        double d = PyFloat_AsDouble(value.ptr());
        // -1.0 is also an ordinary value, so only a pending error marks failure.
        if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        return hx::CallArg::num(d);
    }
    if (py::isinstance<OutputMarker>(value))
        return value.cast<const OutputMarker&>().null ? hx::CallArg::nullOut() : hx::CallArg::out();
    throw py::type_error(what() + ": expected str, bytes, int, float, None or an output marker, got " +
                         typeName(value));
}

py::object numberObject(double d) {
    // Compared by bit pattern, so only that exact pattern becomes None; any other double, even one
    // that compares equal, stays a float.
    if (doubleBits(d) == MISSING_VALUE_BITS) return py::none();
    return py::float_(d);
}

namespace {

// settings: registry values by key, str as text, int as an integer, float as a number.
void readSettings(const py::object& settings, HostSettings* out) {
    // None stands for no settings; keys are taken by their str() text.
    if (settings.is_none()) return;
    for (auto kv : settings.cast<py::dict>()) {
        std::string key = py::str(kv.first);
        py::handle v = kv.second;
        // Each value lands in the map for its Python type; bool is refused before the int test
        // because Python counts it as an int.
        if (PyUnicode_Check(v.ptr())) out->texts[key] = v.cast<std::string>();
        else if (PyBool_Check(v.ptr())) throw py::type_error("settings['" + key + "']: bool is not a setting value");
        else if (PyLong_Check(v.ptr())) out->integers[key] = v.cast<int64_t>();
        else if (PyFloat_Check(v.ptr())) out->numbers[key] = v.cast<double>();
        else throw py::type_error("settings['" + key + "']: expected str, int or float");
    }
}

// Options are kept as text: 5 becomes "5", 1.5 "1.5", and a bool passes the int test and becomes
// "True" or "False".
void readOptions(const py::object& options, HostSettings* out) {
    if (options.is_none()) return;
    for (auto kv : options.cast<py::dict>()) {
        py::handle v = kv.second;
        if (!PyUnicode_Check(v.ptr()) && !PyLong_Check(v.ptr()) && !PyFloat_Check(v.ptr()))
            throw py::type_error("options['" + std::string(py::str(kv.first)) + "']: expected str, int or float");
        out->options[py::str(kv.first)] = py::str(v);
    }
}

}  // namespace

// The two dicts fill separate maps; startup, rdrand and unicodeUnits keep their defaults for the
// caller to set.
HostSettings readHostSettings(const py::object& settings, const py::object& options) {
    HostSettings hs;
    readSettings(settings, &hs);
    readOptions(options, &hs);
    return hs;
}

void raise(const char* name, const py::tuple& args) {
    // Building the instance calls the Python class, which can itself raise; that error is then the
    // one propagated.
    py::object error = errors().attr(name)(*args);
    // Sets the instance with its own type as the pending error; throwing error_already_set hands
    // it to pybind11, which re-raises it in Python.
    PyErr_SetObject(error.get_type().ptr(), error.ptr());
    throw py::error_already_set();
}

void warnMessages(const std::vector<hx::Message>& messages) {
    if (messages.empty()) return;
    py::module_ e = errors();
    py::object warn = py::module_::import("warnings").attr("warn");
    // When warnings are turned into errors, warn raises, and the messages after that one are not
    // issued.
    for (const hx::Message& m : messages) {
        py::list inserts;
        for (const auto& s : m.inserts) inserts.append(utf8Text(s));
        py::object w = e.attr("HostMessage")(utf8Text(m.text), hx::messageKindName(m.kind), m.set, m.number, m.code,
                                             m.severity, inserts);
        warn(w, py::arg("stacklevel") = 3);
    }
}

void raiseStatus(const std::string& where, uint32_t status, const std::vector<uint8_t>& argStatus) {
    // Only the first rejected argument is reported, 1-based; e.g. argStatus {0, REJECTED} gives
    // InvalidArgument("where: argument 2 rejected (status 0x…)", status, 2).
    for (size_t i = 0; i < argStatus.size(); ++i)
        if (argStatus[i] & ARG_STATUS_REJECTED)
            raise("InvalidArgument", py::make_tuple(where + ": argument " + std::to_string(i + 1) +
                                                        " rejected (status " + statusHex(status) + ")",
                                                    status, i + 1));
    // No argument was marked rejected, so the failure is the call's as a whole.
    raise("StatusError", py::make_tuple(where + ": status " + statusHex(status), status));
}

}  // namespace qpr::python
