// A slot row names the kind of result its function writes; the row's view of the function
// compiles only when the two agree. Built twice by the tests: with QPR_ROW_KIND=Number it must
// compile (COUNT writes a number), with QPR_ROW_KIND=Character it must not.
#include "abi/callframe.h"
#include "strfn/calls/slot_functions.h"

constexpr qpr::SlotFunction COUNT_SLOT = qpr::slotOf<qpr::ResultKind::QPR_ROW_KIND, &qpr::fn::COUNT>;

int main() { return COUNT_SLOT == nullptr ? 1 : 0; }
