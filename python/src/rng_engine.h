// qprwunls._qprwunls.RngEngine: the RNG object of a host session of its own, set up as the
// driver's `rng` verb sets it up, drawn from through the method record's slots.
#pragma once

#include <pybind11/pybind11.h>

namespace qpr::python {

void bindRng(pybind11::module_& m);

}  // namespace qpr::python
