// The common modifier parser and the module's side of the Unicode string service: finding the
// service, deciding when a call needs it, the 26-byte modifier flag record, the constant lists in
// the service's 8-bit and 16-bit forms, name literals, and service strings made from arguments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/callframe.h"
#include "module/host_unicode.h"

namespace qpr {
namespace mb {

// Who calls the parser: decides where the optional list argument sits.
enum CallerKind : int {
    CALLER_COUNT = 1,
    CALLER_SCAN = 3,          // function form: delimiters at argument 3, modifiers at 4
    CALLER_SCAN_ROUTINE = 4,  // routine form: delimiters at 5, modifiers at 6
    CALLER_KCOMPARE = 5,
    CALLER_KCOMPRESS = 6,     // list at argument 2, modifiers at 3
};

// Bytes of the modifier flag record.
enum ModifierByte : int {
    MOD_A = 0, MOD_C = 1, MOD_D = 2, MOD_F = 3, MOD_G = 4, MOD_P = 5, MOD_S = 6, MOD_U = 7,
    MOD_L = 8,  // 1-based position of L in the modifier string
    MOD_N = 9,  // 1-based position of N
    MOD_W = 10, MOD_B = 11, MOD_H = 12, MOD_X = 13, MOD_E = 14, MOD_V = 15, MOD_K = 16, MOD_R = 17,
    MOD_I = 18, MOD_T = 19, MOD_O = 20, MOD_Q = 21,
    MOD_NO_LIST = 22,      // the call has no delimiter / character-list argument
    MOD_M = 23, MOD_COLON = 24,
    MOD_L_BEFORE_N = 25,   // KCOMPARE: both L and N given, L first
    MOD_RECORD_BYTES = 26,
};

struct ModifierFlags {
    uint8_t b[MOD_RECORD_BYTES];
    bool has(int which) const { return b[which] != 0; }
};
static_assert(sizeof(ModifierFlags) == 26, "ModifierFlags layout");

// A constant list in both of the service's unit forms.
struct ConstantList {
    const char* narrow;
    const char16_t* wide;
    int64_t length;  // characters
};
extern const ConstantList LIST_MODIFIER_LETTERS;    // "ABCDFGHIKLMNOPQSTUVWXER: "
extern const ConstantList LIST_DEFAULT_DELIMITERS;  // " !$%&()*+,-./;<^|"
extern const ConstantList LIST_LETTERS;             // letters and underscore (F)
extern const ConstantList LIST_NAME_CHARS;          // letters, underscore and digits (N)
extern const ConstantList LIST_TAB;                 // horizontal tab (H)
extern const ConstantList LIST_QUOTES;              // double and single quote (Q)
extern const ConstantList LIST_PUNCT_EXTRA;         // "`+$=|<>^~" (P)

// A service string over a constant list, in the table's units (nothing to release).
host::UniString constantString(const void* table, const ConstantList& list);

// The host's Unicode string service: the cached table of the second vector's entry 27, or the
// answer of its lookup by the name "RQN"; null when there is none.
const void* unicodeService();

// The service when argument 1 really holds multi-byte text (and the service is available), else
// null (SCAN and COUNT take their service path only then).
const void* needsUnicodeService(const ArgBlock* args);

// Reads a modifier string into flags (cleared first). Each character is upper-cased by the
// service and looked up in LIST_MODIFIER_LETTERS; anything else issues message 744/6 with
// `functionName` and is skipped. `argc` and `kind` decide MOD_NO_LIST. Returns the number of
// characters that were valid modifier letters (blanks not counted).
int parseModifiers(const void* table, int kind, int argc, const CharValue* modifiers, const char* functionName,
                   ModifierFlags* flags);

// Makes a service string of a value: trailing blanks removed first by the service when `trim`.
// An absent or empty value gives an empty string. STATUS_INVALID_ARGUMENT when the service
// cannot hold it. Release with releaseServiceString.
uint32_t makeServiceString(const void* table, const uint8_t* data, int64_t length, bool trim,
                           host::UniString* out);
void releaseServiceString(const void* table, host::UniString* s);

// Name literals: quote, text, the same quote, N (either quote). Writes the text with doubled
// quotes reduced to one into out (room for length bytes) and returns its length; −1 when the
// value is not a name literal (out untouched).
int64_t unquoteNameLiteral(const uint8_t* data, int64_t length, uint8_t* out);

// Issues the invalid-modifier warning (744/6) with the function name and the character.
void warnInvalidModifier(const char* functionName, uint32_t character);

}  // namespace mb
}  // namespace qpr
