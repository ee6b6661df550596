// What every character result promises in every encoding: where the character arguments were
// valid text of the session's encoding, the result is too, so it ends on a whole character and,
// in shift-code, with its shift-out run closed.
#include "fuzz/harness.h"

namespace fz {

void checkText(const Ctx& c, const Outcome& o) {
    if (c.entry.result != qpr::ResultKind::Character || o.r.status != qpr::STATUS_OK) return;
    if (singleByteSession(c.e()) || !c.options().multiByteFlag || !textArgumentsValid(c)) return;
    if (!validText(c.e(), o.r.bytes)) fail(c, "valid text in, a broken, cut or open character result out");
}

}  // namespace fz
