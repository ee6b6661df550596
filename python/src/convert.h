// Python values to and from what the host's calls take and give, and the package's errors and
// warnings raised from C++ (the classes themselves are Python, in qprwunls/_errors.py).
#pragma once

#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "hxhost/hxhost.h"
#include "python/src/host_access.h"

namespace qpr::python {

namespace py = pybind11;

// The marker objects that stand for output arguments of a routine-form call.
struct OutputMarker {
    bool null;  // true: an output argument whose value pointer is null
};

// One Python argument as a call argument: str (converted to the session encoding), bytes-like
// (raw), int or float (a number), None (the missing value), an output marker. `position` is
// 1-based, for the error messages. Throws TypeError / ValueError.
hx::CallArg toCallArg(py::handle value, hx::Encoding encoding, size_t position);

// The bytes of a str in the session encoding (ValueError naming "<noun> <number>" when it cannot
// hold it).
std::string sessionBytes(py::handle text, hx::Encoding encoding, const char* noun, size_t number);

// UTF-8 text as str (invalid bytes as U+FFFD).
py::str utf8Text(const std::string& text);

// The UTF-8 of a str, `*size` bytes: Python's own where it keeps them (an ASCII string, or one whose
// UTF-8 it has made before), else written to `scratch` (a string of characters below U+0100, whose
// UTF-8 this writes faster than Python makes its copy). Valid until the str or scratch changes.
// Throws for a str Python cannot encode (a lone surrogate).
const char* utf8Of(PyObject* text, size_t* size, std::string* scratch);

// How Python keeps a str: ASCII (its bytes are its UTF-8), one byte a character below U+0100, or
// wider.
enum class StrForm { Ascii, Latin1, Wide };
StrForm strForm(PyObject* text);

// Writes the UTF-8 of n characters below U+0100 to out (room for 2n bytes); answers its length.
size_t latin1ToUtf8(const Py_UCS1* text, size_t n, char* out);

// A character result in the session encoding as a new str (null with the Python error set): UTF-8
// below U+0100 is written straight into the string's one byte a character, anything else is
// decoded from the session encoding with undecodable bytes as U+FFFD.
PyObject* textObject(hx::Encoding encoding, const char* bytes, size_t size);

// Host settings from a Session's or BitGenerator's arguments: settings, the registry values
// ({key: str | int | float}); options, the host options ({name: value}). TypeError otherwise.
HostSettings readHostSettings(const py::object& settings, const py::object& options);

// A number result: the host's missing value is None.
py::object numberObject(double d);

// Raises qprwunls.<name>(args...) as the pending Python error; never returns.
[[noreturn]] void raise(const char* name, const py::tuple& args);

// Each host message as a qprwunls.HostMessage warning (may raise when warnings are errors).
void warnMessages(const std::vector<hx::Message>& messages);

// The error for a call that failed: InvalidArgument naming the first rejected argument, or
// StatusError. `where` names the call ("KSUBSTR", "upper_case element 12").
[[noreturn]] void raiseStatus(const std::string& where, uint32_t status, const std::vector<uint8_t>& argStatus);

std::string statusHex(uint32_t status);

}  // namespace qpr::python
