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

// The bytes of a str in the session encoding (ValueError naming `what` when it cannot hold it).
std::string sessionBytes(py::handle text, hx::Encoding encoding, const std::string& what);

// UTF-8 text as str (invalid bytes as U+FFFD).
py::str utf8Text(const std::string& text);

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
