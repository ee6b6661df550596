#include "python/src/rng_engine.h"

namespace qpr::python {

void bindRng(pybind11::module_&) {}

}  // namespace qpr::python
