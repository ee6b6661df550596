// COUNT: how many times a substring occurs in a character value, counting occurrences that do not
// overlap, from left to right; with I case-insensitively (both sides through the host's
// upper-case table), with T after dropping the trailing blanks of both. In a multi-byte session
// the Unicode string service takes the call when the value really holds multi-byte text.
//
// The search kernel is written once over the vector width and built twice (abi/cpu.h): memchr for
// the substring's first byte while it is rare, then the substring's first and last bytes at 16
// (baseline, SSE2) or 32 (AVX2) starting places at once, the middle compared only where both
// agree; the two-way search (strfn/kernels/two_way.h) takes over where candidates keep failing,
// and counts with I (through the case table), so every count is linear in the text.
#include <cstring>

#include "abi/cpu.h"
#include "abi/host.h"
#include "abi/nls.h"
#include "strfn/calls/args.h"
#include "strfn/kernels/bytes.h"
#include "strfn/kernels/count_core.h"
#include "strfn/kernels/two_way.h"
#include "strfn/service/scan_count.h"
#include "strfn/service/unicode_service.h"
#include "strfn/calls/modifiers.h"
#include "strfn/calls/slot_functions.h"

#if QPR_X86_64
#include <immintrin.h>
#endif

namespace qpr {
namespace count {
namespace {

// The bytes of text equal to one value (a loop each build's compiler vectorizes for its level).
__attribute__((always_inline)) inline int64_t countByte(const uint8_t* text, int64_t n, uint8_t value) {
    int64_t count = 0;
    for (int64_t i = 0; i < n; ++i) count += text[i] == value;
    return count;
}

// The scalar side of the search, shared by every build: a first stage that runs memchr for the
// substring's first byte while that byte is rare; then the candidates found by the vector compare
// of first and last bytes are checked here, and the tail the vectors do not reach is searched
// here. Candidates that keep failing late hand the rest to the two-way search, which stays linear
// for any substring. Needle of two bytes or more.
struct Occurrences {
    const uint8_t* text;
    int64_t n;
    const uint8_t* needle;
    int64_t m;
    int64_t next = 0;  // no occurrence may start before this (the end of the last one)
    int64_t count = 0;
    search::VerifyBudget budget{m};
    int64_t linearFrom = -1;  // ≥ 0: the filters gave up; the two-way search goes on from here

    bool middleMatches(int64_t p) const { return std::memcmp(text + p + 1, needle + 1, static_cast<size_t>(m - 2)) == 0; }

    // A candidate at p ≥ next whose first and last bytes agree: counted when the middle agrees
    // too, charged to the budget when it does not.
    bool check(int64_t p) {
        if (middleMatches(p)) {
            ++count;
            next = p + m;
            return true;
        }
        if (!budget.charge(p)) linearFrom = p;
        return false;
    }

    int64_t countLinear() {
        const search::TwoWay<search::Identity> twoWay(needle, m, search::Identity{});
        for (int64_t at = twoWay.find(text, n, linearFrom); at >= 0; at = twoWay.find(text, n, at + m)) ++count;
        return count;
    }

    // The first stage. True when it counted everything; false with *stop where the vector filter
    // takes over, once the first byte turns out common (more hits than one in 32 bytes).
    bool byFirstByte(int64_t* stop) {
        int64_t misses = 0;
        for (int64_t i = 0; i <= n - m;) {
            const void* hit = std::memchr(text + i, needle[0], static_cast<size_t>(n - m - i + 1));
            if (hit == nullptr) return true;
            const int64_t p = static_cast<const uint8_t*>(hit) - text;
            if (text[p + m - 1] == needle[m - 1] && check(p)) {
                i = p + m;
                continue;
            }
            if (linearFrom >= 0) {
                countLinear();
                return true;
            }
            i = p + 1;
            if (++misses > 8 + (i >> 5)) {
                *stop = i;
                return false;
            }
        }
        return true;
    }

    // Bit b of `bits`: the first and last bytes agree for the start i + b. Returns where the next
    // block of starts begins (n once the filters gave up).
    __attribute__((always_inline)) int64_t take(int64_t i, uint32_t bits, int64_t width) {
        while (bits != 0) {
            const int64_t p = i + __builtin_ctz(bits);
            bits &= bits - 1;
            if (p < next) continue;
            check(p);
            if (linearFrom >= 0) return n;
        }
        return i + width > next ? i + width : next;
    }

    int64_t finish(int64_t i) {
        if (linearFrom >= 0) return countLinear();
        const uint8_t first = needle[0], last = needle[m - 1];
        for (int64_t p = i > next ? i : next; p <= n - m;) {
            if (text[p] == first && text[p + m - 1] == last && check(p)) {
                p += m;
            } else if (linearFrom >= 0) {
                return countLinear();
            } else {
                ++p;
            }
        }
        return count;
    }
};

// The vector side of the search at one width: which of WIDTH starts have the needle's first and
// last bytes where they belong. Each width's operations carry its build's target, so the search
// below, inlined into that build, compiles them for it.
#if QPR_X86_64

// SSE2, which every x86-64 processor has.
struct BaselineStarts {
    static constexpr int64_t WIDTH = 16;
    __m128i first, last;

    BaselineStarts(uint8_t firstByte, uint8_t lastByte)
        : first(_mm_set1_epi8(static_cast<char>(firstByte))), last(_mm_set1_epi8(static_cast<char>(lastByte))) {}

    // Bit b: the first byte stands at place + b and the last byte `span` bytes further on.
    uint32_t at(const uint8_t* place, int64_t span) const {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(place));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(place + span));
        return static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    }
};

struct Avx2Starts {
    static constexpr int64_t WIDTH = 32;
    __m256i first, last;

    QPR_NEWER_TARGET Avx2Starts(uint8_t firstByte, uint8_t lastByte)
        : first(_mm256_set1_epi8(static_cast<char>(firstByte))), last(_mm256_set1_epi8(static_cast<char>(lastByte))) {}

    QPR_NEWER_TARGET uint32_t at(const uint8_t* place, int64_t span) const {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(place));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(place + span));
        return static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
    }
};

#else

// Elsewhere the baseline build looks at one start at a time.
struct BaselineStarts {
    static constexpr int64_t WIDTH = 1;
    uint8_t first, last;

    BaselineStarts(uint8_t firstByte, uint8_t lastByte) : first(firstByte), last(lastByte) {}

    uint32_t at(const uint8_t* place, int64_t span) const { return place[0] == first && place[span] == last; }
};

#endif

// The whole search at one width. Neither this template nor the AVX2 operations are always_inline:
// an AVX2 function cannot be inlined into one of the default target, so the compiler would refuse
// as it compiles the template on its own. Each build is flattened instead, which inlines the
// template and the width's operations into the build, where they compile for its target.
template <typename Starts>
int64_t countAtWidth(const uint8_t* text, int64_t n, const uint8_t* needle, int64_t m) {
    if (m < 1 || m > n) return 0;
    if (m == 1) return countByte(text, n, needle[0]);
    Occurrences o{text, n, needle, m};
    int64_t i = 0;
    if (o.byFirstByte(&i)) return o.count;
    const Starts starts(needle[0], needle[m - 1]);
    while (i + m - 1 + Starts::WIDTH <= n) i = o.take(i, starts.at(text + i, m - 1), Starts::WIDTH);
    return o.finish(i);
}

__attribute__((flatten)) int64_t countOccurrencesBaseline(const uint8_t* text, int64_t n, const uint8_t* needle,
                                                          int64_t m) {
    return countAtWidth<BaselineStarts>(text, n, needle, m);
}

#if QPR_X86_64
QPR_NEWER_TARGET __attribute__((flatten)) int64_t countOccurrencesAvx2(const uint8_t* text, int64_t n,
                                                                       const uint8_t* needle, int64_t m) {
    return countAtWidth<Avx2Starts>(text, n, needle, m);
}
#endif

}  // namespace

QPR_DISPATCH(countOccurrences);

int64_t countOccurrencesFolded(const uint8_t* text, int64_t n, const uint8_t* needle, int64_t m,
                               const uint8_t* fold) {
    if (m < 1 || m > n) return 0;
    const search::TwoWay<search::Folded> twoWay(needle, m, search::Folded{fold});
    int64_t count = 0;
    for (int64_t at = twoWay.find(text, n, 0); at >= 0; at = twoWay.find(text, n, at + m)) ++count;
    return count;
}

}  // namespace count

namespace fn {
namespace {

constexpr const char* FUNCTION_NAME = "COUNT";
constexpr char COUNT_MODIFIERS[] = "IOT";  // O is taken and changes nothing

// The three arguments are character values: a number in their place is rejected. A null value
// reads as empty text.
bool argumentsAreText(ArgBlock* args, uint32_t* status) {
    *status = STATUS_OK;
    if (args->argc < 2) {
        *status = STATUS_INVALID_ARGUMENT;
        return false;
    }
    const int checked = args->argc < 3 ? args->argc : 3;
    for (int i = 0; i < checked; ++i) {
        ArgEntry& e = args->arg(i);
        if (e.value != nullptr && !isCharacterArg(e)) *status = rejectArgument(e);
    }
    return *status == STATUS_OK;
}

}  // namespace

uint32_t COUNT(ArgBlock* args, double* out) {
    uint32_t status;
    if (!argumentsAreText(args, &status)) return status;
    if (sessionIsMultiByte()) {
        const void* table = mb::needsUnicodeService(args);
        if (table != nullptr) return mb::countThroughService(args, out, table);
    }

    // A third argument that is absent, null or empty gives no modifiers.
    ModifierFlags flags;
    readModifierBytes(charArg(args, 2), COUNT_MODIFIERS, FUNCTION_NAME, &flags);
    Text text = textArg(args, 0);
    Text sub = textArg(args, 1);
    if (flags.has(MOD_T)) {
        text.length = trimmedLength(text.data, text.length);
        sub.length = trimmedLength(sub.data, sub.length);
    }
    const int64_t found = flags.has(MOD_I)
                              ? count::countOccurrencesFolded(text.data, text.length, sub.data, sub.length,
                                                              host::upperTable())
                              : count::countOccurrences(text.data, text.length, sub.data, sub.length);
    *out = static_cast<double>(found);
    return STATUS_OK;
}

}  // namespace fn
}  // namespace qpr
