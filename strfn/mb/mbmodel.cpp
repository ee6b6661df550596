// The shared multi-byte model: encoding kinds, UTF-8 tables and helpers, blanks, cursors and the
// character hash tables.
#include "strfn/mb/mbmodel.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define QPR_HAVE_X86 1
#else
#define QPR_HAVE_X86 0
#endif

namespace qpr {
namespace mb {

// ---- UTF-8 tables -----------------------------------------------------------------------------

#define QPR_ROW16(v) v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v

// The first byte alone fixes a character's length here, and continuation bytes 80..BF count as
// one-byte characters, so stepping still moves forward past a stray one. For example, E3 gives 3,
// F8 gives 5 and 9F gives 1.
const uint8_t UTF8_SEQ_LENGTH[256] = {
    QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1),  // 00..3F
    QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1),  // 40..7F
    QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1),  // 80..BF: stray continuation bytes
    QPR_ROW16(2), QPR_ROW16(2),                              // C0..DF
    QPR_ROW16(3),                                            // E0..EF
    4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6,          // F0..FF
};

// This is 1 exactly for 80..BF. The character count subtracts these marks from the byte length,
// and the whole-prefix and whole-sequence checks walk over them.
const uint8_t UTF8_CONTINUATION[256] = {
    QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0),
    QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0),
    QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1),  // 80..BF
    QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0),
};

// Lead bytes that can begin a well-formed sequence are ASCII and C2..F4. Continuation bytes, C0,
// C1 and F5..FF are 0.
const uint8_t UTF8_VALID_FIRST[256] = {
    QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1),
    QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1),  // 00..7F
    QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0),  // 80..BF
    0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,          // C0..CF (C0, C1 overlong)
    QPR_ROW16(1), QPR_ROW16(1),                              // D0..EF
    1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,          // F0..F4 valid
};

#undef QPR_ROW16

// ---- encodings --------------------------------------------------------------------------------

SessionEncoding encodingOf(const NlsRecord* nls) {
    // The defaults are SingleByte, no double-byte blank and a singleShiftByte of -1, so a null
    // record returns a plain single-byte encoding.
    SessionEncoding enc;
    enc.nls = nls;
    if (nls == nullptr) return enc;
    enc.blankLead = nls->dbcsBlankLead;
    enc.blankTrail = nls->dbcsBlankTrail;
    // The order of the tests decides the kind. A UTF-8 record is Utf8 whatever its multiByte flag
    // says, a shift encoding wins over the single-shift test, and any other multi-byte record
    // becomes TableDouble.
    if (nls->encodingId == NLS_ENCODING_UTF8) {
        enc.kind = EncodingKind::Utf8;
    } else if (nls->multiByte == 0) {
        enc.kind = EncodingKind::SingleByte;
    } else if (nls->shiftEncoding != 0) {
        enc.kind = EncodingKind::ShiftCode;
    } else if (nls->encodingId == NLS_ENCODING_SINGLE_SHIFT && nls->auxTable != nullptr &&
               nls->auxTable[NLS_AUX_SINGLE_SHIFT_FLAG] != 0) {
        enc.kind = EncodingKind::SingleShift;
        // Once stored, this byte also makes startsPair true, on top of the byte classes marked in
        // the record.
        enc.singleShiftByte = nls->auxTable[NLS_AUX_SINGLE_SHIFT_BYTE];
    } else {
        enc.kind = EncodingKind::TableDouble;
    }
    return enc;
}

SessionEncoding sessionEncoding() { return encodingOf(static_cast<const NlsRecord*>(host::nlsRecord())); }

// This function keeps no stepping state, so ShiftCode, like SingleByte, always gets 1. The caller
// must pass pos < length. The result is clipped to the bytes left: with length 5, pos 3 and lead
// E3, n is 3 but only 2 is returned.
int64_t charLengthAt(const SessionEncoding& enc, const uint8_t* data, int64_t length, int64_t pos) {
    int64_t n = 1;
    if (enc.kind == EncodingKind::Utf8) {
        n = utf8SeqLength(data[pos]);
    } else if (enc.doubleByte()) {
        n = enc.startsPair(data[pos]) ? 2 : 1;
    }
    const int64_t left = length - pos;
    return n < left ? n : left;
}

bool CharStepper::next(int64_t* start, int64_t* bytes, bool* truncated) {
    // In a run of shift bytes the last one decides the mode, so 0E 0F leaves the stepper
    // unshifted.
    if (enc_.kind == EncodingKind::ShiftCode) {
        // Shift bytes change the mode and are stepped over; they are never characters.
        while (pos_ < length_ && (data_[pos_] == SHIFT_OUT || data_[pos_] == SHIFT_IN)) {
            shifted_ = data_[pos_] == SHIFT_OUT;
            ++pos_;
        }
    }
    // Skipping shift bytes can reach the end, so the end test comes after the skip.
    if (pos_ >= length_) return false;
    int64_t n = 1;
    switch (enc_.kind) {
        case EncodingKind::Utf8: n = utf8SeqLength(data_[pos_]); break;
        case EncodingKind::TableDouble:
        case EncodingKind::SingleShift: n = enc_.startsPair(data_[pos_]) ? 2 : 1; break;
        case EncodingKind::ShiftCode: n = shifted_ ? 2 : 1; break;
        case EncodingKind::SingleByte: break;
    }
    // A character that needs more bytes than remain is reported truncated and clipped, so pos_
    // never passes length_. With length 4, pos 2 and lead E2, n is 3: truncated, 2 bytes, and pos
    // becomes 4.
    const int64_t left = length_ - pos_;
    *start = pos_;
    *truncated = n > left;
    *bytes = n < left ? n : left;
    pos_ += *bytes;
    return true;
}

// ---- blanks -----------------------------------------------------------------------------------

namespace {

// Only the first `length` bytes of `bytes` are compared.
struct Utf8Blank {
    uint8_t bytes[3];
    uint8_t length;
};
// The multi-byte White_Space characters; E2 80 80..E2 80 8A are handled as a range.
constexpr Utf8Blank UTF8_WIDE_BLANKS[] = {
    {{0xC2, 0x85, 0}, 2},    {{0xC2, 0xA0, 0}, 2},    {{0xE1, 0x9A, 0x80}, 3}, {{0xE2, 0x80, 0xA8}, 3},
    {{0xE2, 0x80, 0xA9}, 3}, {{0xE2, 0x80, 0xAF}, 3}, {{0xE2, 0x81, 0x9F}, 3}, {{0xE3, 0x80, 0x80}, 3},
};

}  // namespace

// The caller must pass pos < length. The one-byte ASCII blanks are tested before anything reads
// past data[pos].
int utf8BlankLengthAt(const uint8_t* data, int64_t length, int64_t pos) {
    const uint8_t b = data[pos];
    if (b == BLANK || (b >= 0x09 && b <= 0x0D)) return 1;
    const int64_t left = length - pos;
    // E2 80 80..E2 80 8A is the range U+2000..U+200A, tested as a range rather than as eleven
    // table rows.
    if (b == 0xE2 && left >= 3 && data[pos + 1] == 0x80 && data[pos + 2] >= 0x80 && data[pos + 2] <= 0x8A) return 3;
    for (const Utf8Blank& w : UTF8_WIDE_BLANKS) {
        // An entry is compared only when enough bytes remain, so a blank cut off at the end of the
        // string gives 0.
        if (w.length <= left && std::memcmp(data + pos, w.bytes, w.length) == 0) return w.length;
    }
    return 0;
}

// This is the same set as utf8BlankLengthAt, expressed as code points rather than bytes.
bool isUtf8BlankCode(uint32_t code) {
    if (code == 0x20 || (code >= 0x09 && code <= 0x0D)) return true;
    if (code >= 0x2000 && code <= 0x200A) return true;
    switch (code) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return false;
    }
}

// ---- UTF-8 helpers ----------------------------------------------------------------------------

bool utf8SequenceIsWhole(const uint8_t* p, int64_t n) {
    // Only bytes 1..n−1 are examined; the first byte is not checked.
    for (int64_t i = 1; i < n; ++i) {
        if (!isUtf8Continuation(p[i])) return false;
    }
    return true;
}

namespace {

constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;
constexpr uint64_t BYTE_ONES = 0x0101010101010101ull;

// memcpy allows an unaligned read. Byte order does not matter, because only the number of marked
// bytes is used.
uint64_t loadWord(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Continuation bytes of one word: a byte 10xxxxxx has bit 7 set and bit 6 clear.
inline uint64_t continuationBytesInWord(uint64_t w) {
    // Shifting by 7 brings each byte's bit 7 to its bit 0, and ~(w >> 6) puts the inverse of each
    // byte's bit 6 at its bit 0. Multiplying by BYTE_ONES sums the eight 0/1 bytes into the top
    // byte, at most 8. For example, bytes 41 E2 80 A8 plus four ASCII bytes give 2.
    const uint64_t marks = ((w & HIGH_BITS) >> 7) & ~(w >> 6);
    return ((marks & BYTE_ONES) * BYTE_ONES) >> 56;
}

// This handles the bytes after the last full word or block, fewer than 8 (or 32) of them.
int64_t continuationBytesTail(const uint8_t* data, int64_t from, int64_t length) {
    int64_t n = 0;
    for (int64_t i = from; i < length; ++i) n += UTF8_CONTINUATION[data[i]];
    return n;
}

}  // namespace

// Every byte that is not a continuation byte counts as one character, including invalid lead
// bytes. A null pointer or a length ≤ 0 gives 0.
int64_t utf8CharCountBaseline(const uint8_t* data, int64_t length) {
    if (data == nullptr || length <= 0) return 0;
    int64_t continuation = 0;
    int64_t i = 0;
    for (; i + 8 <= length; i += 8) continuation += static_cast<int64_t>(continuationBytesInWord(loadWord(data + i)));
    continuation += continuationBytesTail(data, i, length);
    return length - continuation;
}

#if QPR_HAVE_X86
__attribute__((target("avx2"))) int64_t utf8CharCountAvx2(const uint8_t* data, int64_t length) {
    if (data == nullptr || length <= 0) return 0;
    // Read as signed, 80..BF is −128..−65, the only bytes below −64. The compare yields −1 there,
    // and subtracting that adds 1 to the lane.
    const __m256i threshold = _mm256_set1_epi8(-64);  // bytes 0x80..0xBF are below -64 as signed
    const __m256i zero = _mm256_setzero_si256();
    int64_t continuation = 0;
    int64_t i = 0;
    while (i + 32 <= length) {
        // Per-byte counters may take 255 steps before they are summed.
        __m256i counts = zero;
        int steps = 0;
        // A byte lane can hold up to 255, so each round covers at most 255 blocks (8160 bytes)
        // before the counters are summed and restarted.
        for (; steps < 255 && i + 32 <= length; ++steps, i += 32) {
            __m256i v;
            std::memcpy(&v, data + i, sizeof v);
            counts = _mm256_sub_epi8(counts, _mm256_cmpgt_epi8(threshold, v));
        }
        // Summing absolute differences against zero adds each group of eight lane counts into a
        // 64-bit value, and the four values are then added together.
        const __m256i sums = _mm256_sad_epu8(counts, zero);
        continuation += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                        _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
    }
    continuation += continuationBytesTail(data, i, length);
    return length - continuation;
}

bool avx2Available() {
    // This fills in the processor feature data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
// Without x86, the AVX2 entry forwards to the baseline and availability reports false, so the
// dispatcher always picks the baseline.
int64_t utf8CharCountAvx2(const uint8_t* data, int64_t length) { return utf8CharCountBaseline(data, length); }
bool avx2Available() { return false; }
#endif

namespace {

using CountFn = int64_t (*)(const uint8_t*, int64_t);
CountFn g_charCount = nullptr;  // chosen on first use; every later call reuses the choice

CountFn chooseCharCount() {
    // Relaxed atomics are enough because only the pointer is published. Two first callers may both
    // probe the processor, but they store the same choice.
    CountFn fn = __atomic_load_n(&g_charCount, __ATOMIC_RELAXED);
    if (fn == nullptr) {
        fn = avx2Available() ? utf8CharCountAvx2 : utf8CharCountBaseline;
        __atomic_store_n(&g_charCount, fn, __ATOMIC_RELAXED);
    }
    return fn;
}

}  // namespace

int64_t utf8CharCount(const uint8_t* data, int64_t length) { return chooseCharCount()(data, length); }

// The longest prefix that does not end inside a character, by the stepping rule (the first byte
// alone decides a character's length). A trailing run of continuation bytes belongs to the nearest
// first byte before it: when that byte's sequence is complete, or the run holds more bytes than it
// needs (the extra ones are stray one-byte characters), all n bytes are kept; when it is cut off,
// the prefix ends before it. Only the cut-off character is ever dropped.
int64_t utf8WholePrefix(const uint8_t* data, int64_t n) {
    if (data == nullptr || n <= 0) return 0;
    // If the last byte is ASCII, nothing can be cut off.
    if (data[n - 1] < 0x80) return n;
    int64_t p = n - 1;
    while (p > 0 && isUtf8Continuation(data[p])) --p;
    // Position 0 is still a continuation byte here, so the whole range is stray one-byte
    // characters.
    if (isUtf8Continuation(data[p])) return n;  // only stray continuation bytes: each is whole
    const int64_t sequence = utf8SeqLength(data[p]);
    // For 41 E3 81 (n 3), p is 1 and the sequence is 3; 1+3 > 3, so 1 is returned. For 41 C3 A9 80
    // (n 4), 1+2 ≤ 4, so 4 is returned and 80 stays as a stray character.
    return p + sequence > n ? p : n;
}

// With dstLen ≤ 0 nothing is written. Example: src 61 62 E2 82 AC with dstLen 4 limits the prefix
// to 61 62 E2 82, whose whole prefix is 2. Two bytes are copied, two blanks follow, and 2 is
// returned.
int64_t copyUtf8Padded(const uint8_t* src, int64_t srcLen, uint8_t* dst, int64_t dstLen) {
    if (dstLen <= 0) return 0;
    int64_t copied = 0;
    if (src != nullptr && srcLen > 0) {
        copied = utf8WholePrefix(src, dstLen < srcLen ? dstLen : srcLen);
        std::memmove(dst, src, static_cast<size_t>(copied));
    }
    std::memset(dst + copied, BLANK, static_cast<size_t>(dstLen - copied));
    return copied;
}

// This copy cuts at a byte count, so it can split a multi-byte character; copyUtf8Padded is the
// character-aware variant.
void copyPadded(const uint8_t* src, int64_t srcLen, uint8_t* dst, int64_t dstLen) {
    if (dstLen <= 0) return;
    int64_t n = 0;
    if (src != nullptr && srcLen > 0) {
        n = srcLen < dstLen ? srcLen : dstLen;
        std::memmove(dst, src, static_cast<size_t>(n));
    }
    std::memset(dst + n, BLANK, static_cast<size_t>(dstLen - n));
}

namespace {

void swapBytes(uint8_t* a, uint8_t* b) {
    const uint8_t t = *a;
    *a = *b;
    *b = t;
}

}  // namespace

void utf8ReverseInPlace(uint8_t* data, int64_t length) {
    if (data == nullptr || length < 2) return;
    bool sawHigh = false;
    // The whole byte range is reversed first, while noting any byte with bit 7 set. Pure ASCII
    // needs nothing more.
    for (int64_t i = 0, j = length - 1; i < j; ++i, --j) {
        sawHigh |= ((data[i] | data[j]) & 0x80) != 0;
        swapBytes(data + i, data + j);
    }
    // The middle byte of an odd length is never swapped, so it is checked on its own.
    if (length % 2 == 1) sawHigh |= (data[length / 2] & 0x80) != 0;
    if (!sawHigh) return;
    // Each sequence now stands with its first byte last: put its bytes back in order. Sequences
    // of 5 and 6 bytes (never valid UTF-8) only get their outer bytes exchanged.
    int64_t q = length - 1;
    // After the byte reversal, a lead byte stands above its continuation bytes. Scanning downward
    // therefore meets the lead first, and its continuation bytes sit just below it.
    while (q >= 0) {
        const uint8_t b = data[q];
        // ASCII and continuation bytes are passed over; only a byte 11xxxxxx starts a repair.
        if (b <= 0x7F || (b & 0x40) == 0) {
            --q;
            continue;
        }
        const int64_t sequence = utf8SeqLength(b);
        int64_t k = 1;
        while (k < sequence && q - k >= 0 && isUtf8Continuation(data[q - k])) ++k;
        swapBytes(data + q - (k - 1), data + q);
        // Swapping the outer pair reverses 2 or 3 bytes; 4 bytes also need the inner pair swapped.
        // Example: 61 A9 C3 becomes 61 C3 A9.
        if (k == 4) swapBytes(data + q - 2, data + q - 1);
        q -= k;
    }
}

// A negative result means value 1 sorts lower, and its magnitude is the 1-based position of the
// first difference.
double byteCompareBlankPadded(const CharValue* value1, const CharValue* value2) {
    const int64_t len1 = valueLength(value1);
    const int64_t len2 = valueLength(value2);
    const uint8_t* a = len1 > 0 ? value1->data : nullptr;
    const uint8_t* b = len2 > 0 ? value2->data : nullptr;
    const int64_t common = len1 < len2 ? len1 : len2;
    for (int64_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -static_cast<double>(i + 1) : static_cast<double>(i + 1);
    }
    if (len1 == len2) return 0;
    const bool firstLonger = len1 > len2;
    const uint8_t* tail = firstLonger ? a : b;
    const int64_t longer = firstLonger ? len1 : len2;
    // The shorter value counts as blank-padded. For "ab" against "ab\t", the tab at position 3 is
    // below the blank, so value 1 is the greater and +3 is returned.
    for (int64_t i = common; i < longer; ++i) {
        if (tail[i] == BLANK) continue;
        const double position = static_cast<double>(i + 1);
        const bool belowBlank = tail[i] < BLANK;
        // The padded value holds a blank here: a byte below the blank sorts lower than it.
        if (firstLonger) return belowBlank ? -position : position;
        return belowBlank ? position : -position;
    }
    return 0;
}

namespace {

// Set bytes get `marked` and all others the opposite, so a nonzero entry means "in the set" for
// marked 1 and "not in the set" for marked 0. The sets are matched byte by byte, never by
// character.
double firstByteMatching(const ArgBlock* args, uint8_t marked) {
    uint8_t table[256];
    std::memset(table, marked ? 0 : 1, sizeof table);
    for (int a = 1; a < args->argc; ++a) {
        const CharValue* v = charArg(args, a);
        const int64_t n = valueLength(v);
        for (int64_t i = 0; i < n && v->data != nullptr; ++i) table[v->data[i]] = marked;
    }
    const CharValue* source = charArg(args, 0);
    const int64_t n = valueLength(source);
    // An empty or absent source gives 0, whatever the set holds.
    if (n <= 0 || source->data == nullptr) return 0;
    for (int64_t i = 0; i < n; ++i) {
        if (table[source->data[i]]) return static_cast<double>(i + 1);
    }
    return 0;
}

}  // namespace

double firstByteInSet(const ArgBlock* args) { return firstByteMatching(args, 1); }
double firstByteNotInSet(const ArgBlock* args) { return firstByteMatching(args, 0); }

// ---- work buffers and cursors -----------------------------------------------------------------

uint32_t decodeValue(const uint8_t* data, int64_t length, CodeBuffer* codes, int64_t* count) {
    *count = 0;
    // Each character has at least one byte, so one code per byte always has room. At least one
    // slot is reserved even for an empty value.
    if (!codes->reserve(length > 0 ? length : 1)) return STATUS_NO_MEMORY;
    if (data != nullptr && length > 0) *count = host::decode(data, length, codes->data(), codes->capacity());
    // A negative count from host::decode is clamped, so the caller sees no codes.
    if (*count < 0) *count = 0;
    return STATUS_OK;
}

void openCursorOver(host::CharCursor* cursor, uint8_t* data, uint32_t length, uint32_t limit, uint32_t start) {
    // The whole cursor is zeroed first, so fields not set here start at 0 before host::cursorSet
    // positions it.
    std::memset(cursor, 0, sizeof *cursor);
    cursor->limit = limit;
    cursor->length = length;
    cursor->data = data;
    cursor->start = start;
    host::cursorSet(cursor, start);
}

void openCursor(host::CharCursor* cursor, const CharValue* value, uint32_t start) {
    const int64_t length = valueLength(value);
    const uint32_t len = length > 0 ? static_cast<uint32_t>(length) : 0;
    uint32_t limit = len;
    // Only a declared length ≥ 0 replaces the limit; −1 and other negatives keep the actual
    // length.
    if (value != nullptr && value->declaredLength != -1 && value->declaredLength >= 0) {
        limit = static_cast<uint32_t>(value->declaredLength);
    }
    openCursorOver(cursor, value != nullptr ? value->data : nullptr, len, limit, start);
}

// The cursor starts empty (length 0) over its own zeroed buffer, which is CHAR_MAX_BYTES plus two
// bytes.
void OneCharCursor::open() {
    std::memset(buffer, 0, sizeof buffer);
    std::memset(&cursor, 0, sizeof cursor);
    cursor.limit = host::CHAR_MAX_BYTES;
    cursor.length = 0;
    cursor.data = buffer;
}

// ---- hash tables ------------------------------------------------------------------------------

void CharSet::attach(uint32_t* storage, uint32_t slots) {
    keys = storage;
    size = slots;
    hasNul = false;
    if (slots > 0) std::memset(storage, 0, sizeof(uint32_t) * slots);
}

bool CharSet::insert(uint32_t key) {
    if (key == 0) {
        hasNul = true;
        return true;
    }
    if (size == 0) return false;
    // Probing starts at key mod size and walks upward, wrapping at most once. With size 7, keys 8
    // and 15 both start at slot 1, so 8 takes slot 1 and 15 takes slot 2.
    const uint32_t home = key % size;
    uint32_t slot = home;
    do {
        // A duplicate reports success without adding anything.
        if (keys[slot] == key) return true;
        if (keys[slot] == 0) {
            keys[slot] = key;
            return true;
        }
        slot = slot + 1 == size ? 0 : slot + 1;
    } while (slot != home);
    // Returning false means one full circle found no empty slot.
    return false;
}

bool CharSet::contains(uint32_t key) const {
    if (key == 0) return hasNul;
    if (size == 0) return false;
    const uint32_t home = key % size;
    uint32_t slot = home;
    do {
        if (keys[slot] == key) return true;
        // An empty slot ends the search, because insert would have placed the key there.
        if (keys[slot] == 0) return false;
        slot = slot + 1 == size ? 0 : slot + 1;
    } while (slot != home);
    return false;
}

void CharMap::attach(CharMapEntry* storage, uint32_t slots) {
    entries = storage;
    size = slots;
    hasNul = false;
    nulValue = nullptr;
    // nulValue is cleared as well, so lookup(0) is null until a NUL is inserted.
    if (slots > 0) std::memset(static_cast<void*>(storage), 0, sizeof(CharMapEntry) * slots);
}

bool CharMap::insert(uint32_t key, const void* value) {
    if (key == 0) {
        // Only the first value given for NUL is kept, matching the rule for other keys.
        if (!hasNul) nulValue = value;
        hasNul = true;
        return true;
    }
    if (size == 0) return false;
    const uint32_t home = key % size;
    uint32_t slot = home;
    do {
        // A repeated key keeps its first value and still reports success.
        if (entries[slot].key == key) return true;
        if (entries[slot].key == 0) {
            entries[slot].key = key;
            entries[slot].value = value;
            return true;
        }
        slot = slot + 1 == size ? 0 : slot + 1;
    } while (slot != home);
    return false;
}

// A null result means either that the key is absent or that it was stored with a null value.
const void* CharMap::lookup(uint32_t key) const {
    if (key == 0) return hasNul ? nulValue : nullptr;
    if (size == 0) return nullptr;
    const uint32_t home = key % size;
    uint32_t slot = home;
    do {
        if (entries[slot].key == key) return entries[slot].value;
        if (entries[slot].key == 0) return nullptr;
        slot = slot + 1 == size ? 0 : slot + 1;
    } while (slot != home);
    return nullptr;
}

}  // namespace mb
}  // namespace qpr
