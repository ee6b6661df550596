// UTF-8 tables, counts, whole-character prefixes, reversal and blanks.
#include "strfn/kernels/utf8.h"

#include <cstring>
#include <utility>

#include "strfn/kernels/bytes.h"
#include "strfn/kernels/utf8_strict.h"
#include "strfn/kernels/utf8_windows.h"

#if QPR_X86_64
#include <immintrin.h>
#endif

namespace qpr {
namespace mb {

// ---- tables -----------------------------------------------------------------------------------

#define QPR_ROW16(v) v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v

const uint8_t UTF8_SEQ_LENGTH[256] = {
    QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1),  // 00..3F
    QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1),  // 40..7F
    QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1),  // 80..BF: stray continuation bytes
    QPR_ROW16(2), QPR_ROW16(2),                              // C0..DF
    QPR_ROW16(3),                                            // E0..EF
    4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6,          // F0..FF
};

const uint8_t UTF8_CONTINUATION[256] = {
    QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0),
    QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0),
    QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1),  // 80..BF
    QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0),
};

const uint8_t UTF8_VALID_FIRST[256] = {
    QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1),
    QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1), QPR_ROW16(1),  // 00..7F
    QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0), QPR_ROW16(0),  // 80..BF
    0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,          // C0..CF (C0, C1 overlong)
    QPR_ROW16(1), QPR_ROW16(1),                              // D0..EF
    1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,          // F0..F4 valid
};

#undef QPR_ROW16

#if QPR_X86_64
constexpr int64_t WINDOW_BYTES = 32;  // the newer builds' block

namespace {

// The newer build of a kernel over a whole value: values shorter than a window never touch the
// vector unit (see advanceShortOnBaseline), and longer ones go by Windows.
template <int64_t (*Baseline)(const uint8_t*, int64_t), int64_t (*Windows)(const uint8_t*, int64_t)>
int64_t shortOnBaseline(const uint8_t* data, int64_t length) {
    if (data == nullptr || length < WINDOW_BYTES) return Baseline(data, length);
    return Windows(data, length);
}

// The newer build of a walk of count characters: walks too short for one window never touch the
// vector unit, since its first 256-bit instruction after a pause costs more than the whole walk.
template <Utf8AdvanceFn Baseline, Utf8AdvanceFn Windows>
int64_t advanceShortOnBaseline(const uint8_t* data, int64_t length, int64_t from, int64_t count, int64_t* end) {
    if (from < 0) from = 0;
    if (data == nullptr || count < WINDOW_BYTES || length - from < WINDOW_BYTES) {
        return Baseline(data, length, from, count, end);
    }
    return Windows(data, length, from, count, end);
}

}  // namespace
#endif

// ---- well-formed text ------------------------------------------------------------------------

int64_t utf8WellFormedPrefixBaseline(const uint8_t* data, int64_t length) {
    if (data == nullptr || length <= 0) return 0;
    int64_t i = 0;
    while (i < length) {
        if (i + 8 <= length && (loadWord(data + i) & 0x8080808080808080ull) == 0) {
            i += 8;
            continue;
        }
        const int n = utf8WellFormedAt(data, length, i, nullptr);
        if (n == 0) return i;
        i += n;
    }
    return length;
}

#if QPR_X86_64

namespace {

// A character boundary at or before i, in data that is well-formed before i but for a sequence
// that may run over i: where that sequence starts, else i.
int64_t boundaryAtOrBefore(const uint8_t* data, int64_t i) {
    for (int64_t q = i - 1; q >= 0 && q >= i - 4; --q) {
        if (!isUtf8Continuation(data[q])) return q + utf8SeqLength(data[q]) <= i ? i : q;
    }
    return i;
}

// The faults the lookup test tells apart, one bit each; a byte pair (the byte before and this one)
// is faulty when the three tables, looked up by the high and low half of the first byte and the
// high half of the second, share a bit. Sequences of three and four bytes are checked by whether
// the byte two or three back demands a continuation byte here.
constexpr uint8_t TOO_SHORT = 1 << 0;   // a lead byte not followed by a continuation byte
constexpr uint8_t TOO_LONG = 1 << 1;    // a continuation byte after an ASCII byte
constexpr uint8_t OVERLONG_3 = 1 << 2;  // E0 80..9F
constexpr uint8_t TOO_LARGE = 1 << 3;   // F4 90..BF, F5..FF
constexpr uint8_t SURROGATE = 1 << 4;   // ED A0..BF
constexpr uint8_t OVERLONG_2 = 1 << 5;  // C0, C1
constexpr uint8_t TOO_LARGE_1000 = 1 << 6;
constexpr uint8_t OVERLONG_4 = 1 << 6;  // F0 80..8F
constexpr uint8_t TWO_CONTS = 1 << 7;   // two continuation bytes: fine only inside a longer sequence
constexpr uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

// The three tables, each indexed by a half byte.
constexpr uint8_t BYTE1_HIGH[16] = {
    TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,  // 0x00..0x7F
    TWO_CONTS, TWO_CONTS, TWO_CONTS, TWO_CONTS,                                      // 0x80..0xBF
    TOO_SHORT | OVERLONG_2,                                                          // 0xC0..0xCF
    TOO_SHORT,                                                                       // 0xD0..0xDF
    TOO_SHORT | OVERLONG_3 | SURROGATE,                                              // 0xE0..0xEF
    TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4,                             // 0xF0..0xFF
};
constexpr uint8_t BYTE1_LOW[16] = {
    CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4,       // x0
    CARRY | OVERLONG_2,                                 // x1
    CARRY,                                              // x2
    CARRY,                                              // x3
    CARRY | TOO_LARGE,                                  // x4
    CARRY | TOO_LARGE | TOO_LARGE_1000,                 // x5
    CARRY | TOO_LARGE | TOO_LARGE_1000,                 // x6
    CARRY | TOO_LARGE | TOO_LARGE_1000,                 // x7
    CARRY | TOO_LARGE | TOO_LARGE_1000,                 // x8
    CARRY | TOO_LARGE | TOO_LARGE_1000,                 // x9
    CARRY | TOO_LARGE | TOO_LARGE_1000,                 // xA
    CARRY | TOO_LARGE | TOO_LARGE_1000,                 // xB
    CARRY | TOO_LARGE | TOO_LARGE_1000,                 // xC
    CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE,     // xD
    CARRY | TOO_LARGE | TOO_LARGE_1000,                 // xE
    CARRY | TOO_LARGE | TOO_LARGE_1000,                 // xF
};
constexpr uint8_t BYTE2_HIGH[16] = {
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,  // 0x00..0x7F
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,            // 0x80..0x8F
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE,                              // 0x90..0x9F
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,                               // 0xA0..0xAF
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,                               // 0xB0..0xBF
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,                                              // 0xC0..0xFF
};

QPR_NEWER_TARGET inline __m256i halfByteTable(const uint8_t (&table)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

QPR_NEWER_TARGET inline __m256i byteBefore(__m256i in, __m256i prev, int n) {
    const __m256i joined = _mm256_permute2x128_si256(prev, in, 0x21);
    switch (n) {
        case 1: return _mm256_alignr_epi8(in, joined, 15);
        case 2: return _mm256_alignr_epi8(in, joined, 14);
        default: return _mm256_alignr_epi8(in, joined, 13);
    }
}

QPR_NEWER_TARGET __attribute__((noinline)) int64_t wellFormedPrefixByBlocks(const uint8_t* data, int64_t length) {
    const __m256i byte1High = halfByteTable(BYTE1_HIGH);
    const __m256i byte1Low = halfByteTable(BYTE1_LOW);
    const __m256i byte2High = halfByteTable(BYTE2_HIGH);
    const __m256i lowHalf = _mm256_set1_epi8(0x0F);
    const __m256i thirdByteMark = _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80));
    const __m256i fourthByteMark = _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80));
    const __m256i topBit = _mm256_set1_epi8(static_cast<char>(0x80));
    __m256i prev = _mm256_setzero_si256();
    int64_t i = 0;
    for (; i + 32 <= length; i += 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i prev1 = byteBefore(in, prev, 1);
        const __m256i high1 = _mm256_shuffle_epi8(byte1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), lowHalf));
        const __m256i low1 = _mm256_shuffle_epi8(byte1Low, _mm256_and_si256(prev1, lowHalf));
        const __m256i high2 = _mm256_shuffle_epi8(byte2High, _mm256_and_si256(_mm256_srli_epi16(in, 4), lowHalf));
        const __m256i pairFaults = _mm256_and_si256(_mm256_and_si256(high1, low1), high2);
        // A byte two back of E0 or above, or three back of F0 or above, wants a continuation here:
        // there TWO_CONTS is no fault, and its absence is one.
        const __m256i third = _mm256_subs_epu8(byteBefore(in, prev, 2), thirdByteMark);
        const __m256i fourth = _mm256_subs_epu8(byteBefore(in, prev, 3), fourthByteMark);
        const __m256i wanted = _mm256_and_si256(_mm256_or_si256(third, fourth), topBit);
        const __m256i faults = _mm256_xor_si256(wanted, pairFaults);
        if (!_mm256_testz_si256(faults, faults)) break;
        prev = in;
    }
    // The rest (and the block with the first fault, if any) byte by byte, from a boundary.
    const int64_t from = boundaryAtOrBefore(data, i);
    return from + utf8WellFormedPrefixBaseline(data + from, length - from);
}

constexpr Utf8WellFormedPrefixFn utf8WellFormedPrefixAvx2 =
    shortOnBaseline<utf8WellFormedPrefixBaseline, wellFormedPrefixByBlocks>;

}  // namespace

#endif

QPR_DISPATCH(utf8WellFormedPrefix);

// ---- blanks -----------------------------------------------------------------------------------

namespace {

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

int utf8BlankLengthAt(const uint8_t* data, int64_t length, int64_t pos) {
    const uint8_t b = data[pos];
    if (b == BLANK || (b >= 0x09 && b <= 0x0D)) return 1;
    const int64_t left = length - pos;
    if (b == 0xE2 && left >= 3 && data[pos + 1] == 0x80 && data[pos + 2] >= 0x80 && data[pos + 2] <= 0x8A) return 3;
    for (const Utf8Blank& w : UTF8_WIDE_BLANKS) {
        if (w.length <= left && std::memcmp(data + pos, w.bytes, w.length) == 0) return w.length;
    }
    return 0;
}

int utf8BlankLengthBefore(const uint8_t* data, int64_t end) {
    if (data == nullptr || end <= 0) return 0;
    const uint8_t b = data[end - 1];
    if (b == BLANK || (b >= 0x09 && b <= 0x0D)) return 1;
    if (end >= 3 && data[end - 3] == 0xE2 && data[end - 2] == 0x80 && b >= 0x80 && b <= 0x8A) return 3;
    for (const Utf8Blank& w : UTF8_WIDE_BLANKS) {
        if (w.length <= end && std::memcmp(data + end - w.length, w.bytes, w.length) == 0) return w.length;
    }
    return 0;
}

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

// ---- sequences and counts ---------------------------------------------------------------------

namespace {

constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;
constexpr uint64_t BYTE_ONES = 0x0101010101010101ull;

// Continuation bytes of one word: a byte 10xxxxxx has bit 7 set and bit 6 clear.
inline uint64_t continuationBytesInWord(uint64_t w) {
    const uint64_t marks = ((w & HIGH_BITS) >> 7) & ~(w >> 6);
    return ((marks & BYTE_ONES) * BYTE_ONES) >> 56;
}

int64_t continuationBytesTail(const uint8_t* data, int64_t from, int64_t length) {
    int64_t n = 0;
    for (int64_t i = from; i < length; ++i) n += UTF8_CONTINUATION[data[i]];
    return n;
}

}  // namespace

int64_t utf8CharCountBaseline(const uint8_t* data, int64_t length) {
    if (data == nullptr || length <= 0) return 0;
    int64_t continuation = 0;
    int64_t i = 0;
    for (; i + 8 <= length; i += 8) continuation += static_cast<int64_t>(continuationBytesInWord(loadWord(data + i)));
    continuation += continuationBytesTail(data, i, length);
    return length - continuation;
}

#if QPR_X86_64

namespace {

// Counts the bytes of data's whole windows that Marks sets to all ones, and sets *next to where
// the windows end.
template <typename Marks>
QPR_NEWER_TARGET inline int64_t countMarkedInWindows(const uint8_t* data, int64_t length, int64_t* next, Marks marks) {
    const __m256i zero = _mm256_setzero_si256();
    int64_t marked = 0;
    int64_t i = 0;
    while (i + 32 <= length) {
        // Per-byte counters may take 255 steps before they are summed.
        __m256i counts = zero;
        int steps = 0;
        for (; steps < 255 && i + 32 <= length; ++steps, i += 32) {
            __m256i v;
            std::memcpy(&v, data + i, sizeof v);
            counts = _mm256_sub_epi8(counts, marks(v));
        }
        const __m256i sums = _mm256_sad_epu8(counts, zero);
        marked += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) + _mm256_extract_epi64(sums, 2) +
                  _mm256_extract_epi64(sums, 3);
    }
    *next = i;
    return marked;
}

struct ContinuationMarks {
    // Bytes 0x80..0xBF are below -64 as signed.
    QPR_NEWER_TARGET __m256i operator()(__m256i v) const { return _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v); }
};

QPR_NEWER_TARGET __attribute__((noinline)) int64_t charCountByWindows(const uint8_t* data, int64_t length) {
    int64_t i = 0;
    const int64_t continuation = countMarkedInWindows(data, length, &i, ContinuationMarks{});
    return length - continuation - continuationBytesTail(data, i, length);
}

constexpr Utf8CharCountFn utf8CharCountAvx2 = shortOnBaseline<utf8CharCountBaseline, charCountByWindows>;

}  // namespace

#endif

QPR_DISPATCH(utf8CharCount);

namespace {

int64_t utf8LeadBytesBaseline(const uint8_t* data, int64_t length) {
    if (data == nullptr || length <= 0) return 0;
    int64_t leads = 0;
    int64_t i = 0;
    for (; i + 8 <= length; i += 8) {
        // Bit 7 and bit 6 both set: shift bit 6 up under bit 7 and keep the bytes where both are.
        const uint64_t w = loadWord(data + i);
        const uint64_t marks = w & (w << 1) & HIGH_BITS;
        leads += static_cast<int64_t>(((marks >> 7) * BYTE_ONES) >> 56);
    }
    for (; i < length; ++i) leads += data[i] >= 0xC0;
    return leads;
}

#if QPR_X86_64

struct LeadMarks {
    // Bytes 0xC0..0xFF are -64..-1 as signed.
    QPR_NEWER_TARGET __m256i operator()(__m256i v) const {
        return _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(-65)), _mm256_cmpgt_epi8(_mm256_setzero_si256(), v));
    }
};

QPR_NEWER_TARGET __attribute__((noinline)) int64_t leadBytesByWindows(const uint8_t* data, int64_t length) {
    int64_t i = 0;
    const int64_t leads = countMarkedInWindows(data, length, &i, LeadMarks{});
    return leads + utf8LeadBytesBaseline(data + i, length - i);
}

constexpr Utf8LeadBytesFn utf8LeadBytesAvx2 = shortOnBaseline<utf8LeadBytesBaseline, leadBytesByWindows>;

#endif

}  // namespace

QPR_DISPATCH(utf8LeadBytes);

// ---- stepping ---------------------------------------------------------------------------------

namespace {

int64_t utf8StepToBaseline(const uint8_t* data, int64_t* place, int64_t to) {
    int64_t p = *place, steps = 0;
    while (p < to) {
        // Eight ASCII bytes are eight characters.
        if (p + 8 <= to && (loadWord(data + p) & HIGH_BITS) == 0) {
            p += 8;
            steps += 8;
            continue;
        }
        p += utf8SeqLength(data[p]);
        ++steps;
    }
    *place = p;
    return steps;
}

#if QPR_X86_64

// Whole windows at once where they hold only whole sequences (their characters are their bytes
// that are no continuation bytes), character steps over what breaks that form.
QPR_NEWER_TARGET int64_t utf8StepToAvx2(const uint8_t* data, int64_t* place, int64_t to) {
    int64_t p = *place, steps = 0;
    while (p + 32 <= to) {
        const Utf8Window w = readUtf8Window(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p)));
        const int resume = resumeOffset(data + p, w);
        steps += __builtin_popcount(~w.continuation & bitsBelow(resume));
        const int64_t windowStart = p;
        p += resume;
        if (w.broken == 0) continue;
        const int64_t past = windowStart + __builtin_ctz(w.broken);
        while (p <= past && p < to) {
            p += utf8SeqLength(data[p]);
            ++steps;
        }
    }
    int64_t rest = p;
    steps += utf8StepToBaseline(data, &rest, to);
    *place = rest;
    return steps;
}

#endif

}  // namespace

QPR_DISPATCH(utf8StepTo);

// ---- walking ----------------------------------------------------------------------------------

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool WORDS_IN_MEMORY_ORDER = true;  // byte k of the data is bits 8k..8k+7 of a loaded word
#else
constexpr bool WORDS_IN_MEMORY_ORDER = false;
#endif

// One word of a walk that passes whole words: the walk stood at a character's start when it
// began on the first word, and `carry` marks the bytes at the front of this word that a sequence
// of the word before claims. Bit 7 of each byte carries the tests: `cont` marks continuation
// bytes (10xxxxxx), leadN the bytes that start a sequence of N or more bytes; the word reads
// simply when its continuation bytes are exactly the bytes the sequences claim. The walk then
// lands on exactly its other bytes, `firsts`, and `spill` marks what the word's sequences claim
// of the next word.
struct WordMarks {
    bool simple;
    uint64_t firsts;
    uint64_t spill;
};

inline WordMarks readWord(uint64_t w, uint64_t carry) {
    const uint64_t top = w & HIGH_BITS;
    const uint64_t cont = top & ~((w << 1) & HIGH_BITS);
    const uint64_t lead2 = top & (w << 1);
    const uint64_t lead3 = lead2 & (w << 2);
    const uint64_t lead4 = lead3 & (w << 3);
    const uint64_t lead5 = lead4 & (w << 4);
    const uint64_t lead6 = lead5 & (w << 5);
    const uint64_t claimed = carry | (lead2 << 8) | (lead3 << 16) | (lead4 << 24) | (lead5 << 32) | (lead6 << 40);
    const uint64_t spill = (lead2 >> 56) | (lead3 >> 48) | (lead4 >> 40) | (lead5 >> 32) | (lead6 >> 24);
    return {cont == claimed, ~cont & HIGH_BITS, spill};
}

// Walks whole words from pos while they read simply and hold no more than count - *walked
// characters; returns where the walk stands, at a character's start or (for a cut-off final
// character) past the end.
// Bytes of a word whose bit 7 is set in `marks` (no other bit set): a multiply sums them, where a
// population count would be a library call in the baseline build.
inline int64_t markedBytes(uint64_t marks) { return static_cast<int64_t>(((marks >> 7) * BYTE_ONES) >> 56); }

int64_t advanceByWords(const uint8_t* data, int64_t length, int64_t pos, int64_t count, int64_t* walked) {
    uint64_t carry = 0;
    uint64_t lastFirsts = 0;  // the first bytes of the last word passed
    // Two words at a time while both read simply and the count allows, then one at a time.
    while (length - pos >= 16) {
        const WordMarks a = readWord(loadWord(data + pos), carry);
        const WordMarks b = readWord(loadWord(data + pos + 8), a.spill);
        if (!(a.simple & b.simple)) break;
        const int64_t chars = markedBytes(a.firsts) + markedBytes(b.firsts);
        if (*walked + chars > count) break;
        *walked += chars;
        lastFirsts = b.firsts;
        carry = b.spill;
        pos += 16;
    }
    while (length - pos >= 8) {
        const WordMarks m = readWord(loadWord(data + pos), carry);
        if (!m.simple) break;
        // A simple word starts at least one character (no sequence claims more than 5 bytes).
        const int64_t chars = markedBytes(m.firsts);
        if (*walked + chars > count) break;
        *walked += chars;
        lastFirsts = m.firsts;
        carry = m.spill;
        pos += 8;
    }
    if (carry == 0) return pos;
    // The last character counted runs on past the words passed: the walk stands at its end.
    const int64_t lastFirst = pos - 8 + ((63 - __builtin_clzll(lastFirsts)) >> 3);
    return lastFirst + utf8SeqLength(data[lastFirst]);
}

constexpr int64_t WORD_WALK_FROM = 16;

int64_t utf8AdvanceBaseline(const uint8_t* data, int64_t length, int64_t from, int64_t count, int64_t* end) {
    int64_t pos = from < 0 ? 0 : from;
    int64_t walked = 0;
    if (data == nullptr) length = 0;
    while (walked < count && pos < length) {
        // Words pay only while the count and the bytes left can take two of them (a word holds
        // up to eight characters); short walks and the last few characters go one at a time.
        if (WORDS_IN_MEMORY_ORDER && count - walked >= WORD_WALK_FROM && length - pos >= WORD_WALK_FROM) {
            pos = advanceByWords(data, length, pos, count, &walked);
            if (walked >= count || pos >= length) break;
        }
        // A word that does not read simply, or the last few bytes: one character at a time.
        pos += utf8SeqLength(data[pos]);
        ++walked;
    }
    *end = pos < length ? pos : length;
    return walked;
}

#if QPR_X86_64

// Whole windows while the count can take one (a window holds at most 32 characters), character
// steps over what breaks a window's form, and the baseline for the rest.
QPR_NEWER_TARGET __attribute__((noinline)) int64_t advanceByWindows(const uint8_t* data, int64_t length,
                                                                     int64_t from, int64_t count, int64_t* end) {
    int64_t pos = from;
    int64_t walked = 0;
    while (count - walked >= 32 && pos + 32 <= length) {
        const Utf8Window w = readUtf8Window(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos)));
        const int resume = resumeOffset(data + pos, w);
        walked += __builtin_popcount(~w.continuation & bitsBelow(resume));
        const int64_t windowStart = pos;
        pos += resume;
        if (w.broken == 0) continue;
        const int64_t past = windowStart + __builtin_ctz(w.broken);
        while (pos <= past && pos < length && walked < count) {
            pos += utf8SeqLength(data[pos]);
            ++walked;
        }
    }
    int64_t rest = pos < length ? pos : length;
    if (walked < count && pos < length) walked += utf8AdvanceBaseline(data, length, pos, count - walked, &rest);
    *end = rest;
    return walked;
}

constexpr Utf8AdvanceFn utf8AdvanceAvx2 = advanceShortOnBaseline<utf8AdvanceBaseline, advanceByWindows>;

#endif

// Well-formed text a word at a time, at a fixed stride: a word's characters start at its bytes
// that are no continuation bytes, so the word where the walk ends is found by counting them and
// the place inside it by dropping starts one by one. No step waits on the byte before it.
int64_t utf8AdvanceWellFormedBaseline(const uint8_t* data, int64_t length, int64_t from, int64_t count, int64_t* end) {
    if (!WORDS_IN_MEMORY_ORDER || data == nullptr) return utf8AdvanceBaseline(data, length, from, count, end);
    int64_t pos = from < 0 ? 0 : from;
    const int64_t first = pos;
    int64_t walked = 0;  // characters starting in [first, pos)
    if (count <= 0) {
        *end = pos < length ? pos : length;
        return 0;
    }
    for (; pos + 8 <= length; pos += 8) {
        const uint64_t w = loadWord(data + pos);
        const uint64_t continuation = w & HIGH_BITS & ~((w << 1) & HIGH_BITS);
        uint64_t starts = ~continuation & HIGH_BITS;
        const int64_t k = markedBytes(starts);
        if (walked + k <= count) {
            walked += k;
            continue;
        }
        for (int64_t skip = count - walked; skip > 0; --skip) starts &= starts - 1;
        *end = pos + (__builtin_ctzll(starts) >> 3);
        return count;
    }
    // The rest from the character that holds byte pos (counted already when it started before).
    if (pos < length && pos > first && isUtf8Continuation(data[pos])) {
        while (pos > first && isUtf8Continuation(data[pos])) --pos;
        --walked;
    }
    while (walked < count && pos < length) {
        pos += utf8SeqLength(data[pos]);
        ++walked;
    }
    *end = pos < length ? pos : length;
    return walked;
}

#if QPR_X86_64

// Blocks of 32 bytes at a fixed stride: the characters starting in a block are its bytes that are
// no continuation bytes, so the block where the walk ends is found by counting, and the place
// inside it by dropping starts one by one.
QPR_NEWER_TARGET __attribute__((noinline)) int64_t advanceWellFormedByBlocks(const uint8_t* data, int64_t length,
                                                                             int64_t from, int64_t count,
                                                                             int64_t* end) {
    const __m256i threshold = _mm256_set1_epi8(-64);  // bytes 0x80..0xBF are below -64 as signed
    int64_t pos = from;
    int64_t walked = 0;  // characters starting in [from, pos)
    for (; pos + WINDOW_BYTES <= length; pos += WINDOW_BYTES) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos));
        uint32_t starts = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(threshold, v)));
        const int k = __builtin_popcount(starts);
        if (walked + k <= count) {
            walked += k;
            continue;
        }
        // The walk ends at the start after the last one walked: start number count - walked here.
        for (int64_t skip = count - walked; skip > 0; --skip) starts &= starts - 1;
        *end = pos + __builtin_ctz(starts);
        return count;
    }
    // The rest from the character that holds byte pos (counted already when it started before).
    if (pos < length && isUtf8Continuation(data[pos])) {
        while (pos > from && isUtf8Continuation(data[pos])) --pos;
        --walked;
    }
    int64_t rest = pos < length ? pos : length;
    if (walked < count && pos < length) {
        walked += utf8AdvanceWellFormedBaseline(data, length, pos, count - walked, &rest);
    }
    *end = rest;
    return walked;
}

constexpr Utf8AdvanceFn utf8AdvanceWellFormedAvx2 =
    advanceShortOnBaseline<utf8AdvanceWellFormedBaseline, advanceWellFormedByBlocks>;

#endif

}  // namespace

QPR_DISPATCH(utf8Advance);
QPR_DISPATCH(utf8AdvanceWellFormed);

// The longest prefix that does not end inside a character, by the stepping rule (the first byte
// alone decides a character's length). A trailing run of continuation bytes belongs to the nearest
// first byte before it: when that byte's sequence is complete, or the run holds more bytes than it
// needs (the extra ones are stray one-byte characters), all n bytes are kept; when it is cut off,
// the prefix ends before it. Only the cut-off character is ever dropped.
int64_t utf8WholePrefix(const uint8_t* data, int64_t n) {
    if (data == nullptr || n <= 0) return 0;
    if (data[n - 1] < 0x80) return n;
    int64_t p = n - 1;
    while (p > 0 && isUtf8Continuation(data[p])) --p;
    if (isUtf8Continuation(data[p])) return n;  // only stray continuation bytes: each is whole
    const int64_t sequence = utf8SeqLength(data[p]);
    return p + sequence > n ? p : n;
}

int64_t copyUtf8Padded(const uint8_t* src, int64_t srcLen, uint8_t* dst, int64_t dstLen) {
    if (dstLen <= 0) return 0;
    int64_t copied = 0;
    if (src != nullptr && srcLen > 0) {
        copied = utf8WholePrefix(src, dstLen < srcLen ? dstLen : srcLen);
        std::memmove(dst, src, static_cast<size_t>(copied));
    }
    fillBlanks(dst + copied, dstLen - copied);
    return copied;
}

namespace {

// How many bytes the first byte data[i] (C0..FF) takes back: itself and the continuation bytes
// right after it, at most as many as its length claims, never past the end of the value.
int64_t claimedBytesAt(const uint8_t* data, int64_t length, int64_t i) {
    const int64_t sequence = utf8SeqLength(data[i]);
    int64_t k = 1;
    while (k < sequence && i + k < length && isUtf8Continuation(data[i + k])) ++k;
    return k;
}

}  // namespace

// All bytes are reversed first; then each sequence, standing with its first byte last, gets its
// bytes back in order. Sequences of 5 and 6 bytes (never valid UTF-8) only get their outer bytes
// exchanged.
void utf8ReverseInPlace(uint8_t* data, int64_t length) {
    if (data == nullptr || length < 2) return;
    reverseInPlace(data, length);
    if (!hasNonAscii(data, length)) return;
    int64_t q = length - 1;
    while (q >= 0) {
        const uint8_t b = data[q];
        if (b < 0xC0) {
            --q;
            continue;
        }
        const int64_t sequence = utf8SeqLength(b);
        int64_t k = 1;
        while (k < sequence && q - k >= 0 && isUtf8Continuation(data[q - k])) ++k;
        std::swap(data[q - k + 1], data[q]);
        if (k == 4) std::swap(data[q - 2], data[q - 1]);
        q -= k;
    }
}

namespace {

constexpr int64_t BLOCK = 64;

// Bit i set when data[i] (i < n ≤ 64) is a first byte of a multi-byte sequence (C0..FF).
uint64_t firstBytesOf(const uint8_t* data, int64_t n) {
    uint64_t mask = 0;
    int64_t i = 0;
#if QPR_X86_64
    // A byte is C0..FF when its top bit and (shifted up one place) its next bit are both set.
    for (; i + 16 <= n; i += 16) {
        __m128i v;
        std::memcpy(&v, data + i, sizeof v);
        const uint32_t top = static_cast<uint32_t>(_mm_movemask_epi8(v));
        const uint32_t next = static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 1)));
        mask |= static_cast<uint64_t>(top & next) << i;
    }
#endif
    for (; i < n; ++i) mask |= static_cast<uint64_t>(data[i] >= 0xC0) << i;
    return mask;
}

uint32_t load32(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The sequence src[i .. i + k) put back in order at dst[at .. at + k), one byte at a time (at the
// value's end, and for the sequences of 5 and 6 bytes, which only get their outer bytes back).
void placeSequence(const uint8_t* src, int64_t i, int64_t k, uint8_t* dst, int64_t at) {
    if (k > 4) {
        dst[at] = src[i];
        dst[at + k - 1] = src[i + k - 1];
        return;
    }
    for (int64_t m = 0; m < k; ++m) dst[at + m] = src[i + m];
}

}  // namespace

// dst first gets every byte in reverse order. A sequence src[i .. i + k) then lands reversed at
// dst[n − i − k .. n − i); one 4-byte store at dst[n − i − 4] puts it back: its last k bytes are
// the sequence in order, its first 4 − k the reversed bytes src[i + 3] … src[i + k] that stand
// there anyway. The stores read only src, and each lands below the one of the sequence before
// it, so they go in source order without waiting on one another.
void utf8ReverseCopy(const uint8_t* src, int64_t n, uint8_t* dst) {
    if (src == nullptr || dst == nullptr || n <= 0) return;
    reverseCopy(src, n, dst, n);
    for (int64_t block = 0; block < n; block += BLOCK) {
        uint64_t firsts = firstBytesOf(src + block, n - block < BLOCK ? n - block : BLOCK);
        while (firsts != 0) {
            const int64_t i = block + __builtin_ctzll(firsts);
            firsts &= firsts - 1;
            const uint8_t first = src[i];
            if (i + 4 > n || first >= 0xF8) {
                const int64_t k = claimedBytesAt(src, n, i);
                placeSequence(src, i, k, dst, n - i - k);
                continue;
            }
            const uint32_t w = load32(src + i);
            const int c1 = UTF8_CONTINUATION[(w >> 8) & 0xFF];
            const int c2 = c1 & UTF8_CONTINUATION[(w >> 16) & 0xFF];
            const int c3 = c2 & UTF8_CONTINUATION[w >> 24];
            const int run = c1 + c2 + c3;
            const int claims = utf8SeqLength(first) - 1;
            const int k = 1 + (run < claims ? run : claims);
            const int shift = 8 * (4 - k);
            const uint32_t keep = static_cast<uint32_t>((uint64_t(1) << shift) - 1);
            const uint32_t value = (__builtin_bswap32(w) & keep) | static_cast<uint32_t>(uint64_t(w) << shift);
            std::memcpy(dst + n - i - 4, &value, sizeof value);
        }
    }
}

}  // namespace mb
}  // namespace qpr
