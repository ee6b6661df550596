// qprwunls.Session: one host session of the shared host, and calls of its function vector.
#pragma once

#include <memory>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "python/src/host_access.h"

namespace qpr::python {

namespace py = pybind11;

struct CallShape {
    int64_t maxLength = 32767;
    bool fixed = false;
};

class Session {
public:
    Session(const std::string& encoding, const py::object& settings, const py::object& options,
            const std::string& startup, bool rdrand, int unicodeUnits);
    ~Session();

    py::object call(const py::object& function, const py::args& args, int64_t maxLength, bool fixed,
                    const py::object& routine, bool asBytes);
    py::array map(const py::object& function, const py::object& values, const py::args& args, int64_t maxLength,
                  bool fixed);
    void close();
    bool closed() const { return !s_ || !s_->session; }
    std::string encoding() const;
    bool multiByte() const;
    py::list functions() const;

    struct MapScratch;
    struct CallPlace;

private:
    struct Slot;
    Slot resolve(const py::object& function) const;
    const HostSession& open() const;  // throws ValueError once closed
    std::unique_ptr<HostSession> s_;
    std::shared_ptr<MapScratch> spare_;
    // The last function named and what it resolved to, for a loop that names one function each
    // call (read and written under the GIL).
    py::object lastFunction_;
    std::shared_ptr<const Slot> lastSlot_;
    std::shared_ptr<CallPlace> place_;  // the last call's block (used under the host lock only)  // the last map's scratch, kept for the next (taken under the GIL)
};

void bindSession(py::module_& m);

}  // namespace qpr::python
