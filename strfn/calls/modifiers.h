// Modifier strings: the 26-byte flag record every reader fills, the byte-wise reader of the
// single-byte functions (COMPRESS, SCAN, COUNT), the one invalid-modifier warning (744/6), the
// byte classes the class letters add to a 256-entry set, and name literals ('a''b'n).
//
// In multi-byte sessions the same record is filled through the Unicode string service
// (strfn/service/service_modifiers.h); both readers share the letter list and the warning.
#pragma once

#include <cstdint>

#include "abi/callframe.h"
#include "abi/host.h"

namespace qpr {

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

// Every modifier letter there is, in the order the service path looks them up.
constexpr char MODIFIER_LETTERS[] = "ABCDFGHIKLMNOPQSTUVWXER: ";

// The letters COMPRESS and KCOMPRESS accept (KCOMPRESS: A to X without B, E, J, M, Q, R, V).
constexpr char COMPRESS_MODIFIERS[] = "ACDFGHIKLNOPSTUWX";

// What an upper-case modifier character stands for: its flag-record byte, MODIFIER_BLANK for the
// blank (ignored), MODIFIER_UNKNOWN for anything else.
constexpr int MODIFIER_BLANK = -1;
constexpr int MODIFIER_UNKNOWN = -2;
int modifierByteOf(uint32_t upperCharacter);
// The flag byte of the letter at `index` of MODIFIER_LETTERS (MODIFIER_UNKNOWN outside it).
int modifierByteAt(int64_t index);

// Records one accepted modifier character in the flags (L and N keep the first position they
// were given at, counted from 1 over every character of the string).
void recordModifier(ModifierFlags* flags, int which, int64_t position);

// Whether a flag byte is one of `accepted` (letters of MODIFIER_LETTERS; null accepts all).
bool modifierAccepted(int which, const char* accepted);

// The warning for a character that is no modifier of the function: host message 744/6 with the
// function's name and the upper-cased character. The call goes on.
void warnInvalidModifier(const char* functionName, uint32_t character);

// Walks a modifier string byte by byte: calls visit(upper, position) for each byte that is not a
// blank, upper-cased through the host's table, with its 1-based position in the string. COMPARE,
// whose letters act on its values at the moment they are read, walks its modifiers with this.
template <typename Visit>
void forEachModifierByte(const CharValue* modifiers, Visit visit);

// Reads a modifier string with forEachModifierByte: a letter of `accepted` is recorded, anything
// else is warned about. The flags are cleared first. Returns how many characters were accepted
// modifiers.
int readModifierBytes(const CharValue* modifiers, const char* accepted, const char* functionName,
                      ModifierFlags* flags);

// Adds to a 256-entry set (entries set to 1) the bytes the class letters of the flags name, from
// the host's class, upper- and lower-case tables: A letters, C control, D digits, F letters and
// underscore, G mask 0x17, H tab, L lower case, N letters, underscore and digits, P punctuation,
// S space, U upper case, W mask 0x37, X hexadecimal digits.
void addModifierClasses(const ModifierFlags& flags, uint8_t* set);

// Name literals: quote, text, the same quote, N or n (either quote). Writes the text with doubled
// quotes reduced to one into out and returns its length; −1 when the value is not one name
// literal or its text would need more than outRoom bytes (out untouched). out may be data itself.
int64_t unquoteNameLiteral(const uint8_t* data, int64_t length, uint8_t* out, int64_t outRoom);

// ---- inline definitions -------------------------------------------------------------------------

template <typename Visit>
void forEachModifierByte(const CharValue* modifiers, Visit visit) {
    if (modifiers == nullptr || modifiers->data == nullptr) return;
    const int64_t length = static_cast<int32_t>(modifiers->length);
    const uint8_t* upper = host::upperTable();
    for (int64_t i = 0; i < length; ++i) {
        const uint8_t u = upper[modifiers->data[i]];
        if (u != ' ') visit(u, i + 1);
    }
}

}  // namespace qpr
