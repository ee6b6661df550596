// The module's side of the host's Unicode string service: finding it, deciding when a call needs
// it, the constant lists in the service's 8-bit and 16-bit forms, and service strings made from
// argument values. The modifier parser of the service paths is service_modifiers.h.
#pragma once

#include <cstdint>

#include "abi/callframe.h"
#include "abi/host_unicode.h"

namespace qpr {
namespace mb {

// The host's Unicode string service: the cached table of the second vector's entry 27, or the
// answer of its lookup by the name "RQN"; null when there is none.
const void* unicodeService();

// The service when argument 1 really holds multi-byte text (and the service is available), else
// null (SCAN and COUNT take their service path only then).
const void* needsUnicodeService(const ArgBlock* args);

// Whether a value flagged as multi-byte text really holds a multi-byte character, by the
// service's rule: any byte of 128 or above for a UTF-8 service, else a character count below the
// byte length (a failing count call: no). Unflagged or empty values: no.
bool holdsMultiByteText(const void* table, const ArgEntry& e, const uint8_t* data, int64_t length);

// A constant list in both of the service's unit forms.
struct ConstantList {
    const char* narrow;
    const char16_t* wide;
    int64_t length;  // characters
};
extern const ConstantList LIST_MODIFIER_LETTERS;    // MODIFIER_LETTERS (strfn/calls/modifiers.h)
extern const ConstantList LIST_DEFAULT_DELIMITERS;  // the default word delimiters (module/library_state.h)
extern const ConstantList LIST_LETTERS;             // letters and underscore (F)
extern const ConstantList LIST_NAME_CHARS;          // letters, underscore and digits (N)
extern const ConstantList LIST_TAB;                 // horizontal tab (H)
extern const ConstantList LIST_QUOTES;              // double and single quote (Q)
extern const ConstantList LIST_PUNCT_EXTRA;         // "`+$=|<>^~" (P)

// A service string over a constant list, in the table's units (nothing to release).
host::UniString constantString(const void* table, const ConstantList& list);

// Makes a service string of a value: trailing blanks removed first by the service when `trim`.
// An absent or empty value gives an empty string. STATUS_INVALID_ARGUMENT when the service
// cannot hold it. Release with releaseServiceString.
uint32_t makeServiceString(const void* table, const uint8_t* data, int64_t length, bool trim,
                           host::UniString* out);
void releaseServiceString(const void* table, host::UniString* s);

// A view of `units` units of a service string from an iterator's place (with the shift state of
// that place); nothing to release.
host::UniString viewAt(const host::UniString& s, const host::UniIter& at, int64_t units);

}  // namespace mb
}  // namespace qpr
