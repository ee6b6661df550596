// The common modifier parser and the Unicode string service lookup.
#include "strfn/mb/modifiers.h"

#include <cstring>

#include "module/host.h"

namespace qpr {
namespace mb {

using host::UniString;

// ---- constant lists ---------------------------------------------------------------------------

namespace {

// Each list exists in a narrow and a 16-bit spelling that must hold the same characters. The order
// of MODIFIER_LETTERS must match LETTER_BYTE; the static_assert checks only that the counts agree.
constexpr char MODIFIER_LETTERS[] = "ABCDFGHIKLMNOPQSTUVWXER: ";
constexpr char16_t MODIFIER_LETTERS_W[] = u"ABCDFGHIKLMNOPQSTUVWXER: ";
constexpr char DEFAULT_DELIMITERS[] = " !$%&()*+,-./;<^|";
constexpr char16_t DEFAULT_DELIMITERS_W[] = u" !$%&()*+,-./;<^|";
constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
constexpr char16_t LETTERS_W[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
constexpr char NAME_CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789";
constexpr char16_t NAME_CHARS_W[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789";
constexpr char TAB[] = "\t";
constexpr char16_t TAB_W[] = u"\t";
constexpr char QUOTES[] = "\"'";
constexpr char16_t QUOTES_W[] = u"\"'";
constexpr char PUNCT_EXTRA[] = "`+$=|<>^~";
constexpr char16_t PUNCT_EXTRA_W[] = u"`+$=|<>^~";

// N − 1 leaves out the terminating NUL. Only the narrow array is measured, and the wide one is
// taken to have the same count.
template <size_t N>
constexpr int64_t charsOf(const char (&)[N]) { return static_cast<int64_t>(N - 1); }

// Flag-record byte of each letter of MODIFIER_LETTERS, in its order; −1 for the blank.
constexpr int8_t LETTER_BYTE[] = {
    MOD_A, MOD_B, MOD_C, MOD_D, MOD_F, MOD_G, MOD_H, MOD_I, MOD_K, MOD_L, MOD_M, MOD_N, MOD_O,
    MOD_P, MOD_Q, MOD_S, MOD_T, MOD_U, MOD_V, MOD_W, MOD_X, MOD_E, MOD_R, MOD_COLON, -1,
};
static_assert(sizeof(LETTER_BYTE) == sizeof(MODIFIER_LETTERS) - 1, "one flag byte per modifier letter");

}  // namespace

const ConstantList LIST_MODIFIER_LETTERS = {MODIFIER_LETTERS, MODIFIER_LETTERS_W, charsOf(MODIFIER_LETTERS)};
const ConstantList LIST_DEFAULT_DELIMITERS = {DEFAULT_DELIMITERS, DEFAULT_DELIMITERS_W, charsOf(DEFAULT_DELIMITERS)};
const ConstantList LIST_LETTERS = {LETTERS, LETTERS_W, charsOf(LETTERS)};
const ConstantList LIST_NAME_CHARS = {NAME_CHARS, NAME_CHARS_W, charsOf(NAME_CHARS)};
const ConstantList LIST_TAB = {TAB, TAB_W, charsOf(TAB)};
const ConstantList LIST_QUOTES = {QUOTES, QUOTES_W, charsOf(QUOTES)};
const ConstantList LIST_PUNCT_EXTRA = {PUNCT_EXTRA, PUNCT_EXTRA_W, charsOf(PUNCT_EXTRA)};

// The string's storage stays null, so releaseServiceString never hands these constant lists to the
// host.
UniString constantString(const void* table, const ConstantList& list) {
    UniString s;
    std::memset(&s, 0, sizeof s);
    const bool wide = host::uniWide(table);
    s.data = wide ? static_cast<const void*>(list.wide) : static_cast<const void*>(list.narrow);
    s.units = list.length;
    s.unitBytes = wide ? 2 : 1;
    return s;
}

// ---- finding the service ----------------------------------------------------------------------

const void* unicodeService() {
    // Each missing link in the chain gives null. A table already cached in the holder is returned
    // without calling lookup.
    void** services2 = host::g_services2;
    if (services2 == nullptr) return nullptr;
    void** holder = static_cast<void**>(services2[host::HX_SERVICES2_UNICODE_HOLDER]);
    if (holder == nullptr) return nullptr;
    if (holder[host::UNI_HOLDER_CACHED_TABLE] != nullptr) return holder[host::UNI_HOLDER_CACHED_TABLE];
    auto lookup = reinterpret_cast<host::UniLookupFn>(holder[host::UNI_HOLDER_LOOKUP]);
    if (lookup == nullptr) return nullptr;
    static const char16_t NAME[] = u"RQN";
    void* table = nullptr;
    // table stays null if lookup does not set it.
    lookup(holder, NAME, 3, &table);
    return table;
}

// The table is returned only when it is needed: the first argument must be a character value
// flagged multi-byte, the service must be available, and the value must be non-empty with at least
// one character wider than a byte. In UTF-8 that means any non-ASCII byte; otherwise the service's
// character count must fall below the byte length.
const void* needsUnicodeService(const ArgBlock* args) {
    if (args->argc < 1) return nullptr;
    const ArgEntry& first = args->arg(0);
    const CharValue* v = charValue(first);
    if (v == nullptr || (first.flags & ARG_MULTIBYTE) == 0) return nullptr;
    const void* table = unicodeService();
    if (!host::uniAvailable(table)) return nullptr;
    const int64_t length = valueLength(v);
    if (length <= 0 || v->data == nullptr) return nullptr;
    if (host::uniEncoding(table) == host::UNI_ENCODING_UTF8) return hasNonAscii(v->data, length) ? table : nullptr;
    int64_t count = 0;
    // A failure from the count gives null, the same as needing no service.
    if (host::uniCount(table, v->data, length, &count) != 0) return nullptr;
    return count < length ? table : nullptr;
}

// ---- service strings --------------------------------------------------------------------------

uint32_t makeServiceString(const void* table, const uint8_t* data, int64_t length, bool trim, UniString* out) {
    // Zeroing and setting the unit width first mean even an empty result is a well-formed empty
    // string that can be released.
    std::memset(out, 0, sizeof *out);
    out->unitBytes = host::uniUnitBytes(table);
    if (data == nullptr || length <= 0) return STATUS_OK;
    // Trimming can shorten the value to nothing, which also yields an empty string.
    if (trim) length = host::uniTrimBytes(table, data, length);
    if (length <= 0) return STATUS_OK;
    if (host::uniMakeString(table, data, length, out) != 0) {
        std::memset(out, 0, sizeof *out);
        return STATUS_INVALID_ARGUMENT;
    }
    return STATUS_OK;
}

void releaseServiceString(const void* table, UniString* s) {
    // Storage is released only when present, and the string is zeroed afterwards, so a second call
    // makes no host call.
    if (s->storage != nullptr) host::uniReleaseString(table, s);
    std::memset(s, 0, sizeof *s);
}

// ---- the parser -------------------------------------------------------------------------------

void warnInvalidModifier(const char* functionName, uint32_t character) {
    host::numberedMessage(host::HX_MESSAGE_SET_GENERAL, 6, functionName, static_cast<int64_t>(character), 0);
}

namespace {

// This tells whether the call has too few arguments to carry a character list; unlisted caller
// kinds never lack one.
bool callLacksList(int kind, int argc) {
    switch (kind) {
        case CALLER_COUNT: return argc < 2;
        case CALLER_SCAN: return argc < 3;
        case CALLER_SCAN_ROUTINE: return argc < 5;
        case CALLER_KCOMPRESS: return argc < 2;
        default: return false;
    }
}

// KCOMPRESS knows only the letters A to X, and of those not B, E, J, M, Q, R and V.
bool refusedBy(int kind, int which) {
    // The colon is refused here too. Letters missing from MODIFIER_LETTERS are already rejected by
    // the lookup, before this check.
    if (kind != CALLER_KCOMPRESS) return false;
    switch (which) {
        case MOD_B: case MOD_E: case MOD_M: case MOD_Q: case MOD_R: case MOD_V: case MOD_COLON: return true;
        default: return false;
    }
}

// Positions above 255 are clamped to 255, so such late letters all compare equal.
uint8_t orderNumber(int64_t position) { return static_cast<uint8_t>(position < 255 ? position : 255); }

}  // namespace

int parseModifiers(const void* table, int kind, int argc, const CharValue* modifiers, const char* functionName,
                   ModifierFlags* flags) {
    // When the modifier text is absent, empty, fails uniCheck or cannot be made into a string, the
    // result is 0 with only MOD_NO_LIST possibly set.
    std::memset(flags, 0, sizeof *flags);
    flags->b[MOD_NO_LIST] = callLacksList(kind, argc) ? 1 : 0;
    const int64_t length = valueLength(modifiers);
    if (modifiers == nullptr || modifiers->data == nullptr || length <= 0) return 0;
    if (host::uniCheck(table, modifiers->data, length) != 0) return 0;

    UniString text;
    if (makeServiceString(table, modifiers->data, length, false, &text) != STATUS_OK) return 0;
    const UniString letters = constantString(table, LIST_MODIFIER_LETTERS);
    host::UniIter it;
    host::uniIterBegin(table, &text, &it, false);
    int valid = 0;
    int64_t position = 0;
    while (host::uniIterNext(table, &it)) {
        ++position;
        // Letters are matched case-insensitively. A letter's index in the list is also its index
        // in LETTER_BYTE, and a miss maps to −2, which draws a warning.
        const uint32_t upper = host::uniToUpper(table, it.code);
        const int64_t index = host::uniSearch(table, &letters, upper);
        const int which = index >= 0 && index < static_cast<int64_t>(sizeof LETTER_BYTE) ? LETTER_BYTE[index] : -2;
        // A blank is skipped silently but still advances the position.
        if (which == -1) continue;  // a blank
        if (which < 0 || refusedBy(kind, which)) {
            warnInvalidModifier(functionName, upper);
            continue;
        }
        // The count includes repeated letters.
        ++valid;
        // For L and N, the 1-based position of the first occurrence is kept rather than 1. With "L
        // N", L is 1 and N is 3, so KCOMPARE sets MOD_L_BEFORE_N; with "nL" it does not.
        if (which == MOD_L || which == MOD_N) {
            if (flags->b[which] == 0) flags->b[which] = orderNumber(position);
        } else {
            flags->b[which] = 1;
        }
    }
    releaseServiceString(table, &text);
    if (kind == CALLER_KCOMPARE && flags->b[MOD_L] != 0 && flags->b[MOD_N] != 0 && flags->b[MOD_L] < flags->b[MOD_N]) {
        flags->b[MOD_L_BEFORE_N] = 1;
    }
    return valid;
}

// ---- name literals ----------------------------------------------------------------------------

int64_t unquoteNameLiteral(const uint8_t* data, int64_t length, uint8_t* out) {
    // The expected form is quote, text, the same quote, then N or n. The minimum length of 3 gives
    // an empty name. The result is the unescaped length, or −1, and out needs room for length − 3
    // bytes.
    if (data == nullptr || length < 3) return -1;
    const uint8_t quote = data[0];
    if (quote != '"' && quote != '\'') return -1;
    if (data[length - 1] != 'N' && data[length - 1] != 'n') return -1;
    if (data[length - 2] != quote) return -1;
    // The text between the quotes: a doubled quote stands for one; a single quote inside means
    // the value is not one literal. Checked before anything is written.
    const int64_t end = length - 2;
    // Validation runs in full before any write, so out is untouched when −1 is returned.
    for (int64_t i = 1; i < end; ++i) {
        if (data[i] != quote) continue;
        if (i + 1 < end && data[i + 1] == quote) {
            ++i;
            continue;
        }
        return -1;
    }
    int64_t n = 0;
    for (int64_t i = 1; i < end; ++i) {
        out[n++] = data[i];
        // Skipping the second quote of a doubled pair writes it once. For 'a''b'n (length 7), out
        // becomes a'b and 3 is returned.
        if (data[i] == quote) ++i;
    }
    return n;
}

}  // namespace mb
}  // namespace qpr
