// The shared conversions from raw draws to uniform deviates, fed with scripted draws so every
// range end is reached exactly; the MurmurHash3 pieces against the published vectors; and the one
// double→integer rule at its range ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "abi/callframe.h"
#include "rng/convert.h"
#include "rng/murmur3.h"
#include "abi/integer_wrap.h"
#include "rng/seed_sources.h"
#include "tests/unit/known_answers.h"

namespace {

using namespace qpr::rng;
using qpr::wrapToI32;
using qpr::wrapToU32;
using qpr::wrapToU64;

// A draw source that replays a script, then repeats its last value.
struct Script {
    // Draws are returned in order, and once the script is used up the last value repeats.
    std::vector<uint64_t> values;
    // Index of the next draw. It keeps counting past the end, so it also tells how many draws a
    // conversion took.
    size_t next = 0;
    uint64_t take() {
        uint64_t v = values[next < values.size() ? next : values.size() - 1];
        ++next;
        return v;
    }
};
// Adapters that give a conversion its raw draws through the void pointer. The 32-bit one keeps
// only the low 32 bits of each scripted value.
uint32_t scripted32(void* s) { return static_cast<uint32_t>(static_cast<Script*>(s)->take()); }
uint64_t scripted64(void* s) { return static_cast<Script*>(s)->take(); }

// Runs one conversion on a fresh script and optionally reports through used how many draws it
// took.
template <typename Fn>
double once(Fn fn, std::vector<uint64_t> values, size_t* used = nullptr) {
    Script s{std::move(values)};
    double d = fn(&s);
    if (used) *used = s.next;
    return d;
}

// The largest 64-bit draw.
constexpr uint64_t kAllOnes = ~0ull;

// The extreme draws give the range ends exactly. OpenMid gives 0 → 2^-33 and 2^32−1 → 1−2^-33.
// OpenClosed runs from 2^-32 up to 1.0, and ClosedOpen from 0.0 up to 1−2^-32. Closed reaches both
// 0.0 and 1.0, with 1 → 2^-31. Open gives 1 → 2^-32.
TEST(Conversions32, RangeEnds) {
    struct Case {
        double (*fn)(void*);
        uint64_t draw;
        double expected;
    };
    const Case cases[] = {
        {uniform32OpenMid<scripted32>, 0, 0.5 * 0x1p-32},
        {uniform32OpenMid<scripted32>, 0xFFFFFFFF, 1.0 - 0.5 * 0x1p-32},
        {uniform32OpenClosed<scripted32>, 0, 0x1p-32},
        {uniform32OpenClosed<scripted32>, 0xFFFFFFFF, 1.0},
        {uniform32ClosedOpen<scripted32>, 0, 0.0},
        {uniform32ClosedOpen<scripted32>, 0xFFFFFFFF, 1.0 - 0x1p-32},
        {uniform32Closed<scripted32>, 0, 0.0},
        {uniform32Closed<scripted32>, 1, 2 * 0x1p-32},
        {uniform32Closed<scripted32>, 0xFFFFFFFE, 1.0 - 2 * 0x1p-32},
        {uniform32Closed<scripted32>, 0xFFFFFFFF, 1.0},
        {uniform32Open<scripted32>, 1, 0x1p-32},
        {uniform32Open<scripted32>, 0xFFFFFFFF, 1.0 - 0x1p-32},
    };
    for (const Case& c : cases) EXPECT_EQ(once(c.fn, {c.draw}), c.expected) << std::hex << c.draw;
}

// The low 11 bits of a 64-bit draw do not count for the closed 52-bit form: 0x7FF gives the same
// 0.0 as 0, and 0x800 gives the first step 2^-52. For the open 53-bit form, 0x800 gives 2^-53.
TEST(Conversions53, RangeEnds) {
    struct Case {
        double (*fn)(void*);
        uint64_t draw;
        double expected;
    };
    const Case cases[] = {
        {uniform53OpenOdd<scripted64>, 0, 0x1p-53},
        {uniform53OpenOdd<scripted64>, kAllOnes, 1.0 - 0x1p-53},
        {uniform53OpenClosed<scripted64>, 0, 0x1p-53},
        {uniform53OpenClosed<scripted64>, kAllOnes, 1.0},
        {uniform53ClosedOpen<scripted64>, 0, 0.0},
        {uniform53ClosedOpen<scripted64>, kAllOnes, 1.0 - 0x1p-53},
        {uniform52Closed<scripted64>, 0, 0.0},
        {uniform52Closed<scripted64>, 0x7FF, 0.0},
        {uniform52Closed<scripted64>, 0x800, 0x1p-52},
        {uniform52Closed<scripted64>, kAllOnes, 1.0},
        {uniform53Open<scripted64>, 0x800, 0x1p-53},
        {uniform53Open<scripted64>, kAllOnes, 1.0 - 0x1p-53},
    };
    for (const Case& c : cases) EXPECT_EQ(once(c.fn, {c.draw}), c.expected) << std::hex << c.draw;
}

TEST(Conversions64, RangeEnds) {
    struct Case {
        double (*fn)(void*);
        uint64_t draw;
        double expected;
    };
    const Case cases[] = {
        {uniform64OpenOdd<scripted64>, 0, 0x1p-64},
        // y >= 2^64 - 1024 would round to 1.0: it is shifted left by 54 bits instead.
        {uniform64OpenOdd<scripted64>, kAllOnes, static_cast<double>(kAllOnes << 54) * 0x1p-64},
        {uniform64OpenOdd<scripted64>, 0xFFFFFFFFFFFFFBFFull, 1.0 - 0x1p-53},
        {uniform64OpenClosed<scripted64>, 0, 0x1p-64},
        {uniform64OpenClosed<scripted64>, kAllOnes, 1.0},
        {uniform64ClosedOpen<scripted64>, 0, 0.0},
        {uniform64ClosedOpen<scripted64>, 0xFFFFFFFFFFFFFC00ull, static_cast<double>(0xFFFFFFFFFFFFFC00ull << 54) * 0x1p-64},
        {uniform64Closed<scripted64>, 0, 0.0},
        {uniform64Closed<scripted64>, kAllOnes, 1.0},
        {uniform64Open<scripted64>, 1, 0x1p-64},
    };
    for (const Case& c : cases) EXPECT_EQ(once(c.fn, {c.draw}), c.expected) << std::hex << c.draw;
    // For each of these draws, including 2^64−1025 and 2^64−1024 around the rounding edge, the two
    // forms meant to exclude 1.0 must stay below it.
    for (uint64_t x : {uint64_t{0}, uint64_t{1}, uint64_t{0xFFFFFFFFFFFFFBFF}, uint64_t{0xFFFFFFFFFFFFFC00}, kAllOnes}) {
        EXPECT_LT(once(uniform64OpenOdd<scripted64>, {x}), 1.0);
        EXPECT_LT(once(uniform64ClosedOpen<scripted64>, {x}), 1.0);
    }
}

TEST(Conversions, BranchFreeConversionRoundsAsTheLanguageDoes) {
    std::vector<uint64_t> values = {0, 1, 0x1FFFFFFFFFFFFFull, 0x20000000000001ull, 0x20000000000003ull,
                                    0xFFFFFFFFFFFFFC00ull, 0xFFFFFFFFFFFFFBFFull, 0xFFFFFFFFFFFFFFFFull,
                                    0x8000000000000400ull, 0x8000000000000C00ull, 0x7FFFFFFFFFFFFE00ull};
    // An xorshift sequence from a fixed start gives 100000 reproducible values.
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 100000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        values.push_back(x);
        // Setting the low ten bits puts a value one below a halfway point for values of 2^63 and
        // above, where one unit in the last place is 2^11.
        values.push_back(x | 0x3FF);
        // Clearing the low 11 bits and setting bit 10 lands exactly halfway between two doubles
        // for values of 2^63 and above.
        values.push_back((x & ~0x7FFull) | 0x400);  // exact ties
    }
    for (uint64_t v : values) ASSERT_EQ(toDouble(v), static_cast<double>(v)) << std::hex << v;
}

// Open conversions skip draws that would give an end of the range. The 32-bit form rejects 0, so
// {0, 0, 5} takes three draws and gives 5·2^-32. The 53-bit form rejects 0x7FF and 0, so 0x1000
// gives 2·2^-53. The 64-bit form rejects 0 and 2^64−1, so 2^63 gives 0.5.
TEST(Conversions, RejectedDrawsAreSkippedThenGivenUp) {
    size_t used = 0;
    EXPECT_EQ(once(uniform32Open<scripted32>, {0, 0, 5}, &used), 5 * 0x1p-32);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(once(uniform53Open<scripted64>, {0x7FF, 0, 0x1000}, &used), 2 * 0x1p-53);
    EXPECT_EQ(once(uniform64Open<scripted64>, {0, kAllOnes, 0x8000000000000000ull}, &used), 0.5);
    EXPECT_EQ(used, 3u);
    // A source of nothing but rejected draws: 99 draws, then 0.
    EXPECT_EQ(once(uniform32Open<scripted32>, {0}, &used), 0.0);
    // Repeating a rejected value ends the search after 99 draws, and the result is then 0.0.
    EXPECT_EQ(used, 99u);
    EXPECT_EQ(once(uniform53Open<scripted64>, {0}, &used), 0.0);
    EXPECT_EQ(used, 99u);
    EXPECT_EQ(once(uniform64Open<scripted64>, {kAllOnes}, &used), 0.0);
    EXPECT_EQ(used, 99u);
}

// The first case's result is the draw with its low bit set, times 2^-64.
TEST(Conversions, DenseUniformKeepsEveryBit) {
    // A draw with a leading one: one draw, x OR 1 scaled by 2^-64.
    EXPECT_EQ(once(uniformDense<scripted64>, {0x8000000000000000ull}), (0x8000000000000001ull) * 0x1p-64);
    // Leading zero bits are refilled from a second draw.
    size_t used = 0;
    double d = once(uniformDense<scripted64>, {1, 0xFFFFFFFFFFFFFFFFull}, &used);
    // The second draw supplies the bits below the single leading one of the first draw.
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(d, 0x1p-64 * (static_cast<double>((1ull << 63) | 0x7FFFFFFFFFFFFFFFull) * 0x1p-63));
    // Zero draws move the exponent down 64 at a time.
    EXPECT_EQ(once(uniformDense<scripted64>, {0, 0x8000000000000000ull}), (0x8000000000000001ull) * 0x1p-128);
    // All zero: 0.0 once the exponent falls below the smallest subnormal.
    EXPECT_EQ(once(uniformDense<scripted64>, {0}, &used), 0.0);
    // Sixteen zero draws are taken before the result is given up as 0.0.
    EXPECT_EQ(used, 16u);
    // Below the normal range the plain exponent add gives 0.0.
    std::vector<uint64_t> deep(15, 0);
    deep.push_back(1);
    deep.push_back(0);
    EXPECT_EQ(once(uniformDense<scripted64>, deep), 0.0);
    // The rounding of the conversion may reach 1.0.
    EXPECT_EQ(once(uniformDense<scripted64>, {kAllOnes}), 1.0);
}

// The shared defaults: refuseLoadBytes returns 0 for a zero length and 0xFFFFFFFF for any other
// length, while the ignore functions return 0 whatever the value.
TEST(SharedDefaults, ReturnZeroAndRefuse) {
    uint8_t byte = 1;
    EXPECT_EQ(refuseLoadBytes(nullptr, &byte, 0, 0), 0u);
    EXPECT_EQ(refuseLoadBytes(nullptr, &byte, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(ignoreU32(nullptr, 5), 0u);
    EXPECT_EQ(ignoreU64(nullptr, 5), 0u);
    EXPECT_EQ(ignoreDouble(nullptr, 5.0), 0u);
}

// ---- the double→integer rule ----------------------------------------------------------------

TEST(WrapToInteger, IsDefinedForEveryDouble) {
    // Every double maps to an integer: the value is cut toward zero and then wrapped modulo 2^64,
    // so -2.9 → -2 → 2^64−2. Infinities, NaN, the missing value and values whose integer part is 0
    // give 0.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double d;
        uint64_t expected;
    };
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {2.9, 2},
        {-2.9, ~0ull - 1},
        {-1.0, ~0ull},
        {9007199254740993.0, 9007199254740992ull},
        {9223372036854775808.0, 9223372036854775808ull},
        {18446744073709549568.0, 18446744073709549568ull},
        {18446744073709551616.0, 0},           // 2^64
        {18446744073709551616.0 + 4096.0, 4096},
        {-18446744073709551616.0, 0},
        {-9223372036854775808.0, 9223372036854775808ull},
        {1e300, static_cast<uint64_t>(std::fmod(1e300, 18446744073709551616.0))},
        {-1e300, 0 - static_cast<uint64_t>(std::fmod(1e300, 18446744073709551616.0))},
        {std::numeric_limits<double>::denorm_min(), 0},
        {inf, 0},
        {-inf, 0},
        {std::nan(""), 0},
        {qpr::missingValue(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapToU64(c.d), c.expected) << c.d;
    // 2^32 + 7 wraps to 7 in 32 bits.
    EXPECT_EQ(wrapToU32(4294967296.0 + 7), 7u);
    EXPECT_EQ(wrapToU32(-1.0), 0xFFFFFFFFu);
    EXPECT_EQ(wrapToI32(-1.0), -1);
    // 2^31 wraps to INT32_MIN in the signed 32-bit form.
    EXPECT_EQ(wrapToI32(2147483648.0), INT32_MIN);
    EXPECT_EQ(wrapToI32(2147483647.0), INT32_MAX);
    EXPECT_EQ(wrapToI32(inf), 0);
}

// ---- MurmurHash3 ----------------------------------------------------------------------------

std::vector<uint8_t> hexBytes(const std::string& digits) {
    // "-" stands for no bytes. Otherwise each pair of hex digits is one byte, and a lone trailing
    // digit is ignored.
    std::vector<uint8_t> out;
    if (digits == "-") return out;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Known-answer rows are tested by their type. A "hash" row gives a length, the key bytes, the seed
// and the expected hash. The "verification" row hashes keys of 0..255 bytes with seed 256−length,
// stores each hash as four little-endian bytes, and hashes those 1024 bytes with seed 0.
TEST(Murmur3, PublishedVectors) {
    using qprtest::hex;
    int rows = 0;
    for (const qprtest::KnownAnswer& row : qprtest::knownAnswers("murmur3.txt")) {
        SCOPED_TRACE(row[0] + " " + row[1]);
        ++rows;
        const std::string& type = row[0];
        if (type == "hash") {
            const int length = static_cast<int>(qprtest::dec(row[1]));
            std::vector<uint8_t> b = hexBytes(row[2]);
            ASSERT_EQ(static_cast<int>(b.size()), length);
            EXPECT_EQ(murmur3x86_32(b.data(), length, static_cast<uint32_t>(hex(row[3]))), hex(row[4]));
        } else if (type == "triple") {
            EXPECT_EQ(murmur3Triple(static_cast<uint32_t>(hex(row[1])), 15, static_cast<uint32_t>(hex(row[2])),
                                    static_cast<uint32_t>(hex(row[3]))),
                      hex(row[5]));
        } else if (type == "fmix32") {
            EXPECT_EQ(fmix32(static_cast<uint32_t>(hex(row[1]))), hex(row[2]));
        } else if (type == "fmix64") {
            EXPECT_EQ(fmix64(hex(row[1])), hex(row[2]));
        } else if (type == "verification") {
            uint8_t key[256], hashes[1024];
            for (int i = 0; i < 256; ++i) {
                key[i] = static_cast<uint8_t>(i);
                uint32_t h = murmur3x86_32(key, i, static_cast<uint32_t>(256 - i));
                for (int b = 0; b < 4; ++b) hashes[4 * i + b] = static_cast<uint8_t>(h >> (8 * b));
            }
            EXPECT_EQ(murmur3x86_32(hashes, 1024, 0), hex(row[1]));
        }
    }
    // The row count must be exact, so a shortened or misread answers file fails.
    EXPECT_EQ(rows, 282);
}

// An odd word count is treated as if fmix64(seed) were appended, so three words match four words
// that end with it. The seed and the count both change the hash.
TEST(Murmur3, HashWords64PairsAnOddWordWithTheSeedsFinalizer) {
    const uint64_t three[3] = {1, 2, 3};
    const uint64_t four[4] = {1, 2, 3, fmix64(99)};
    EXPECT_EQ(hashWords64(three, 3, 99), hashWords64(four, 4, 99));
    EXPECT_NE(hashWords64(three, 3, 99), hashWords64(three, 3, 98));
    EXPECT_NE(hashWords64(three, 2, 99), hashWords64(three, 3, 99));
}

}  // namespace
