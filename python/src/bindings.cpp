// The extension module qprwunls._qprwunls; the package's Python files wrap it.
#include <pybind11/pybind11.h>

#include "python/src/convert.h"
#include "python/src/rng_engine.h"
#include "python/src/session.h"

namespace py = pybind11;
using namespace qpr::python;

PYBIND11_MODULE(_qprwunls, m) {
    m.doc() = "The qprwunls module loaded into the reference host.";

    // toCallArg recognises any OutputMarker by its type and reads only its null flag, so OUT and
    // NULL_OUT are just two ready-made values.
    py::class_<OutputMarker>(m, "OutputMarker", "An output argument of a routine-form call.")
        .def("__repr__", [](const OutputMarker& o) { return o.null ? "qprwunls.NULL_OUT" : "qprwunls.OUT"; });
    m.attr("OUT") = py::cast(OutputMarker{false});
    m.attr("NULL_OUT") = py::cast(OutputMarker{true});

    // Calling it loads the shared host on first use, so it raises when the module library cannot
    // be loaded.
    m.def("module_path", [] { return SharedHost::get().modulePath(); },
          "The path of the module library the host loaded.");

    bindSession(m);
    bindRng(m);
}
