// Session encodings: names, whole-string conversion and one-character decode/encode.
//
// Shift_JIS and EUC-JP go through ICU converters one character at a time, with the character's
// extent decided first by the same lead-byte rules the session's NLS record gives the module; ICU
// only says which code point (if any) those bytes are. Bytes below 0x80 are always themselves.
#include "hxhost/encoding.h"

#include <algorithm>
#include <cctype>

#if HXHOST_HAVE_ICU
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#endif

namespace hx {

namespace {

constexpr uint32_t REPLACEMENT = 0xFFFD;

// Shift_JIS lead bytes are 0x81..0x9F and 0xE0..0xFC; the bytes between them (0xA0..0xDF) stand
// alone as single-byte characters. startsPair and ruleLength use the same test, so the host and
// the module agree on where a character starts.
bool isSjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// EUC-JP double-byte range, used for both bytes of a pair and as the lead test next to the
// single-shift byte.
bool isEucByte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }
constexpr uint8_t EUC_SINGLE_SHIFT = 0x8E;

// Puts the raw byte into the code so that plainBytes can give the same byte back. Length 1 lets
// the caller resume at the next byte, e.g. byte 0x85 becomes UNDECODABLE_BASE + 0x85.
CharStep undecodable(uint8_t b) {
    CharStep s;
    s.code = UNDECODABLE_BASE + b;
    s.length = 1;
    return s;
}

CharStep character(uint32_t code, size_t length) {
    CharStep s;
    s.code = code;
    s.length = length;
    return s;
}

#if HXHOST_HAVE_ICU
// One converter per encoding and thread, opened on first use, with stop callbacks so that an
// unmapped character is an error rather than a substitute.
class Converters {
public:
    // Runs when the owning thread ends and closes whichever converters were opened.
    ~Converters() {
        if (sjis_) ucnv_close(sjis_);
        if (euc_) ucnv_close(euc_);
    }
    // Any encoding other than ShiftJis gets the EUC-JP converter. A failed open leaves the slot
    // null, so the next call tries again.
    UConverter* get(Encoding e) {
        UConverter** slot = e == Encoding::ShiftJis ? &sjis_ : &euc_;
        if (!*slot) *slot = open(e == Encoding::ShiftJis ? "Shift_JIS" : "EUC-JP");
        return *slot;
    }

private:
    // Null when ICU cannot open the converter or set the callbacks. The stop callbacks make
    // unmapped input fail instead of becoming a substitute, which icuDecode and icuEncode rely on
    // to report "no character".
    static UConverter* open(const char* name) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* c = ucnv_open(name, &err);
        if (U_FAILURE(err)) return nullptr;
        ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        if (U_FAILURE(err)) {
            ucnv_close(c);
            return nullptr;
        }
        return c;
    }
    UConverter* sjis_ = nullptr;
    UConverter* euc_ = nullptr;
};

// thread_local gives each thread its own converters, so converter state is never shared between
// threads.
UConverter* converterFor(Encoding e) {
    thread_local Converters converters;
    return converters.get(e);
}

// The single code point the bytes convert to, or false.
bool icuDecode(Encoding e, const uint8_t* bytes, size_t n, uint32_t* code) {
    UConverter* c = converterFor(e);
    if (!c) return false;
    UChar units[4];
    UErrorCode err = U_ZERO_ERROR;
    // Any overflow past four units sets a failure code. Only results of exactly one code point are
    // accepted below.
    int32_t got = ucnv_toUChars(c, units, 4, reinterpret_cast<const char*>(bytes), static_cast<int32_t>(n), &err);
    if (U_FAILURE(err) || got < 1) return false;
    // A single unit counts only when it is not half of a surrogate pair.
    if (got == 1 && !(units[0] >= 0xD800 && units[0] <= 0xDFFF)) {
        *code = units[0];
        return true;
    }
    // Joins a surrogate pair. For example, 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    if (got == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 && units[1] <= 0xDFFF) {
        *code = 0x10000 + ((uint32_t(units[0]) - 0xD800) << 10) + (uint32_t(units[1]) - 0xDC00);
        return true;
    }
    return false;
}

// The encoding's bytes for code, or an empty string.
std::string icuEncode(Encoding e, uint32_t code) {
    UConverter* c = converterFor(e);
    if (!c) return {};
    UChar units[2];
    int32_t n = 1;
    // Splits a code above the basic plane into a surrogate pair, the inverse of icuDecode: 0x1F600
    // becomes 0xD83D, 0xDE00.
    if (code >= 0x10000) {
        units[0] = static_cast<UChar>(0xD800 + ((code - 0x10000) >> 10));
        units[1] = static_cast<UChar>(0xDC00 + ((code - 0x10000) & 0x3FF));
        n = 2;
    } else {
        units[0] = static_cast<UChar>(code);
    }
    char out[8];
    UErrorCode err = U_ZERO_ERROR;
    // Output that fails to convert or does not fit in eight bytes gives an empty string.
    int32_t got = ucnv_fromUChars(c, out, sizeof out, units, n, &err);
    if (U_FAILURE(err) || got < 1) return {};
    return std::string(out, static_cast<size_t>(got));
}
#else
// Without ICU every lookup fails. The tables then hold only NO_CODE and 0, so every double-byte
// character is undecodable or unencodable.
bool icuDecode(Encoding, const uint8_t*, size_t, uint32_t*) { return false; }
std::string icuEncode(Encoding, uint32_t) { return {}; }
#endif

// Decoding and encoding tables of the double-byte encodings, built from the converter once per
// encoding on first use, so a character costs a table look-up rather than a converter call. They
// hold exactly what the converter answers, so the tables change no result.
constexpr uint32_t NO_CODE = 0xFFFFFFFFu;

struct DecodeTable {
    uint32_t pair[65536];  // (first << 8 | second) → code, NO_CODE when the two bytes are no character
    uint32_t single[256];  // one byte → code, NO_CODE when it is none
};

// Packed bytes of a code: length in bits 16..17 (0 none, 1 or 2 bytes, 3 longer: ask the
// converter), the bytes big-endian in bits 0..15.
struct EncodeTable {
    uint32_t bmp[65536];
};

// Allocates the whole table on the heap and fills it by asking the converter about every single
// byte and every possible pair.
DecodeTable* buildDecodeTable(Encoding e) {
    auto* t = new DecodeTable;
    for (uint32_t b = 0; b < 256; ++b) {
        const uint8_t one = static_cast<uint8_t>(b);
        uint32_t code = 0;
        // Bytes below 0x80 stay NO_CODE because the decoders return them directly without a
        // look-up.
        t->single[b] = b >= 0x80 && icuDecode(e, &one, 1, &code) ? code : NO_CODE;
        for (uint32_t u = 0; u < 256; ++u) {
            const uint8_t two[2] = {one, static_cast<uint8_t>(u)};
            // Only pairs that can start with a lead byte are ever asked for.
            const bool asked = e == Encoding::ShiftJis ? isSjisLead(one) : (isEucByte(one) || one == EUC_SINGLE_SHIFT);
            // A pair whose first byte cannot lead is stored as NO_CODE without a converter call;
            // for example, Shift_JIS 0xA5 0x40 is never asked.
            t->pair[b << 8 | u] = asked && icuDecode(e, two, 2, &code) ? code : NO_CODE;
        }
    }
    return t;
}

// Function-local statics are initialised once, on the first call, and C++ makes that
// initialisation thread-safe. The first call for either encoding builds both tables.
const DecodeTable* decodeTable(Encoding e) {
    static const DecodeTable* sjis = buildDecodeTable(Encoding::ShiftJis);
    static const DecodeTable* euc = buildDecodeTable(Encoding::EucJp);
    return e == Encoding::ShiftJis ? sjis : euc;
}

EncodeTable* buildEncodeTable(Encoding e) {
    auto* t = new EncodeTable;
    for (uint32_t code = 0; code < 65536; ++code) {
        // Lone surrogates have no bytes in any encoding, so they are skipped instead of sent to
        // the converter.
        const std::string b = code >= 0xD800 && code <= 0xDFFF ? std::string() : icuEncode(e, code);
        uint32_t packed = 0;
        if (b.size() == 1) packed = 1u << 16 | static_cast<uint8_t>(b[0]);
        if (b.size() == 2) packed = 2u << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[0])) << 8 | static_cast<uint8_t>(b[1]);
        // Three or more bytes (such as EUC-JP 0x8F characters) are marked 3. tableEncode then asks
        // the converter again, and the shape checks later reject the result.
        if (b.size() > 2) packed = 3u << 16;
        t->bmp[code] = packed;
    }
    return t;
}

// What the converter gives for the code, through the table for the basic plane.
std::string tableEncode(Encoding e, uint32_t code) {
    // Codes above the basic plane have no table entry and go straight to the converter.
    if (code >= 0x10000) return icuEncode(e, code);
    static const EncodeTable* sjis = buildEncodeTable(Encoding::ShiftJis);
    static const EncodeTable* euc = buildEncodeTable(Encoding::EucJp);
    // Any encoding other than ShiftJis reads the EUC-JP table; shift-code relies on this.
    const uint32_t packed = (e == Encoding::ShiftJis ? sjis : euc)->bmp[code];
    switch (packed >> 16) {
        case 1: return std::string(1, static_cast<char>(packed & 0xFF));
        case 2: return std::string{static_cast<char>(packed >> 8 & 0xFF), static_cast<char>(packed & 0xFF)};
        case 3: return icuEncode(e, code);
        default: return {};
    }
}

// d must have two readable bytes; every caller checks i + 1 < n first.
bool tablePair(Encoding e, const uint8_t* d, uint32_t* code) {
    const uint32_t c = decodeTable(e)->pair[static_cast<uint32_t>(d[0]) << 8 | d[1]];
    if (c == NO_CODE) return false;
    *code = c;
    return true;
}

bool tableSingle(Encoding e, uint8_t b, uint32_t* code) {
    const uint32_t c = decodeTable(e)->single[b];
    if (c == NO_CODE) return false;
    *code = c;
    return true;
}

// Bytes ICU produced, accepted only when they form one character by the session's rules.
bool sjisShapeOk(const std::string& b) {
    // A single byte must not be a lead byte and a pair must begin with one, so encoded bytes
    // decode back with the same extent. The second byte is not checked here.
    if (b.size() == 1) return !isSjisLead(static_cast<uint8_t>(b[0]));
    return b.size() == 2 && isSjisLead(static_cast<uint8_t>(b[0]));
}
bool eucShapeOk(const std::string& b) {
    if (b.size() == 1) return static_cast<uint8_t>(b[0]) < 0x80;
    if (b.size() != 2) return false;  // three-byte (0x8F) characters have no place in the session model
    uint8_t b0 = static_cast<uint8_t>(b[0]), b1 = static_cast<uint8_t>(b[1]);
    // For example, 0x8E 0xB1 is accepted and 0x8E 0xE0 is rejected.
    return (isEucByte(b0) && isEucByte(b1)) || (b0 == EUC_SINGLE_SHIFT && b1 >= 0xA1 && b1 <= 0xDF);
}

// A lead byte whose second byte is missing or unmapped gives one undecodable byte, and the next
// step starts at that second byte. Non-lead high bytes are looked up alone.
CharStep decodeSjis(const uint8_t* d, size_t n, size_t i) {
    uint8_t b = d[i];
    if (b < 0x80) return character(b, 1);
    uint32_t code = 0;
    if (isSjisLead(b)) {
        if (i + 1 < n && tablePair(Encoding::ShiftJis, d + i, &code)) return character(code, 2);
        return undecodable(b);
    }
    if (tableSingle(Encoding::ShiftJis, b, &code)) return character(code, 1);
    return undecodable(b);
}

// No single-byte table is used, so a high byte that cannot lead a pair is always undecodable. For
// example, 0x8F is undecodable and decoding resumes at the byte after it.
CharStep decodeEuc(const uint8_t* d, size_t n, size_t i) {
    uint8_t b = d[i];
    if (b < 0x80) return character(b, 1);
    uint32_t code = 0;
    if (isEucByte(b) || b == EUC_SINGLE_SHIFT) {
        if (i + 1 < n && tablePair(Encoding::EucJp, d + i, &code)) return character(code, 2);
    }
    return undecodable(b);
}

}  // namespace

bool haveIcu() {
#if HXHOST_HAVE_ICU
    // Fixed at compile time by HXHOST_HAVE_ICU.
    return true;
#else
    return false;
#endif
}

// Each returned name is accepted by parseEncoding, so a name written out here reads back as the
// same encoding.
const char* encodingName(Encoding e) {
    switch (e) {
        case Encoding::None: return "none";
        case Encoding::Latin1: return "latin1";
        case Encoding::Utf8: return "utf-8";
        case Encoding::ShiftJis: return "shift-jis";
        case Encoding::EucJp: return "euc-jp";
        case Encoding::ShiftCode: return "shift-code";
    }
    // Reached only for values outside the enumerators.
    return "none";
}

bool parseEncoding(const std::string& text, Encoding* out) {
    std::string t;
    // Lower-casing plus underscore-to-hyphen makes "Shift_JIS" match "shift-jis" and "EUC_JP"
    // match "euc-jp".
    for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::replace(t.begin(), t.end(), '_', '-');
    struct Name {
        const char* name;
        Encoding encoding;
    };
    static const Name names[] = {
        {"none", Encoding::None},          {"latin1", Encoding::Latin1},   {"latin-1", Encoding::Latin1},
        {"iso-8859-1", Encoding::Latin1},  {"utf-8", Encoding::Utf8},      {"utf8", Encoding::Utf8},
        {"shift-jis", Encoding::ShiftJis}, {"sjis", Encoding::ShiftJis},   {"euc-jp", Encoding::EucJp},
        {"eucjp", Encoding::EucJp},        {"shift-code", Encoding::ShiftCode},
    };
    for (const Name& n : names) {
        if (t == n.name) {
            // out may be null when the caller only wants to know whether the name is known.
            if (out) *out = n.encoding;
            return true;
        }
    }
    return false;
}

void appendUtf8(uint32_t code, std::string* out) {
    // Codes above 0x10FFFF and surrogates become U+FFFD, so the output is always well-formed
    // UTF-8.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = REPLACEMENT;
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        // 0x1F600 gives F0 9F 98 80.
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Set first so that every failure reports one byte used.
bool decodeUtf8(const uint8_t* d, size_t n, size_t i, uint32_t* code, size_t* used) {
    *used = 1;
    uint8_t b = d[i];
    if (b < 0x80) {
        *code = b;
        return true;
    }
    size_t len;
    uint32_t c, min;
    // 0xC0 and 0xC1 could only start overlong forms, and lead bytes above 0xF4 would exceed
    // 0x10FFFF, so both fall to the final else.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, c = b & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // A sequence cut off by the end of the data fails.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
        uint8_t t = d[i + k];
        if ((t & 0xC0) != 0x80) return false;
        c = (c << 6) | (t & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 gives 0, which is below 0x800), values above 0x10FFFF, and
    // encoded surrogates (ED A0 80 gives 0xD800).
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    *code = c;
    *used = len;
    return true;
}

// Only the ShiftCode case reads or changes shifted_; every other case depends only on the bytes.
CharStep CharDecoder::next(const uint8_t* d, size_t n, size_t i) {
    uint8_t b = d[i];
    switch (encoding_) {
        case Encoding::None:
        case Encoding::Latin1:
            // Each byte is the code point of the same value.
            return character(b, 1);
        case Encoding::Utf8: {
            uint32_t code;
            size_t used;
            if (decodeUtf8(d, n, i, &code, &used)) return character(code, used);
            return undecodable(b);
        }
        case Encoding::ShiftJis:
            return decodeSjis(d, n, i);
        case Encoding::EucJp:
            return decodeEuc(d, n, i);
        case Encoding::ShiftCode: {
            // A shift byte changes state and yields no character: code 0, length 1. toUtf8 drops
            // it.
            if (b == SHIFT_OUT || b == SHIFT_IN) {
                shifted_ = b == SHIFT_OUT;
                CharStep s;
                s.length = 1;
                s.shift = true;
                return s;
            }
            // Outside a shift, only ASCII is valid.
            if (!shifted_) return b < 0x80 ? character(b, 1) : undecodable(b);
            // A lone final byte inside a shift cannot form a pair.
            if (i + 1 >= n) return undecodable(b);
            uint8_t t = d[i + 1];
            if (b == 0x40 && t == 0x40) return character(0x3000, 2);
            uint32_t code;
            // Only a pure EUC-JP pair is accepted here; the single-shift 0x8E form is not valid
            // inside a shift.
            if (isEucByte(b) && isEucByte(t) && tablePair(Encoding::EucJp, d + i, &code)) return character(code, 2);
            return undecodable(b);
        }
    }
    return undecodable(b);
}

namespace {

// The bytes of code in e, without shift bytes; empty when e has none.
std::string plainBytes(Encoding e, uint32_t code) {
    // Undecodable codes give back their byte in every encoding, so decoded text re-encodes byte
    // for byte.
    if (code >= UNDECODABLE_BASE && code < UNDECODABLE_BASE + 256) return std::string(1, static_cast<char>(code - UNDECODABLE_BASE));
    // Code points outside Unicode and surrogates have no bytes.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    switch (e) {
        case Encoding::None:
        case Encoding::Latin1:
            return code <= 0xFF ? std::string(1, static_cast<char>(code)) : std::string();
        case Encoding::Utf8: {
            std::string s;
            appendUtf8(code, &s);
            return s;
        }
        case Encoding::ShiftJis: {
            if (code < 0x80) return std::string(1, static_cast<char>(code));
            std::string b = tableEncode(e, code);
            return sjisShapeOk(b) ? b : std::string();
        }
        case Encoding::EucJp: {
            if (code < 0x80) return std::string(1, static_cast<char>(code));
            std::string b = tableEncode(e, code);
            return eucShapeOk(b) ? b : std::string();
        }
        case Encoding::ShiftCode: {
            if (code == SHIFT_OUT || code == SHIFT_IN) return {};
            if (code < 0x80) return std::string(1, static_cast<char>(code));
            // U+3000 is the one pair outside the EUC-JP range.
            if (code == 0x3000) return std::string("\x40\x40", 2);
            std::string b = tableEncode(Encoding::EucJp, code);
            // Anything other than a pure EUC pair, such as 0x8E forms or single bytes, has no
            // place inside a shift.
            if (b.size() == 2 && isEucByte(static_cast<uint8_t>(b[0])) && isEucByte(static_cast<uint8_t>(b[1]))) return b;
            return {};
        }
    }
    return {};
}

}  // namespace

// Shift bytes are appended only after plainBytes succeeds, so *out is untouched on failure. For
// example, "aあb" in shift-code becomes 'a', 0x0E, 0xA4 0xA2, 0x0F, 'b'.
bool encodeChar(Encoding e, uint32_t code, bool* shifted, std::string* out) {
    std::string b = plainBytes(e, code);
    if (b.empty()) return false;
    // Undecodable codes write their raw byte and leave the shift state as it was.
    if (e == Encoding::ShiftCode && !(code >= UNDECODABLE_BASE)) {
        bool wide = b.size() == 2;
        if (wide && !*shifted) out->push_back(static_cast<char>(SHIFT_OUT));
        if (!wide && *shifted) out->push_back(static_cast<char>(SHIFT_IN));
        *shifted = wide;
    }
    *out += b;
    return true;
}

void finishShift(Encoding e, bool* shifted, std::string* out) {
    // *shifted is cleared for every encoding, so the same flag can start a new string.
    if (e == Encoding::ShiftCode && *shifted) out->push_back(static_cast<char>(SHIFT_IN));
    *shifted = false;
}

// Counts come from plainBytes: undecodable codes count 1, and shift bytes are not counted.
size_t encodedLength(Encoding e, uint32_t code) { return plainBytes(e, code).size(); }

bool startsPair(Encoding e, uint8_t b) {
    switch (e) {
        case Encoding::ShiftJis: return isSjisLead(b);
        case Encoding::EucJp: return isEucByte(b) || b == EUC_SINGLE_SHIFT;
        // Shift-code always gives false here; its pairs depend on the shift state, which
        // ruleLength takes.
        default: return false;
    }
}

// Looks only at d[i] and ignores validity. UTF-8 0xE3 gives 3 even when the next bytes are
// invalid, where decodeUtf8 would report 1.
size_t ruleLength(Encoding e, const uint8_t* d, size_t i, bool shifted) {
    const uint8_t b = d[i];
    switch (e) {
        case Encoding::Utf8:
            if (b < 0xC0) return 1;
            if (b < 0xE0) return 2;
            if (b < 0xF0) return 3;
            if (b < 0xF8) return 4;
            return b < 0xFC ? 5 : 6;
        case Encoding::ShiftJis:
        case Encoding::EucJp:
            return startsPair(e, b) ? 2 : 1;
        case Encoding::ShiftCode:
            return shifted ? 2 : 1;
        case Encoding::None:
        case Encoding::Latin1:
            return 1;
    }
    return 1;
}

std::string toSession(Encoding e, const std::string& utf8, bool* ok) {
    bool good = true;
    bool shifted = false;
    std::string out;
    const uint8_t* d = reinterpret_cast<const uint8_t*>(utf8.data());
    size_t n = utf8.size();
    // '?' is below 0x80, so every encoding can hold it and the fallback encodeChar call always
    // succeeds. In shift-code it also closes an open shift.
    for (size_t i = 0; i < n;) {
        uint32_t code;
        size_t used;
        // Invalid UTF-8 consumes one byte (used stays 1) and becomes '?'.
        if (!decodeUtf8(d, n, i, &code, &used)) {
            good = false;
            code = '?';
        }
        i += used;
        if (!encodeChar(e, code, &shifted, &out)) {
            good = false;
            encodeChar(e, '?', &shifted, &out);
        }
    }
    // Appends shift-in if the last character left a shift-code run open.
    finishShift(e, &shifted, &out);
    if (ok) *ok = good;
    return out;
}

std::string toUtf8(Encoding e, const std::string& bytes) {
    std::string out;
    // A fresh decoder starts outside a shift.
    CharDecoder decoder(e);
    const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        CharStep s = decoder.next(d, n, i);
        i += s.length;
        if (s.shift) continue;
        // Undecodable bytes become U+FFFD.
        appendUtf8(s.code >= UNDECODABLE_BASE ? REPLACEMENT : s.code, &out);
    }
    return out;
}

}  // namespace hx
