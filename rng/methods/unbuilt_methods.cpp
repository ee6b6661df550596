// Placeholders for methods whose generator is not built yet. Each fills the record with the
// default method, so an object never holds a half-filled record; selection recognises them through
// isUnbuiltMethod and answers as for an unknown name. When a method's real init function lands,
// its line is removed from the list below.
#include "rng/methods/methods.h"

namespace qpr {
namespace rng {

#define QPR_UNBUILT_METHODS(X)

#define QPR_DEFINE_UNBUILT(fn) \
    void fn(RngMethod* record, uint64_t options) { initMthybrid(record, options); }
QPR_UNBUILT_METHODS(QPR_DEFINE_UNBUILT)
#undef QPR_DEFINE_UNBUILT

namespace {
#define QPR_LIST_UNBUILT(fn) fn,
const InitFn kUnbuilt[] = {QPR_UNBUILT_METHODS(QPR_LIST_UNBUILT) nullptr};
#undef QPR_LIST_UNBUILT
}  // namespace

bool isUnbuiltMethod(InitFn init) {
    for (InitFn fn : kUnbuilt) {
        if (fn != nullptr && fn == init) return true;
    }
    return false;
}

}  // namespace rng
}  // namespace qpr
