// The Mersenne Twister methods against the published reference vectors and the standard library's
// engines, the hybrid's choice of initialisation, zero skipping, keys and streams, state loading,
// dumps, and the two builds of the block regeneration.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rng/config.h"
#include "rng/mt/mt_block.h"
#include "rng/murmur3.h"
#include "rng_methods_support.h"
#include "tests/unit/cpu_builds.h"

namespace {

using qprtest::MethodBox;
using qpr::rng::Mt32State;
using qpr::rng::Mt64State;

using qprtest::KnownAnswer;
using qprtest::knownAnswers;
using qprtest::number;

// The positions (1-based) of a seeded row's expected outputs.
std::vector<int> outputPositions() {
    // This gives 22 positions, 1 to 20, then 1000 and 10000, matching the 22 output fields that
    // follow a seeded row's first two.
    std::vector<int> p;
    for (int i = 1; i <= 20; ++i) p.push_back(i);
    p.push_back(1000);
    p.push_back(10000);
    return p;
}

// The published 2002 initialisations, to build states the seed operations cannot reach (seed 0
// means "fresh seed" to them) and load them through loadBytes.
void initGenrand(uint32_t* mt, uint32_t s) {
    mt[0] = s;
    // Word i is derived from word i − 1 plus i, so a seed of 0 still gives a nonzero state from
    // word 1 on.
    for (int i = 1; i < 624; ++i) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
}
void initByArray(uint32_t* mt, const std::vector<uint32_t>& key) {
    initGenrand(mt, 19650218u);
    int i = 1, j = 0;
    // The first pass runs max(624, key length) times, so every key word is used at least once and
    // every state word is touched at least once.
    for (int k = 624 > static_cast<int>(key.size()) ? 624 : static_cast<int>(key.size()); k; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + key[j] + j;
        ++i, ++j;
        // When i passes the end, the last word is copied into word 0 and i restarts at 1, so the
        // mixing wraps around the state without ever using word 0 as a target.
        if (i >= 624) mt[0] = mt[623], i = 1;
        if (j >= static_cast<int>(key.size())) j = 0;
    }
    for (int k = 623; k; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - i;
        if (++i >= 624) mt[0] = mt[623], i = 1;
    }
    // Only the top bit of word 0 is set, which keeps the state from being all zero whatever the
    // key.
    mt[0] = 0x80000000u;
}
void initGenrand64(uint64_t* mt, uint64_t s) {
    mt[0] = s;
    for (int i = 1; i < 312; ++i) mt[i] = 6364136223846793005ull * (mt[i - 1] ^ (mt[i - 1] >> 62)) + i;
}
void initByArray64(uint64_t* mt, const std::vector<uint64_t>& key) {
    initGenrand64(mt, 19650218ull);
    uint64_t i = 1, j = 0;
    const uint64_t n = key.size();
    // The 64-bit version makes max(312, key length) passes, with the same wrap at 312 and the same
    // final top-bit word 0.
    for (uint64_t k = 312 > n ? 312 : n; k; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 62)) * 3935559000370003845ull)) + key[j] + j;
        ++i, ++j;
        if (i >= 312) mt[0] = mt[311], i = 1;
        if (j >= n) j = 0;
    }
    for (uint64_t k = 311; k; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 62)) * 2862933555777941757ull)) - i;
        if (++i >= 312) mt[0] = mt[311], i = 1;
    }
    mt[0] = 1ull << 63;
}

class MtTest : public qprtest::MethodTest {};

TEST_F(MtTest, Mt32FollowsTheReferenceVectors) {
    for (const KnownAnswer& row : knownAnswers("mt19937.txt")) {
        SCOPED_TRACE(row[0] + " " + row[1]);
        // The sgenrand1998 rows use the 1998 method and all the other rows use the 2002 method.
        MethodBox box(row[0] == "sgenrand1998" ? qpr::rng::initMt1998 : qpr::rng::initMt32);
        size_t first;
        if (row[0] == "init_by_array") {
            size_t keyLength = number(row[1]);
            std::vector<uint32_t> key;
            for (size_t k = 0; k < keyLength; ++k) key.push_back(static_cast<uint32_t>(number(row[2 + k])));
            // The box is seeded before its words are replaced, and `loadBytes` must return 2 for
            // the full 624 × 4 = 2496 bytes.
            box.seed32(1);
            uint32_t mt[624];
            initByArray(mt, key);
            ASSERT_EQ(box.loadBytes(mt, sizeof mt), 2u);
            // The outputs follow the name, the key length and the key words, so a 4-word key puts
            // the first output at field 6.
            first = 2 + keyLength;
            for (size_t k = first; k < row.size(); ++k) EXPECT_EQ(box.next32(), number(row[k]));
            continue;
        }
        uint32_t seed = static_cast<uint32_t>(number(row[1]));
        if (seed != 0) {
            box.seed32(seed);
        } else {
            box.seed64(0x0000000100000001ull);  // both halves equal: folds to the seed 0
        }
        first = 2;
        std::vector<int> at = outputPositions();
        int drawn = 0;
        for (size_t k = 0; k < at.size(); ++k) {
            uint32_t v = 0;
            while (drawn < at[k]) v = box.next32(), ++drawn;
            EXPECT_EQ(v, number(row[first + k])) << "output " << at[k];
        }
    }
}

TEST_F(MtTest, Mt64FollowsTheReferenceVectors) {
    for (const KnownAnswer& row : knownAnswers("mt19937_64.txt")) {
        SCOPED_TRACE(row[0] + " " + row[1]);
        MethodBox box(qpr::rng::initMt64);
        if (row[0] == "init_by_array64") {
            size_t keyLength = number(row[1]);
            std::vector<uint64_t> key;
            for (size_t k = 0; k < keyLength; ++k) key.push_back(number(row[2 + k]));
            box.seed64(1);
            uint64_t mt[312];
            initByArray64(mt, key);
            ASSERT_EQ(box.loadBytes(mt, sizeof mt), 2u);
            for (size_t k = 2 + keyLength; k < row.size(); ++k) EXPECT_EQ(box.next64(), number(row[k]));
            continue;
        }
        uint64_t seed = number(row[1]);
        // The box is seeded once before either path, so the state that `loadBytes` replaces for
        // seed 0 is a seeded one.
        box.seed64(1);
        if (seed != 0) {
            box.seed64(seed);
        } else {
            uint64_t mt[312];
            // The seed-0 state is built here and loaded as 312 × 8 = 2496 bytes, because
            // `seed64(0)` would take a fresh seed instead.
            initGenrand64(mt, 0);
            ASSERT_EQ(box.loadBytes(mt, sizeof mt), 2u);
        }
        std::vector<int> at = outputPositions();
        int drawn = 0;
        for (size_t k = 0; k < at.size(); ++k) {
            uint64_t v = 0;
            while (drawn < at[k]) v = box.next64(), ++drawn;
            EXPECT_EQ(v, number(row[2 + k])) << "output " << at[k];
        }
    }
}

TEST_F(MtTest, StandardEnginesAgreeOverManyBlocks) {
    // 5000 draws cross eight 624-word regenerations for MT32 and sixteen 312-word regenerations
    // for MT64, so block boundaries are compared as well as single draws.
    for (uint32_t seed : {5489u, 1u, 0xDEADBEEFu}) {
        MethodBox mt32(qpr::rng::initMt32);
        mt32.seed32(seed);
        std::mt19937 oracle32(seed);
        MethodBox mt64(qpr::rng::initMt64);
        mt64.seed64(seed);
        std::mt19937_64 oracle64(seed);
        for (int i = 0; i < 5000; ++i) {
            ASSERT_EQ(mt32.next32(), oracle32()) << "seed " << seed << " draw " << i;
            ASSERT_EQ(mt64.next64(), oracle64()) << "seed " << seed << " draw " << i;
        }
    }
}

// The hybrid uses the 1998 fill unless the seed's low 13 bits are all zero.
TEST_F(MtTest, HybridChoosesTheInitialisationByTheLow13Bits) {
    struct Case {
        uint32_t seed;
        bool is2002;
    };
    // 8192 and 0x10000 have their low 13 bits clear and take the 2002 fill, while 8193, 1 and
    // 0xFFFFFFFF have low bits set and take the 1998 fill. 0xFFFFE000 has its low 13 bits clear as
    // well.
    const Case cases[] = {{8192, true}, {8193, false}, {1, false}, {0x10000, true}, {0x12345678, false},
                          {0xFFFFE000u, true}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        MethodBox hybrid(qpr::rng::initMthybrid);
        MethodBox reference(c.is2002 ? qpr::rng::initMt32 : qpr::rng::initMt1998);
        hybrid.seed32(c.seed);
        reference.seed32(c.seed);
        // 700 draws run past the first 624-word regeneration, so the choice is checked beyond the
        // initial fill.
        for (int i = 0; i < 700; ++i) ASSERT_EQ(hybrid.next32(), reference.next32()) << c.seed;
    }
    // seed64 folds the halves first: upper half 1, lower half 2^13 gives 2^13 + 1, the 1998 fill.
    MethodBox hybrid(qpr::rng::initMthybrid);
    MethodBox mt1998(qpr::rng::initMt1998);
    hybrid.seed64((1ull << 32) | 8192u);
    mt1998.seed32(8193);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(hybrid.next32(), mt1998.next32());
}

TEST_F(MtTest, ZeroDrawsAreSkipped) {
    MethodBox box(qpr::rng::initMt32);
    box.seed32(5489);
    std::mt19937 oracle(5489);
    // Make the first tempered word 0 by planting the word that the regeneration turns into 0:
    // regenerate once, then zero word 0 and the index so that word is drawn next.
    Mt32State& s = box.as<Mt32State>();
    // The first draw regenerates the block and returns word 0, so word 1 is drawn next.
    EXPECT_EQ(box.next32(), oracle());
    // Tempering maps 0 to 0, so this word would draw 0. The box passes over it and returns word 2,
    // which the oracle reaches only after its own word-1 output is discarded.
    s.mt[1] = 0;
    oracle();
    EXPECT_EQ(box.next32(), oracle()) << "the zero word is passed over";
    // A state that is all zero (MT1998 with the seed 0) would spin for ever; it is revived with the
    // published default seed instead.
    MethodBox dead(qpr::rng::initMt1998);
    // With equal halves the seed folds to 0, which leaves the 1998 fill all zero. The check on
    // word 100 confirms that.
    dead.seed64(0x0000000500000005ull);
    EXPECT_EQ(dead.as<Mt32State>().mt[100], 0u);
    std::mt19937 revived(5489);
    // The revived generator's first draw must equal the first draw of a standard engine seeded
    // with 5489.
    EXPECT_EQ(dead.next32(), revived());
}

TEST_F(MtTest, KeysAndStreamsChangeEveryWordDeterministically) {
    MethodBox base(qpr::rng::initMthybrid);
    base.seed32(77);
    const Mt32State plain = base.as<Mt32State>();
    // Key 0 and stream 0 return 0 and must leave the state byte for byte as seeded.
    EXPECT_EQ(base.key32(0), 0u);
    EXPECT_EQ(base.stream32(0), 0u);
    EXPECT_EQ(std::memcmp(&plain, &base.as<Mt32State>(), sizeof plain), 0) << "key 0 and stream 0 change nothing";

    MethodBox keyed(qpr::rng::initMthybrid);
    keyed.seed32(77);
    // Keying with 99 returns 2, and word i becomes murmur3Triple(i, 15, 99, old word i).
    EXPECT_EQ(keyed.key32(99), 2u);
    for (int i = 0; i < 624; ++i) {
        uint32_t expected = qpr::rng::murmur3Triple(static_cast<uint32_t>(i), 15, 99, plain.mt[i]);
        ASSERT_EQ(keyed.as<Mt32State>().mt[i], expected) << i;
        // No word may survive keying unchanged, for the seed 77 and key 99.
        ASSERT_NE(keyed.as<Mt32State>().mt[i], plain.mt[i]) << i;
    }
    MethodBox streamed(qpr::rng::initMthybrid);
    streamed.seed32(77);
    streamed.stream64(0x100000003ull);  // the low 32 bits, 3
    for (int i = 0; i < 624; ++i)
        ASSERT_EQ(streamed.as<Mt32State>().mt[i], qpr::rng::murmur3Triple(static_cast<uint32_t>(i), 255, 3, plain.mt[i]));

    MethodBox viaDouble(qpr::rng::initMthybrid);
    viaDouble.seed32(77);
    // The double path returns 1 instead of 2, but it must reach exactly the state that `key32(99)`
    // reached.
    EXPECT_EQ(viaDouble.keyDouble(99.0 + 4294967296.0), 1u);  // fmod by 2^32 leaves 99
    EXPECT_EQ(std::memcmp(&viaDouble.as<Mt32State>(), &keyed.as<Mt32State>(), sizeof plain), 0);
    // A missing value returns 0.
    EXPECT_EQ(viaDouble.keyDouble(qpr::missingValue()), 0u);

    // MT64: key64 with the hashWords64 mix, keyDouble(-1) is the key of all ones.
    MethodBox m64(qpr::rng::initMt64);
    m64.seed64(5);
    const Mt64State plain64 = m64.as<Mt64State>();
    EXPECT_EQ(m64.key64(0), 0u);
    EXPECT_EQ(std::memcmp(&plain64, &m64.as<Mt64State>(), sizeof plain64), 0);
    EXPECT_EQ(m64.keyDouble(-1.0), 2u);
    for (int i = 0; i < 312; ++i) {
        // The 64-bit mix hashes the word index, 15 and the key, starting from the old word, and
        // here the key is all ones.
        const uint64_t words[3] = {static_cast<uint64_t>(i), 15, ~0ull};
        ASSERT_EQ(m64.as<Mt64State>().mt[i], qpr::rng::hashWords64(words, 3, plain64.mt[i])) << i;
    }
    MethodBox a(qpr::rng::initMt64), b(qpr::rng::initMt64);
    a.seed64(5), b.seed64(5);
    a.stream64(7), b.stream64(7);
    // 400 draws cross a 312-word regeneration, so two boxes with the same seed and stream must
    // agree across block boundaries.
    for (int i = 0; i < 400; ++i) ASSERT_EQ(a.next64(), b.next64());
}

TEST_F(MtTest, Mt64SeedOperations) {
    // The host seed is cleared first, so the fixed seeds below are the only ones in play until it
    // is set again.
    host_.setNumber("hxbug.RNGSEED", 0);
    MethodBox box(qpr::rng::initMt64);
    // `seed32` reports 1 and `seed64` reports 2 for the same seed, 5489.
    EXPECT_EQ(box.seed32(5489), 1u);
    EXPECT_EQ(box.next64(), 14514284786278117030ull);
    EXPECT_EQ(box.seed64(5489), 2u);
    uint64_t first = box.next64();
    box.seed64(5489);
    // A box reseeded to 5489 gives as its 32-bit draw the upper half of what its first 64-bit draw
    // was.
    EXPECT_EQ(box.next32(), static_cast<uint32_t>(first >> 32)) << "next32 is the upper half";
    // A seed of 0 takes a fresh 64-bit seed.
    host_.setNumber("hxbug.RNGSEED", 18446744073709549568.0);  // above 2^32: must stay 64-bit
    box.seed64(0);
    // The fresh seed lands whole in word 0 through `seed64(0)` and also through `seed32(0)`, so
    // the fresh path keeps 64 bits either way.
    EXPECT_EQ(box.as<Mt64State>().mt[0], 18446744073709549568ull);
    box.seed32(0);
    EXPECT_EQ(box.as<Mt64State>().mt[0], 18446744073709549568ull);
    box.seedDouble(77.0);
    // A double seed of 77.0 lands as the integer 77 in word 0.
    EXPECT_EQ(box.as<Mt64State>().mt[0], 77u);
}

TEST_F(MtTest, LoadBytesCodes) {
    struct Case {
        int32_t length;
        uint64_t options;
        uint64_t code;
    };
    // Lengths of 0 or less give 0, 2496 bytes or more give 2, and the repeat option (2) with 100
    // bytes gives 3. Option 1 with 12 bytes gives 1, and the lengths 12, 5 and 2495 with no option
    // give 4. Both methods must agree, since each state is 2496 bytes.
    const Case cases[] = {{0, 0, 0}, {-5, 0, 0}, {2496, 0, 2}, {3000, 0, 2}, {100, 2, 3},
                          {12, 1, 1}, {12, 0, 4}, {5, 0, 4}, {2495, 0, 4}};
    std::vector<uint8_t> bytes(3000);
    // Bytes i × 7 + 1 make neighbouring bytes differ, so a misplaced copy shows up.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    for (qpr::rng::InitFn init : {qpr::rng::initMt32, qpr::rng::initMt64}) {
        for (const Case& c : cases) {
            MethodBox box(init);
            box.seed32(3);
            EXPECT_EQ(box.loadBytes(bytes.data(), c.length, c.options), c.code) << c.length << "/" << c.options;
        }
    }
    // Repetition fills all 2496 bytes with copies of the buffer.
    MethodBox rep(qpr::rng::initMt32);
    rep.loadBytes(bytes.data(), 100, 2);
    // Byte i of the state is byte i mod 100 of the buffer. Byte 250, for example, is buffer byte
    // 50.
    for (size_t i = 0; i < 2496; ++i) ASSERT_EQ(rep.state[i], bytes[i % 100]) << i;
    // 12 bytes: word64[0] kept, every later word derived from the one before it.
    MethodBox derived(qpr::rng::initMt32);
    derived.seed32(3);
    uint32_t mti = derived.as<Mt32State>().mti;
    derived.loadBytes(bytes.data(), 12, 0);
    uint64_t w[312];
    std::memcpy(w, derived.state, sizeof w);
    uint64_t first;
    std::memcpy(&first, bytes.data(), 8);
    EXPECT_EQ(w[0], first);
    // Only the first 8 of the 12 bytes reach the state, and each later 64-bit word is fmix64 of
    // the one before it.
    for (int j = 1; j < 312; ++j) ASSERT_EQ(w[j], qpr::rng::fmix64(w[j - 1])) << j;
    EXPECT_EQ(derived.as<Mt32State>().mti, mti) << "the index is not touched";
    // Fewer than 8 bytes: the rest of word 0 is zero.
    MethodBox shortLoad(qpr::rng::initMt32);
    shortLoad.loadBytes(bytes.data(), 3, 0);
    uint64_t w0;
    std::memcpy(&w0, shortLoad.state, 8);
    // The expected word places buffer byte k at bits 8k to 8k + 7, with bytes 3 to 7 of the word
    // zero.
    EXPECT_EQ(w0, static_cast<uint64_t>(bytes[0]) | (static_cast<uint64_t>(bytes[1]) << 8) |
                      (static_cast<uint64_t>(bytes[2]) << 16));
}

int dumpLines(const hx::Host& host) {
    // Only level-0 Line messages are counted, so other kinds or levels do not change the totals.
    int n = 0;
    for (const hx::Message& m : host.messages())
        if (m.kind == hx::Message::Kind::Line && m.level == 0) ++n;
    return n;
}

TEST_F(MtTest, DumpLineCounts) {
    struct Case {
        qpr::rng::InitFn init;
        int slot;
        int32_t count;
        int lines;
        bool omitted;
    };
    // MT32 slot 1 with 1000 and MT64 slot 1 with 626 both give 157 lines and no omitted note.
    // Counts of 10, 6, 0 and −3 end with the note, and a count of 0 or less gives a single line.
    const Case cases[] = {
        {qpr::rng::initMt32, 1, 1000, 157, false}, {qpr::rng::initMt32, 1, 10, 4, true},
        {qpr::rng::initMt32, 1, 0, 1, true},       {qpr::rng::initMt32, 1, 6, 3, true},
        {qpr::rng::initMt32, 2, 312, 78, false},   {qpr::rng::initMt64, 2, 313, 79, false},
        {qpr::rng::initMt64, 1, 626, 157, false},  {qpr::rng::initMt64, 2, -3, 1, true},
    };
    for (const Case& c : cases) {
        MethodBox box(c.init);
        box.seed32(9);
        host_.clearMessages();
        box.slot<qpr::rng::DumpFn>(c.slot)(box.state, c.count);
        EXPECT_EQ(dumpLines(host_), c.lines) << c.slot << "/" << c.count;
        ASSERT_FALSE(host_.messages().empty());
        // The note counts as present only when the last message is exactly this text.
        EXPECT_EQ(host_.messages().back().text == "        Further elements omitted.", c.omitted);
    }
    // The last element of MT64's 64-bit dump is the index slot.
    MethodBox box(qpr::rng::initMt64);
    box.seed64(9);
    // One draw moves the index from the seeded value, so the index slot shown below reads 1.
    box.next64();
    host_.clearMessages();
    box.slot<qpr::rng::DumpFn>(2)(box.state, 313);
    // Element 312, the one past MT64's 312 words, is the index, so a count of 313 ends on it. The
    // first line starts at element 0.
    EXPECT_EQ(host_.messages().back().text, "   312:                1");
    EXPECT_EQ(host_.messages().front().text.substr(0, 8), "     0: ");
}

// Every build of the regeneration gives the baseline's block, from any state.
TEST(MtBlockBuilds, GiveIdenticalBlocks) {
    // The lambda runs once for each build in the table, each time with that build's regeneration
    // function.
    qprtest::forEachBuild(qpr::rng::mt32Block.builds, [](qpr::rng::Mt32BlockFn block) {
        std::mt19937_64 fill(42);
        for (int round = 0; round < 50; ++round) {
            uint32_t a[624], b[624];
            for (uint32_t& w : a) w = static_cast<uint32_t>(fill());
            // Round 0 uses a state of all ones, and the other 49 rounds use words from a
            // fixed-seed engine, so each run sees the same 50 states.
            if (round == 0) std::memset(a, 0xFF, sizeof a);
            std::memcpy(b, a, sizeof a);
            qpr::rng::mt32BlockBaseline(a);
            block(b);
            // The baseline and the build work on identical copies and must leave identical bytes.
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << round;
        }
    });
    qprtest::forEachBuild(qpr::rng::mt64Block.builds, [](qpr::rng::Mt64BlockFn block) {
        std::mt19937_64 fill(43);
        for (int round = 0; round < 50; ++round) {
            uint64_t c[312], d[312];
            for (uint64_t& w : c) w = fill();
            if (round == 0) std::memset(c, 0xFF, sizeof c);
            std::memcpy(d, c, sizeof c);
            qpr::rng::mt64BlockBaseline(c);
            block(d);
            ASSERT_EQ(std::memcmp(c, d, sizeof c), 0) << round;
        }
    });
}

TEST(MtBlockBuilds, BaselineMatchesTheStandardEngine) {
    // The baseline build alone reproduces std::mt19937 over several blocks (the AVX2 build is
    // checked against it above), so each build is right, not merely equal to the other.
    uint32_t mt[624];
    mt[0] = 5489;
    // This is the 2002 fill for the seed 5489, the same one `initGenrand` builds.
    for (int i = 1; i < 624; ++i) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
    std::mt19937 oracle(5489);
    // Four blocks give 2496 tempered words, and each one is compared with the standard engine in
    // order.
    for (int block = 0; block < 4; ++block) {
        qpr::rng::mt32BlockBaseline(mt);
        for (int i = 0; i < 624; ++i) ASSERT_EQ(qpr::rng::mt32Temper(mt[i]), oracle());
    }
}

}  // namespace
