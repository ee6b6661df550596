// UTF-8 tables, counts, whole-character prefixes, reversal and blanks.
#include "strfn/mb/utf8.h"

#include <cstring>

#include "strfn/bytes.h"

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

bool utf8SequenceIsWhole(const uint8_t* p, int64_t n) {
    for (int64_t i = 1; i < n; ++i) {
        if (!isUtf8Continuation(p[i])) return false;
    }
    return true;
}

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

QPR_NEWER_TARGET int64_t utf8CharCountAvx2(const uint8_t* data, int64_t length) {
    if (data == nullptr || length <= 0) return 0;
    const __m256i threshold = _mm256_set1_epi8(-64);  // bytes 0x80..0xBF are below -64 as signed
    const __m256i zero = _mm256_setzero_si256();
    int64_t continuation = 0;
    int64_t i = 0;
    while (i + 32 <= length) {
        // Per-byte counters may take 255 steps before they are summed.
        __m256i counts = zero;
        int steps = 0;
        for (; steps < 255 && i + 32 <= length; ++steps, i += 32) {
            __m256i v;
            std::memcpy(&v, data + i, sizeof v);
            counts = _mm256_sub_epi8(counts, _mm256_cmpgt_epi8(threshold, v));
        }
        const __m256i sums = _mm256_sad_epu8(counts, zero);
        continuation += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                        _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
    }
    continuation += continuationBytesTail(data, i, length);
    return length - continuation;
}

}  // namespace

#endif

constexpr cpu::Build<Utf8CountFn> COUNT_BUILDS[] = QPR_BASELINE_AND_NEWER(utf8CharCountBaseline, utf8CharCountAvx2);
const cpu::BuildList<Utf8CountFn> UTF8_COUNT_BUILDS = cpu::buildList(COUNT_BUILDS);
const Utf8CountFn g_charCount = cpu::chooseBuild(UTF8_COUNT_BUILDS);  // chosen when the module loads

int64_t utf8CharCount(const uint8_t* data, int64_t length) { return g_charCount(data, length); }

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

void swapBytes(uint8_t* a, uint8_t* b) {
    const uint8_t t = *a;
    *a = *b;
    *b = t;
}

}  // namespace

void utf8ReverseInPlace(uint8_t* data, int64_t length) {
    if (data == nullptr || length < 2) return;
    bool sawHigh = false;
    for (int64_t i = 0, j = length - 1; i < j; ++i, --j) {
        sawHigh |= ((data[i] | data[j]) & 0x80) != 0;
        swapBytes(data + i, data + j);
    }
    if (length % 2 == 1) sawHigh |= (data[length / 2] & 0x80) != 0;
    if (!sawHigh) return;
    // Each sequence now stands with its first byte last: put its bytes back in order. Sequences
    // of 5 and 6 bytes (never valid UTF-8) only get their outer bytes exchanged.
    int64_t q = length - 1;
    while (q >= 0) {
        const uint8_t b = data[q];
        if (b <= 0x7F || (b & 0x40) == 0) {
            --q;
            continue;
        }
        const int64_t sequence = utf8SeqLength(b);
        int64_t k = 1;
        while (k < sequence && q - k >= 0 && isUtf8Continuation(data[q - k])) ++k;
        swapBytes(data + q - (k - 1), data + q);
        if (k == 4) swapBytes(data + q - 2, data + q - 1);
        q -= k;
    }
}

}  // namespace mb
}  // namespace qpr
