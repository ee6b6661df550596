// The modifier flag record, the byte-wise reader, the class letters and name literals.
#include "strfn/calls/modifiers.h"

#include <cstring>

#include "abi/host.h"
#include "strfn/calls/args.h"
#include "strfn/kernels/bytes.h"

namespace qpr {
namespace {

// Flag-record byte of each letter of MODIFIER_LETTERS, in its order; MODIFIER_BLANK for the blank.
constexpr int8_t LETTER_BYTE[] = {
    MOD_A, MOD_B, MOD_C, MOD_D, MOD_F, MOD_G, MOD_H, MOD_I, MOD_K, MOD_L, MOD_M, MOD_N, MOD_O,
    MOD_P, MOD_Q, MOD_S, MOD_T, MOD_U, MOD_V, MOD_W, MOD_X, MOD_E, MOD_R, MOD_COLON, MODIFIER_BLANK,
};
static_assert(sizeof(LETTER_BYTE) == sizeof(MODIFIER_LETTERS) - 1, "one flag byte per modifier letter");

// The letter of each flag byte (0: a byte no letter sets), the inverse of LETTER_BYTE.
struct ByteLetters {
    char letter[MOD_RECORD_BYTES];
    constexpr ByteLetters() : letter() {
        for (size_t i = 0; i < sizeof LETTER_BYTE; ++i) {
            if (LETTER_BYTE[i] >= 0) letter[LETTER_BYTE[i]] = MODIFIER_LETTERS[i];
        }
    }
};
constexpr ByteLetters BYTE_LETTERS;

constexpr uint8_t TAB = 0x09;
constexpr uint8_t UNDERSCORE = '_';

// What a class letter adds to a byte set.
enum class ClassKind : uint8_t { Mask, Digits, Letters, NameCharacters, Tab };
struct ClassLetter {
    int which;
    ClassKind kind;
    uint8_t mask;  // host class-table bits (Mask only)
};
constexpr ClassLetter CLASS_LETTERS[] = {
    {MOD_A, ClassKind::Mask, host::HX_CLASS_UPPER | host::HX_CLASS_LOWER},
    {MOD_C, ClassKind::Mask, host::HX_CLASS_CONTROL},
    {MOD_D, ClassKind::Digits, 0},
    {MOD_F, ClassKind::Letters, 0},
    {MOD_G, ClassKind::Mask, 0x17},
    {MOD_H, ClassKind::Tab, 0},
    {MOD_L, ClassKind::Mask, host::HX_CLASS_LOWER},
    {MOD_N, ClassKind::NameCharacters, 0},
    {MOD_P, ClassKind::Mask, host::HX_CLASS_PUNCT},
    {MOD_S, ClassKind::Mask, host::HX_CLASS_SPACE},
    {MOD_U, ClassKind::Mask, host::HX_CLASS_UPPER},
    {MOD_W, ClassKind::Mask, 0x37},
    {MOD_X, ClassKind::Mask, host::HX_CLASS_XDIGIT},
};

void addClassMask(uint8_t* set, uint8_t mask) {
    const uint8_t* classes = host::classTable();
    for (int b = 0; b < 256; ++b) {
        if (classes[b] & mask) set[b] = 1;
    }
}

void addDigits(uint8_t* set) {
    for (int b = '0'; b <= '9'; ++b) set[b] = 1;
}

// A to Z and the underscore, each also in its lower-case form by the host's table.
void addLettersAndUnderscore(uint8_t* set) {
    const uint8_t* lower = host::lowerTable();
    for (int b = 'A'; b <= 'Z'; ++b) {
        set[b] = 1;
        set[lower[b]] = 1;
    }
    set[UNDERSCORE] = 1;
    set[lower[UNDERSCORE]] = 1;
}

void addClass(const ClassLetter& c, uint8_t* set) {
    switch (c.kind) {
        case ClassKind::Mask: addClassMask(set, c.mask); break;
        case ClassKind::Digits: addDigits(set); break;
        case ClassKind::Letters: addLettersAndUnderscore(set); break;
        case ClassKind::NameCharacters:
            addDigits(set);
            addLettersAndUnderscore(set);
            break;
        case ClassKind::Tab: set[TAB] = 1; break;
    }
}

uint8_t orderNumber(int64_t position) { return static_cast<uint8_t>(position < 255 ? position : 255); }

}  // namespace

int modifierByteAt(int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(sizeof LETTER_BYTE)) return MODIFIER_UNKNOWN;
    return LETTER_BYTE[index];
}

int modifierByteOf(uint32_t upperCharacter) {
    for (size_t i = 0; i + 1 < sizeof MODIFIER_LETTERS; ++i) {
        if (static_cast<uint8_t>(MODIFIER_LETTERS[i]) == upperCharacter) return LETTER_BYTE[i];
    }
    return MODIFIER_UNKNOWN;
}

bool modifierAccepted(int which, const char* accepted) {
    if (which < 0) return false;
    if (accepted == nullptr) return true;
    if (which >= MOD_RECORD_BYTES) return false;
    const char letter = BYTE_LETTERS.letter[which];
    for (const char* p = accepted; *p != '\0'; ++p) {
        if (*p == letter) return true;
    }
    return false;
}

void recordModifier(ModifierFlags* flags, int which, int64_t position) {
    if (which == MOD_L || which == MOD_N) {
        if (flags->b[which] == 0) flags->b[which] = orderNumber(position);
    } else {
        flags->b[which] = 1;
    }
}

void warnInvalidModifier(const char* functionName, uint32_t character) {
    host::numberedMessage(host::HX_MESSAGE_SET_GENERAL, 6, functionName, static_cast<int64_t>(character), 0);
}

int readModifierBytes(const CharValue* modifiers, const char* accepted, const char* functionName,
                      ModifierFlags* flags) {
    std::memset(flags, 0, sizeof *flags);
    int valid = 0;
    forEachModifierByte(modifiers, [&](uint8_t u, int64_t position) {
        const int which = modifierByteOf(u);
        if (!modifierAccepted(which, accepted)) {
            warnInvalidModifier(functionName, u);
            return;
        }
        ++valid;
        recordModifier(flags, which, position);
    });
    return valid;
}

void addModifierClasses(const ModifierFlags& flags, uint8_t* set) {
    for (const ClassLetter& c : CLASS_LETTERS) {
        if (flags.has(c.which)) addClass(c, set);
    }
}

int64_t unquoteNameLiteral(const uint8_t* data, int64_t length, uint8_t* out, int64_t outRoom) {
    if (data == nullptr || length < 3) return -1;
    const uint8_t quote = data[0];
    if (quote != '"' && quote != '\'') return -1;
    if (data[length - 1] != 'N' && data[length - 1] != 'n') return -1;
    if (data[length - 2] != quote) return -1;
    // The text between the quotes: a doubled quote stands for one; a single quote inside means
    // the value is not one literal. Checked, and measured, before anything is written.
    const int64_t end = length - 2;
    int64_t n = 0;
    for (int64_t i = 1; i < end; ++i, ++n) {
        if (data[i] != quote) continue;
        if (i + 1 < end && data[i + 1] == quote) {
            ++i;
            continue;
        }
        return -1;
    }
    if (n > outRoom) return -1;
    // Reads run ahead of writes, so out may be data itself.
    int64_t written = 0;
    for (int64_t i = 1; i < end; ++i) {
        out[written++] = data[i];
        if (data[i] == quote) ++i;
    }
    return written;
}

}  // namespace qpr
