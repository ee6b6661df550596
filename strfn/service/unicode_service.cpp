// Finding the Unicode string service, constant lists and service strings.
#include "strfn/service/unicode_service.h"

#include <cstddef>
#include <cstring>

#include "abi/host.h"
#include "abi/session_state.h"
#include "strfn/calls/args.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/bytes.h"
#include "strfn/calls/modifiers.h"

namespace qpr {
namespace mb {

using host::UniString;

// ---- constant lists ---------------------------------------------------------------------------

namespace {

// The 16-bit form of an ASCII text, made from its 8-bit form when the module is compiled.
template <size_t N>
struct WideText {
    char16_t units[N];
};
template <size_t N>
constexpr WideText<N> widen(const char (&text)[N]) {
    WideText<N> w{};
    for (size_t i = 0; i < N; ++i) w.units[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    return w;
}

constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
constexpr char NAME_CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789";
constexpr char TAB[] = "\t";
constexpr char QUOTES[] = "\"'";
constexpr char PUNCT_EXTRA[] = "`+$=|<>^~";

constexpr WideText<sizeof MODIFIER_LETTERS> MODIFIER_LETTERS_W = widen(MODIFIER_LETTERS);
constexpr WideText<sizeof DEFAULT_DELIMITERS> DEFAULT_DELIMITERS_W = widen(DEFAULT_DELIMITERS);
constexpr WideText<sizeof LETTERS> LETTERS_W = widen(LETTERS);
constexpr WideText<sizeof NAME_CHARS> NAME_CHARS_W = widen(NAME_CHARS);
constexpr WideText<sizeof TAB> TAB_W = widen(TAB);
constexpr WideText<sizeof QUOTES> QUOTES_W = widen(QUOTES);
constexpr WideText<sizeof PUNCT_EXTRA> PUNCT_EXTRA_W = widen(PUNCT_EXTRA);

template <size_t N>
constexpr int64_t charsOf(const char (&)[N]) { return static_cast<int64_t>(N - 1); }

}  // namespace

const ConstantList LIST_MODIFIER_LETTERS = {MODIFIER_LETTERS, MODIFIER_LETTERS_W.units, charsOf(MODIFIER_LETTERS)};
const ConstantList LIST_DEFAULT_DELIMITERS = {DEFAULT_DELIMITERS, DEFAULT_DELIMITERS_W.units,
                                              charsOf(DEFAULT_DELIMITERS)};
const ConstantList LIST_LETTERS = {LETTERS, LETTERS_W.units, charsOf(LETTERS)};
const ConstantList LIST_NAME_CHARS = {NAME_CHARS, NAME_CHARS_W.units, charsOf(NAME_CHARS)};
const ConstantList LIST_TAB = {TAB, TAB_W.units, charsOf(TAB)};
const ConstantList LIST_QUOTES = {QUOTES, QUOTES_W.units, charsOf(QUOTES)};
const ConstantList LIST_PUNCT_EXTRA = {PUNCT_EXTRA, PUNCT_EXTRA_W.units, charsOf(PUNCT_EXTRA)};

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
    void** services2 = host::g_services2;
    if (services2 == nullptr) return nullptr;
    void** holder = static_cast<void**>(services2[host::HX_SERVICES2_UNICODE_HOLDER]);
    if (holder == nullptr) return nullptr;
    if (holder[host::UNI_HOLDER_CACHED_TABLE] != nullptr) return holder[host::UNI_HOLDER_CACHED_TABLE];
    auto lookup = reinterpret_cast<host::UniLookupFn>(holder[host::UNI_HOLDER_LOOKUP]);
    if (lookup == nullptr) return nullptr;
    static const char16_t NAME[] = u"RQN";
    void* table = nullptr;
    lookup(holder, NAME, 3, &table);
    return table;
}

namespace {

// The service's own rule: its character count of the bytes is below their length.
bool countBelowLength(const void* table, const uint8_t* data, int64_t length) {
    int64_t count = 0;
    if (host::uniCount(table, data, length, &count) != 0) return false;
    return count < length;
}

// Pair starts the service may refuse as two-byte characters before the rest goes to it whole.
constexpr int PAIRS_ASKED = 8;

// The same answer from the bytes, stopping at the first multi-byte character. Shift-code: a shift
// byte is no character, so any shift byte shortens the count (and without one every byte is a
// character). Table-driven double-byte kinds: a byte that cannot start a pair is one character
// whatever follows it, so every byte before the first pair start stands on a character boundary
// and only pair starts are put to the service, two bytes at a time; a start it refuses is one
// character and the scan goes on after it. Other kinds, and many refusals, count the rest whole.
bool holdsMultiByteBytes(const void* table, const uint8_t* data, int64_t length) {
    const SessionEncoding enc = sessionEncoding();
    if (enc.kind == EncodingKind::ShiftCode) {
        const size_t n = static_cast<size_t>(length);
        return std::memchr(data, SHIFT_OUT, n) != nullptr || std::memchr(data, SHIFT_IN, n) != nullptr;
    }
    if (!enc.doubleByte()) return countBelowLength(table, data, length);
    int refused = 0;
    for (int64_t i = 0; i < length; ++i) {
        if (!enc.startsPair(data[i])) continue;
        if (i + 1 == length) return false;  // a start cut off by the end is one byte
        if (refused == PAIRS_ASKED) return countBelowLength(table, data + i, length - i);
        if (countBelowLength(table, data + i, 2)) return true;
        ++refused;
    }
    return false;
}

}  // namespace

bool holdsMultiByteText(const void* table, const ArgEntry& e, const uint8_t* data, int64_t length) {
    if ((e.flags & ARG_MULTIBYTE) == 0 || data == nullptr || length <= 0) return false;
    if (host::uniEncoding(table) == host::UNI_ENCODING_UTF8) return hasNonAscii(data, length);
    if (fastPathsEnabled()) return holdsMultiByteBytes(table, data, length);
    return countBelowLength(table, data, length);
}

const void* needsUnicodeService(const ArgBlock* args) {
    if (args->argc < 1) return nullptr;
    const ArgEntry& first = args->arg(0);
    const CharValue* v = charValue(first);
    if (v == nullptr || (first.flags & ARG_MULTIBYTE) == 0) return nullptr;
    const void* table = unicodeService();
    if (!host::uniAvailable(table)) return nullptr;
    return holdsMultiByteText(table, first, v->data, valueLength(v)) ? table : nullptr;
}

// ---- service strings --------------------------------------------------------------------------

uint32_t makeServiceString(const void* table, const uint8_t* data, int64_t length, bool trim, UniString* out) {
    std::memset(out, 0, sizeof *out);
    out->unitBytes = host::uniUnitBytes(table);
    if (data == nullptr || length <= 0) return STATUS_OK;
    if (trim) length = host::uniTrimBytes(table, data, length);
    if (length <= 0) return STATUS_OK;
    if (host::uniMakeString(table, data, length, out) != 0) {
        std::memset(out, 0, sizeof *out);
        return STATUS_INVALID_ARGUMENT;
    }
    return STATUS_OK;
}

void releaseServiceString(const void* table, UniString* s) {
    if (s->storage != nullptr) host::uniReleaseString(table, s);
    std::memset(s, 0, sizeof *s);
}

UniString viewAt(const UniString& s, const host::UniIter& at, int64_t units) {
    UniString v;
    std::memset(&v, 0, sizeof v);
    v.unitBytes = s.unitBytes;
    v.data = static_cast<const uint8_t*>(s.data) + at.place * s.unitBytes;
    v.units = units;
    v.flags = at.state != 0 ? host::UNI_VIEW_SHIFTED : 0;
    return v;
}

}  // namespace mb
}  // namespace qpr
