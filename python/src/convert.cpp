#include "python/src/convert.h"

#include <cstdio>

#include "hxhost/encoding.h"

namespace qpr::python {

namespace {

py::module_ errors() { return py::module_::import("qprwunls._errors"); }

std::string typeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

}  // namespace

py::str utf8Text(const std::string& text) {
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

std::string statusHex(uint32_t status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", status);
    return text;
}

std::string sessionBytes(py::handle text, hx::Encoding encoding, const std::string& what) {
    Py_ssize_t n = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &n);
    if (!utf8) throw py::error_already_set();
    bool ok = true;
    std::string bytes = hx::toSession(encoding, std::string(utf8, static_cast<size_t>(n)), &ok);
    if (!ok)
        throw py::value_error(what + ": the " + hx::encodingName(encoding) +
                              " encoding cannot hold this text (give its bytes instead)");
    return bytes;
}

hx::CallArg toCallArg(py::handle value, hx::Encoding encoding, size_t position) {
    const std::string what = "argument " + std::to_string(position);
    if (value.is_none()) return hx::CallArg::null();
    if (PyUnicode_Check(value.ptr())) return hx::CallArg::text(sessionBytes(value, encoding, what));
    if (PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr()) || PyMemoryView_Check(value.ptr()))
        return hx::CallArg::text(std::string(py::bytes(py::reinterpret_borrow<py::object>(value))));
    // bool is an int to Python, but a truth value given as a number is almost always a slip.
    if (PyBool_Check(value.ptr())) throw py::type_error(what + ": bool is not a number argument (give 0 or 1)");
    if (PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr())) {
        double d = PyFloat_AsDouble(value.ptr());
        if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        return hx::CallArg::num(d);
    }
    if (py::isinstance<OutputMarker>(value))
        return value.cast<const OutputMarker&>().null ? hx::CallArg::nullOut() : hx::CallArg::out();
    throw py::type_error(what + ": expected str, bytes, int, float, None or an output marker, got " +
                         typeName(value));
}

py::object numberObject(double d) {
    if (doubleBits(d) == MISSING_VALUE_BITS) return py::none();
    return py::float_(d);
}

namespace {

// settings: registry values by key, str as text, int as an integer, float as a number.
void readSettings(const py::object& settings, HostSettings* out) {
    if (settings.is_none()) return;
    for (auto kv : settings.cast<py::dict>()) {
        std::string key = py::str(kv.first);
        py::handle v = kv.second;
        if (PyUnicode_Check(v.ptr())) out->texts[key] = v.cast<std::string>();
        else if (PyBool_Check(v.ptr())) throw py::type_error("settings['" + key + "']: bool is not a setting value");
        else if (PyLong_Check(v.ptr())) out->integers[key] = v.cast<int64_t>();
        else if (PyFloat_Check(v.ptr())) out->numbers[key] = v.cast<double>();
        else throw py::type_error("settings['" + key + "']: expected str, int or float");
    }
}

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

HostSettings readHostSettings(const py::object& settings, const py::object& options) {
    HostSettings hs;
    readSettings(settings, &hs);
    readOptions(options, &hs);
    return hs;
}

void raise(const char* name, const py::tuple& args) {
    py::object error = errors().attr(name)(*args);
    PyErr_SetObject(error.get_type().ptr(), error.ptr());
    throw py::error_already_set();
}

void warnMessages(const std::vector<hx::Message>& messages) {
    if (messages.empty()) return;
    py::module_ e = errors();
    py::object warn = py::module_::import("warnings").attr("warn");
    for (const hx::Message& m : messages) {
        py::list inserts;
        for (const auto& s : m.inserts) inserts.append(utf8Text(s));
        py::object w = e.attr("HostMessage")(utf8Text(m.text), hx::messageKindName(m.kind), m.set, m.number, m.code,
                                             m.severity, inserts);
        warn(w, py::arg("stacklevel") = 3);
    }
}

void raiseStatus(const std::string& where, uint32_t status, const std::vector<uint8_t>& argStatus) {
    for (size_t i = 0; i < argStatus.size(); ++i)
        if (argStatus[i] & ARG_STATUS_REJECTED)
            raise("InvalidArgument", py::make_tuple(where + ": argument " + std::to_string(i + 1) +
                                                        " rejected (status " + statusHex(status) + ")",
                                                    status, i + 1));
    raise("StatusError", py::make_tuple(where + ": status " + statusHex(status), status));
}

}  // namespace qpr::python
