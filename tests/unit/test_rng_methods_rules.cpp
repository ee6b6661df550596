// The rules every generator outside the Mersenne Twister family shares: record values and slot
// layout, the seeding rules (fresh seeds, widening, folding, seeds and keys given as host numbers),
// key and stream return codes, and byte loading with its codes and derived words.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "rng/methods/pcg.h"
#include "rng/methods/small_states.h"
#include "rng/methods/threefry.h"
#include "rng/methods/xorshift.h"
#include "rng/murmur3.h"
#include "rng/seed_sources.h"
#include "tests/unit/rng_methods_support.h"

namespace {

using namespace qpr::rng;
using qprtest::MethodBox;

// Checks, table by table, that each generator init function fills its method record as expected
// and keeps the shared rules for seeding, keying, streams and byte loading. Each check builds a
// fresh MethodBox from an InitFn and calls it through MethodBox. Most checks compare raw state
// bytes against a reference state built the same way. The fixture fixes the host's fresh seed at
// FRESH, so every "no seed" case is compared with an ordinary seeding at 42. Widths decide most
// expectations: 32-bit methods fold or truncate 64-bit arguments, and 64-bit methods widen 32-bit
// ones.
constexpr uint64_t ALL = ~0ull;
constexpr uint64_t FRESH = 42;  // hxbug.RNGSEED: every fresh seed, of either width

// Builds the host's missing number from a fixed bit pattern. memcpy moves the bits into the double
// unchanged, so the exact pattern reaches seedDouble and keyDouble.
double missingValue() {
    const uint64_t bits = 0xFFFFD10000000000ull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// One expected method record. stateSize is the byte count compared in state checks, and it can
// exceed stateBytes, as it does for XOR1024 (136 against 128).
struct MethodRow {
    const char* name;
    InitFn init;
    const char* description;
    uint64_t flags;
    uint32_t outputBits;
    uint64_t stateBytes;
    uint32_t stateBits;
    uint64_t seedMax;
    uint64_t keyMax;
    uint64_t stateSize;
};

// RDRAND is the only row with zero outputBits and a zero seedMax, and RANUNI is the only one with
// an empty description.
const MethodRow kMethods[] = {
    {"XOR64", initXor64, "64-bit XORSHIFT64*", 0x1017, 64, 8, 64, ALL, 0, 8},
    {"XOR128", initXor128, "64-bit XORSHIFT128+", 0x1017, 64, 16, 128, ALL, 0, 16},
    {"XOR1024", initXor1024, "64-bit XORSHIFT1024*", 0x1017, 64, 128, 1024, ALL, 0, 136},
    {"XOR4096", initXor4096, "64-bit XORSHIFT4096*", 0x1017, 64, 512, 4096, ALL, 0, 520},
    {"XORGENS", initXorgens, "64-bit XORGENS*", 0x1013, 64, 0, 0, ALL, 0, 528},
    {"FRY2X32", initFry2x32, "32-bit Random123 2x32-bit Threefry", 0xaaf, 32, 8, 64, 0xFFFFFFFF, 0xFFFFFFFF, 28},
    {"FRY2X64", initFry2x64, "64-bit Random123 2x64-bit Threefry", 0x1557, 64, 16, 128, ALL, ALL, 56},
    {"FRY4X64", initFry4x64, "64-bit Random123 4x64-bit Threefry", 0x1557, 64, 32, 256, ALL, ALL, 104},
    {"RDRAND", initRdrand, "Intel RDRAND", 0x3801, 0, 0, 0, 0, 0, 0},
    {"SUBKEY32", initSubkey32, "32-bit Subtract Key", 0x82f, 32, 4, 32, 0xFFFFFFFF, 0xFFFFFFFF, 8},
    {"SUBKEY64", initSubkey64, "64-bit Subtract Key", 0x1057, 64, 8, 64, ALL, ALL, 16},
    {"RANUNI", initRanuni, "", 0x80a, 31, 0, 0, 0xFFFFFFFF, 0, 4},
    {"PCG32I", initPcg32i, "32-bit PCG32i", 0x82f, 32, 4, 32, 0xFFFFFFFF, 0x7FFFFFFF, 8},
    {"PCG64I", initPcg64i, "64-bit PCG64i", 0x1057, 64, 8, 64, ALL, 0x7FFFFFFFFFFFFFFF, 16},
    {"MH3", initMh3, "64-bit Murmur Hash 3", 0x1017, 64, 8, 64, ALL, 0, 8},
};

// Every test in this file depends on this fixture having set the fresh seed before any MethodBox
// seeds itself.
class MethodRules : public qprtest::MethodTest {
protected:
    void SetUp() override {
        MethodTest::SetUp();
        // The host number is read when a method needs a fresh seed, so every 0, negative or
        // missing seed below must give the same state as seeding with 42.
        host_.setNumber("hxbug.RNGSEED", static_cast<double>(FRESH));
    }
};

// ---- records ------------------------------------------------------------------------------------

TEST_F(MethodRules, RecordsHoldTheValuesOfTheMethodTable) {
    for (const MethodRow& m : kMethods) {
        SCOPED_TRACE(m.name);
        MethodBox box(m.init);
        const RngMethod& r = box.record;
        EXPECT_EQ(r.nameCapacity, 16u);
        EXPECT_EQ(r.descriptionCapacity, 64u);
        EXPECT_STREQ(r.name, m.name);
        EXPECT_STREQ(r.description, m.description);
        // The loop uses <= so the terminating zero of the wide name is compared as well.
        for (size_t i = 0; i <= std::strlen(m.name); ++i) EXPECT_EQ(r.wideName[i], uint16_t(m.name[i]));
        EXPECT_EQ(r.flags, m.flags);
        EXPECT_EQ(r.outputBits, m.outputBits);
        EXPECT_EQ(r.stateBytes, m.stateBytes);
        EXPECT_EQ(r.stateBits, m.stateBits);
        EXPECT_EQ(r.seedMax, m.seedMax);
        EXPECT_EQ(r.keyMax, m.keyMax);
        EXPECT_EQ(r.reserved1, 0u);
        EXPECT_EQ(r.reserved2, 0u);
        EXPECT_EQ(box.stateSize(), m.stateSize);
        // Confirms the box's fixed state area is large enough for the expected size, so byte
        // comparisons never read past it.
        EXPECT_LE(m.stateSize, sizeof box.state);
    }
}

// Which slots each method fills follows from its flags: conversions by draw width (RDRAND has
// both), seeks only with a seek flag, slot 17 only for RANUNI, slot 19 never.
TEST_F(MethodRules, SlotsFollowTheFlags) {
    for (const MethodRow& m : kMethods) {
        SCOPED_TRACE(m.name);
        MethodBox box(m.init);
        // Slots 0 to 11 are required for every method, whatever its flags.
        for (int slot = 0; slot <= 11; ++slot) EXPECT_TRUE(box.filled(slot)) << slot;
        EXPECT_EQ(box.filled(12), (m.flags & RNG_SEEK32) != 0);
        EXPECT_EQ(box.filled(13), (m.flags & RNG_SEEK64) != 0);
        for (int slot : {14, 15, 16, 18}) EXPECT_TRUE(box.filled(slot)) << slot;
        EXPECT_EQ(box.filled(17), std::string(m.name) == "RANUNI");
        EXPECT_FALSE(box.filled(19));
        // RDRAND has both the RNG_OUT32 and RNG_OUT64 flags, so it fills both conversion ranges,
        // 20 to 24 and 25 to 35.
        for (int slot = 20; slot <= 24; ++slot) EXPECT_EQ(box.filled(slot), (m.flags & RNG_OUT32) != 0) << slot;
        for (int slot = 25; slot <= 35; ++slot) EXPECT_EQ(box.filled(slot), (m.flags & RNG_OUT64) != 0) << slot;
        const bool wide = (m.flags & RNG_OUT64) != 0;
        // Slots 16 and 18 alias conversion slots of the method's own draw width: 30 and 34 when it
        // is 64-bit, 20 and 23 when it is 32-bit.
        EXPECT_EQ(box.record.slots[16], box.record.slots[wide ? 30 : 20]);
        EXPECT_EQ(box.record.slots[18], box.record.slots[wide ? 34 : 23]);
    }
}

// ---- seeding ------------------------------------------------------------------------------------

// The seeded methods (all but RDRAND), with their width.
struct SeededRow {
    const char* name;
    InitFn init;
    int width;
    size_t stateSize;
};
// The widths here pick the seed call used as the reference: seed64 for width 64 and seed32 for
// width 32.
const SeededRow kSeeded[] = {
    {"XOR64", initXor64, 64, 8},        {"XOR128", initXor128, 64, 16},     {"XOR1024", initXor1024, 64, 136},
    {"XOR4096", initXor4096, 64, 520},  {"XORGENS", initXorgens, 64, 528},  {"FRY2X32", initFry2x32, 32, 28},
    {"FRY2X64", initFry2x64, 64, 56},   {"FRY4X64", initFry4x64, 64, 104},  {"SUBKEY32", initSubkey32, 32, 8},
    {"SUBKEY64", initSubkey64, 64, 16}, {"RANUNI", initRanuni, 32, 4},      {"PCG32I", initPcg32i, 32, 8},
    {"PCG64I", initPcg64i, 64, 16},     {"MH3", initMh3, 64, 8},
};

// The state one seeding operation leaves, from a zero-filled area.
template <typename Op>
std::vector<uint8_t> stateAfter(const SeededRow& m, Op op, uint64_t* code = nullptr) {
    // Each call starts from a new, zero-filled box, so states from different operations can be
    // compared byte for byte.
    MethodBox box(m.init);
    const uint64_t c = op(box);
    if (code) *code = c;
    return box.bytes(m.stateSize);
}

// Seeding at the method's own width, the reference every other form is compared with.
std::vector<uint8_t> seededWith(const SeededRow& m, uint64_t seed) {
    // For 32-bit methods the seed is narrowed with uint32_t, so the caller must already have
    // folded any high half.
    return stateAfter(m, [&](MethodBox& b) { return m.width == 64 ? b.seed64(seed) : b.seed32(uint32_t(seed)); });
}

TEST_F(MethodRules, SeedArgumentsFollowTheSharedRules) {
    const double missing = missingValue();
    for (const SeededRow& m : kSeeded) {
        SCOPED_TRACE(m.name);
        const bool wide = m.width == 64;
        uint64_t code = 0;
        // Codes: 2 at the method's own width, 1 widened or folded, 1 from a host number.
        auto s64 = stateAfter(m, [](MethodBox& b) { return b.seed64(0x0000000500000003ull); }, &code);
        // Code 2 means the argument matched the method's width, and code 1 means it was converted.
        EXPECT_EQ(code, wide ? 2u : 1u);
        // A 32-bit method folds the halves with XOR: 0x0000000500000003 gives 5 ^ 3 = 6, so the
        // state must equal seeding with 6.
        EXPECT_EQ(s64, seededWith(m, wide ? 0x0000000500000003ull : 5u ^ 3u)) << "64-bit seed folds";
        auto s32 = stateAfter(m, [](MethodBox& b) { return b.seed32(7); }, &code);
        EXPECT_EQ(code, wide ? 1u : 2u);
        EXPECT_EQ(s32, seededWith(m, 7)) << "32-bit seed widens";
        auto d = stateAfter(m, [](MethodBox& b) { return b.seedDouble(12.0); }, &code);
        EXPECT_EQ(code, 1u);
        // A host number 12.0 acts like the integer seed 12 at either width, but it still answers
        // code 1.
        EXPECT_EQ(d, seededWith(m, 12));

        // Every way of giving no seed takes the fresh seed of the method's width.
        const auto fresh = seededWith(m, FRESH);
        EXPECT_EQ(stateAfter(m, [](MethodBox& b) { return b.seed64(0); }), fresh);
        EXPECT_EQ(stateAfter(m, [](MethodBox& b) { return b.seed32(0); }), fresh);
        EXPECT_EQ(stateAfter(m, [&](MethodBox& b) { return b.seedDouble(missing); }), fresh);
        // Negative and zero host numbers count as "no seed" and take FRESH, not a wrapped value.
        EXPECT_EQ(stateAfter(m, [](MethodBox& b) { return b.seedDouble(-3.0); }), fresh);
        EXPECT_EQ(stateAfter(m, [](MethodBox& b) { return b.seedDouble(0.0); }), fresh);

        // A seed number that is not integral is reduced into 1..seedMax first.
        const uint64_t seedMax = wide ? ALL : 0xFFFFFFFFull;
        // The expected seed comes from the same reduceSeedNumber helper, so this checks that
        // seedDouble routes a fractional 77.5 through it. It does not check which value the helper
        // chooses.
        const uint64_t reduced = qpr::wrapToU64(reduceSeedNumber(77.5, seedMax));
        EXPECT_EQ(stateAfter(m, [](MethodBox& b) { return b.seedDouble(77.5); }), seededWith(m, reduced));
    }
}

// A 64-bit seed that folds to 0 is used as it is: only the seed 0 itself asks for a fresh one.
TEST_F(MethodRules, OnlyTheSeedZeroItselfTakesAFreshSeed) {
    MethodBox box(initSubkey32);
    // The two halves are equal, so folding gives 0, yet the state holds that 0 instead of FRESH.
    box.seed64(0x1234567812345678ull);
    EXPECT_EQ(box.as<SubKey32State>().value, 0u);
    box.seed64(0);
    // Only the literal argument 0 takes the fresh seed, and here the value becomes 42.
    EXPECT_EQ(box.as<SubKey32State>().value, FRESH);
}

// ---- keys ---------------------------------------------------------------------------------------

struct KeyedRow {
    const char* name;
    InitFn init;
    int width;
    size_t stateSize;
    // SUBKEY methods set their stride from the key, so a zero word still writes 0. The other keyed
    // methods leave their state alone.
    bool zeroWordApplies;  // a nonzero key whose own-width part is 0 still sets something
};
const KeyedRow kKeyed[] = {
    {"FRY2X32", initFry2x32, 32, 28, false},   {"FRY2X64", initFry2x64, 64, 56, false},
    {"FRY4X64", initFry4x64, 64, 104, false},  {"SUBKEY32", initSubkey32, 32, 8, true},
    {"SUBKEY64", initSubkey64, 64, 16, true},  {"PCG32I", initPcg32i, 32, 8, false},
    {"PCG64I", initPcg64i, 64, 16, false},
};

TEST_F(MethodRules, KeyOperationsFollowTheSharedRules) {
    const double missing = missingValue();
    for (const KeyedRow& m : kKeyed) {
        SCOPED_TRACE(m.name);
        const bool wide = m.width == 64;
        // Every case starts from a seeded state already keyed with 0x77, so a key that sets
        // something to 0 shows.
        auto keyed = [&](auto op, uint64_t* code = nullptr) {
            // Seeding with 99 and then keying with 0x77 gives a nonzero baseline, so a key that
            // writes 0 is visible in the bytes.
            MethodBox box(m.init);
            box.seed64(99);
            if (wide) box.key64(0x77); else box.key32(0x77);
            const uint64_t c = op(box);
            if (code) *code = c;
            return box.bytes(m.stateSize);
        };
        auto ownWidth = [&](uint64_t k) {
            return keyed([&](MethodBox& b) { return wide ? b.key64(k) : b.key32(uint32_t(k)); });
        };
        // The no-op returns 0ull, so this is the baseline state with nothing applied after the
        // 0x77 key.
        const auto unkeyed = keyed([](MethodBox&) { return 0ull; });
        uint64_t code = 9;

        // Key 0 and the key numbers missing and 0.0 change nothing and answer 0.
        EXPECT_EQ(keyed([](MethodBox& b) { return b.key32(0); }, &code), unkeyed);
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(keyed([](MethodBox& b) { return b.key64(0); }, &code), unkeyed);
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(keyed([&](MethodBox& b) { return b.keyDouble(missing); }, &code), unkeyed);
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(keyed([](MethodBox& b) { return b.keyDouble(0.0); }, &code), unkeyed);
        EXPECT_EQ(code, 0u);

        // Widths and codes.
        EXPECT_EQ(keyed([](MethodBox& b) { return b.key32(5); }, &code), ownWidth(5));
        EXPECT_EQ(code, wide ? 1u : 2u);
        // Guards the width checks from passing trivially: key 5 must really differ from the 0x77
        // baseline.
        EXPECT_NE(ownWidth(5), unkeyed);
        // Keys differ from seeds here: a 32-bit method keeps only the low half (5), where a seed
        // would fold to 9 ^ 5. Code 1 marks the truncation.
        EXPECT_EQ(keyed([](MethodBox& b) { return b.key64(0x0000000900000005ull); }, &code),
                  ownWidth(wide ? 0x0000000900000005ull : 5u));
        EXPECT_EQ(code, wide ? 2u : 1u);

        // Host numbers: the remainder modulo 2^w, a negative one wrapping.
        EXPECT_EQ(keyed([](MethodBox& b) { return b.keyDouble(5.0); }, &code), ownWidth(5));
        EXPECT_EQ(code, 1u);
        // -3.0 wraps modulo 2^w, giving 0xFFFFFFFFFFFFFFFD at width 64 and 0xFFFFFFFD at width 32.
        EXPECT_EQ(keyed([](MethodBox& b) { return b.keyDouble(-3.0); }), ownWidth(wide ? ALL - 2 : 0xFFFFFFFDu));
        // 2^32 + 6 keeps all its bits at width 64, but at width 32 the 2^32 drops out and leaves
        // 6.
        EXPECT_EQ(keyed([](MethodBox& b) { return b.keyDouble(0x1p32 + 6.0); }), ownWidth(wide ? (1ull << 32) + 6 : 6));
        // 2^64 + 4096 is exactly representable as a double, and 2^64 vanishes modulo both 2^64 and
        // 2^32, so both widths get 4096.
        EXPECT_EQ(keyed([](MethodBox& b) { return b.keyDouble(0x1p64 + 0x1p12); }), ownWidth(wide ? 4096 : 4096));
        // No remainder left at the method's width: codes 1; SUBKEY sets its stride to 0, the
        // others change nothing.
        const uint64_t highOnly = 0x0000000700000000ull;
        // A host number of exactly 2^w leaves remainder 0 at the method's width, the same as the
        // high-only 64-bit key does for 32-bit methods.
        const double whole = wide ? 0x1p64 : 0x1p32;
        MethodBox strideZero(m.init);
        strideZero.seed64(99);  // the area starts zero-filled: SUBKEY's stride is 0
        // SUBKEY is expected to match a box seeded with 99 but never keyed, because its stride
        // becomes 0. Every other method is expected to match the 0x77 baseline.
        const auto zeroKey = m.zeroWordApplies ? strideZero.bytes(m.stateSize) : unkeyed;
        // Only 32-bit methods get the high-only key, because at width 64 its own-width part is not
        // 0.
        if (!wide) {
            EXPECT_EQ(keyed([&](MethodBox& b) { return b.key64(highOnly); }, &code), zeroKey);
            EXPECT_EQ(code, 1u);
        }
        EXPECT_EQ(keyed([&](MethodBox& b) { return b.keyDouble(whole); }, &code), zeroKey);
        EXPECT_EQ(code, 1u);
        // Infinity is treated like a key with no remainder: code 1, and the same state as a zero
        // word.
        EXPECT_EQ(keyed([](MethodBox& b) { return b.keyDouble(std::numeric_limits<double>::infinity()); }, &code),
                  zeroKey);
        EXPECT_EQ(code, 1u);
    }
}

TEST_F(MethodRules, KeylessMethodsIgnoreKeysAndStreams) {
    for (InitFn init : {initXor64, initXor128, initXor1024, initXor4096, initXorgens, initMh3, initRanuni, initRdrand}) {
        MethodBox box(init);
        SCOPED_TRACE(box.record.name);
        box.seed64(5);
        // 600 bytes covers the largest state used here (XORGENS, 528), so any stray write by a key
        // or stream call shows in the comparison.
        const auto before = box.bytes(600);
        // Methods without keys or streams answer 0 to every key and stream call, whether 32-bit,
        // 64-bit or a host number.
        EXPECT_EQ(box.key32(3), 0u);
        EXPECT_EQ(box.key64(3), 0u);
        EXPECT_EQ(box.keyDouble(3.0), 0u);
        EXPECT_EQ(box.stream32(3), 0u);
        EXPECT_EQ(box.stream64(3), 0u);
        EXPECT_EQ(box.bytes(600), before);
    }
}

// Streams of the Threefry methods: the stream number 0 changes nothing but answers the usual code.
TEST_F(MethodRules, ThreefryStreamCodes) {
    struct Row {
        InitFn init;
        size_t size;
        uint64_t code32, code64;
    } rows[] = {{initFry2x32, 28, 2, 1}, {initFry2x64, 56, 1, 2}, {initFry4x64, 104, 1, 2}};
    for (const Row& r : rows) {
        MethodBox box(r.init);
        SCOPED_TRACE(box.record.name);
        box.seed64(11);
        const auto seeded = box.bytes(r.size);
        // The 32-bit call answers 2 only for FRY2X32 and 1 for the 64-bit methods, and stream64
        // gives the reverse.
        EXPECT_EQ(box.stream32(0), r.code32);
        EXPECT_EQ(box.stream64(0), r.code64);
        EXPECT_EQ(box.bytes(r.size), seeded);
        // FRY2X32 keeps only the low 32 bits of a 64-bit stream, which are 0 here, so only the
        // 28-byte state stays as seeded.
        EXPECT_EQ(box.stream64(0x0000000400000000ull), r.code64);  // 32-bit streams see only 0 here
        EXPECT_EQ(box.bytes(r.size) == seeded, r.size == 28);
        EXPECT_EQ(box.stream32(4), r.code32);
        // Stream 4 changes the state for all three methods, so the unchanged cases above really
        // come from the zero values.
        EXPECT_NE(box.bytes(r.size), seeded);
    }
}

// ---- byte loading -------------------------------------------------------------------------------

struct LoadRow {
    const char* name;
    InitFn init;
    // loadable is the byte count that loadBytes may overwrite at the start of the state; every
    // byte after it must keep its seeded value.
    size_t loadable;
    size_t stateSize;
};
const LoadRow kLoadable[] = {
    {"XOR64", initXor64, 8, 8},         {"XOR128", initXor128, 16, 16},      {"XOR1024", initXor1024, 128, 136},
    {"XOR4096", initXor4096, 512, 520}, {"FRY2X32", initFry2x32, 8, 28},     {"FRY2X64", initFry2x64, 16, 56},
    {"FRY4X64", initFry4x64, 32, 104},  {"SUBKEY32", initSubkey32, 4, 8},    {"SUBKEY64", initSubkey64, 8, 16},
    {"PCG32I", initPcg32i, 4, 8},       {"PCG64I", initPcg64i, 8, 16},       {"MH3", initMh3, 8, 8},
};

// Reads the 8 bytes at index * 8 in host byte order. The caller must supply at least (index + 1) *
// 8 bytes.
uint64_t word64(const std::vector<uint8_t>& bytes, size_t index) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + 8 * index, 8);
    return w;
}

TEST_F(MethodRules, LoadBytesCodesAndDerivedWords) {
    std::vector<uint8_t> source(600);
    // i * 7 + 1 wraps modulo 256 and gives distinct nearby bytes, so shifted or repeated copies
    // are easy to tell apart.
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + 1);
    for (const LoadRow& m : kLoadable) {
        SCOPED_TRACE(m.name);
        auto fresh = [&]() {
            MethodBox box(m.init);
            // Seeding and keying first makes the tail beyond the loadable part nonzero, so
            // tailKept can tell kept bytes from cleared ones.
            box.seed64(0x5151);
            box.key64(3);
            return box;
        };
        const auto seeded = fresh().bytes(m.stateSize);
        auto tailKept = [&](const std::vector<uint8_t>& after) {
            // Compares everything from offset loadable to stateSize against the state before
            // loading.
            EXPECT_TRUE(std::equal(after.begin() + m.loadable, after.end(), seeded.begin() + m.loadable));
        };

        {  // nothing given
            MethodBox box = fresh();
            EXPECT_EQ(box.loadBytes(source.data(), 0), 0u);
            // A negative length counts as nothing given: it answers 0 and changes nothing.
            EXPECT_EQ(box.loadBytes(source.data(), -4), 0u);
            EXPECT_EQ(box.bytes(m.stateSize), seeded);
        }
        {  // enough for the whole loadable part
            MethodBox box = fresh();
            // Bytes beyond loadable are ignored. Filling the whole loadable part answers 2 and
            // copies the first loadable bytes verbatim.
            EXPECT_EQ(box.loadBytes(source.data(), int32_t(m.loadable + 3)), 2u);
            auto after = box.bytes(m.stateSize);
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + m.loadable, source.begin()));
            tailKept(after);
        }
        {  // repeated
            MethodBox box = fresh();
            // Flag value 2 makes the short input repeat over the loadable part, so byte i gets
            // source[i % 3], with code 3. LoadBytesWorkedExamples shows the same code with flag 2
            // alone.
            EXPECT_EQ(box.loadBytes(source.data(), 3, 2 | 1), 3u);
            auto after = box.bytes(m.stateSize);
            for (size_t i = 0; i < m.loadable; ++i) EXPECT_EQ(after[i], source[i % 3]) << i;
            tailKept(after);
        }
        {  // copied only
            MethodBox box = fresh();
            // Flag 1 alone copies exactly the given 3 bytes and leaves every later byte as seeded,
            // with code 1.
            EXPECT_EQ(box.loadBytes(source.data(), 3, 1), 1u);
            auto after = box.bytes(m.stateSize);
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + 3, source.begin()));
            EXPECT_TRUE(std::equal(after.begin() + 3, after.end(), seeded.begin() + 3));
        }
        {  // derived: short first word zero-filled, the rest of the 64-bit words from the finalizer
            MethodBox box = fresh();
            // With no flags, a short input is derived and answers 4.
            EXPECT_EQ(box.loadBytes(source.data(), 3), 4u);
            auto after = box.bytes(m.stateSize);
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + 3, source.begin()));
            // A 4-byte loadable part (the 32-bit SUBKEY32 and PCG32I) is zero-filled up to byte 4.
            // Larger ones are zero-filled to the end of the first 64-bit word.
            const size_t zeroEnd = m.loadable == 4 ? 4 : 8;
            for (size_t i = 3; i < zeroEnd; ++i) EXPECT_EQ(after[i], 0) << i;
            if (m.loadable >= 16) {
                // At least two 64-bit words exist, and each later word is fmix64 of the word
                // before it, starting from the zero-filled first word.
                for (size_t j = 1; j < m.loadable / 8; ++j) EXPECT_EQ(word64(after, j), fmix64(word64(after, j - 1)));
            }
            tailKept(after);
        }
        if (m.loadable >= 32) {  // whole words given: each derived word from the one n places back
            MethodBox box = fresh();
            EXPECT_EQ(box.loadBytes(source.data(), 21), 4u);  // 2 whole words and 5 bytes
            auto after = box.bytes(m.stateSize);
            EXPECT_EQ(word64(after, 0), word64(source, 0));
            EXPECT_EQ(word64(after, 1), word64(source, 1));
            // With 2 whole words the chain steps back 2: word 2 is fmix64(word 0), word 3 is
            // fmix64(word 1), and so on. So the 5 leftover bytes are overwritten.
            for (size_t j = 2; j < m.loadable / 8; ++j) EXPECT_EQ(word64(after, j), fmix64(word64(after, j - 2))) << j;
            tailKept(after);
        }
    }
}

TEST_F(MethodRules, MethodsThatCannotLoadSaySo) {
    for (InitFn init : {initXorgens, initRanuni}) {
        MethodBox box(init);
        SCOPED_TRACE(box.record.name);
        box.seed64(8);
        // 528 bytes is XORGENS' whole state and covers RANUNI's 4, so the check sees any write at
        // all.
        const auto before = box.bytes(528);
        const uint8_t bytes[4] = {1, 2, 3, 4};
        EXPECT_EQ(box.loadBytes(bytes, 0), 0u);
        // XORGENS and RANUNI answer 0xFFFFFFFF for any nonzero length, with or without flags, and
        // change no bytes. A length of 0 still answers 0.
        EXPECT_EQ(box.loadBytes(bytes, 1), 0xFFFFFFFFu);
        EXPECT_EQ(box.loadBytes(bytes, 4, 3), 0xFFFFFFFFu);
        EXPECT_EQ(box.bytes(528), before);
    }
}

// The worked examples: XOR64 with 5 bytes repeated or copied only; XOR1024 with 8 bytes; XOR128
// with 3 bytes; PCG32I with 2 bytes keeps its increment.
TEST_F(MethodRules, LoadBytesWorkedExamples) {
    const uint8_t b[8] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};
    {
        MethodBox box(initXor64);
        // Presetting the value gives known bytes after the loaded ones. Read in little-endian host
        // order, the top three bytes are 0x33, 0x22, 0x11.
        box.as<Xor64State>().value = 0x1122334455667788ull;
        EXPECT_EQ(box.loadBytes(b, 5, 2), 3u);
        // 5 bytes repeat over 8: B0 to B4, then B0, B1, B2.
        EXPECT_EQ(box.bytes(8), (std::vector<uint8_t>{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB0, 0xB1, 0xB2}));
        box.as<Xor64State>().value = 0x1122334455667788ull;
        EXPECT_EQ(box.loadBytes(b, 5, 1), 1u);
        // Copy-only writes B0 to B4 and keeps bytes 5 to 7 of the old value, which are 0x33, 0x22,
        // 0x11.
        EXPECT_EQ(box.bytes(8), (std::vector<uint8_t>{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0x33, 0x22, 0x11}));
    }
    {
        MethodBox box(initXor1024);
        box.seed64(3);
        // Drawing once before loading gives the state a used position, so the index check below
        // has something to show.
        box.next64();
        EXPECT_EQ(box.loadBytes(b, 8), 4u);
        auto& s = box.as<Xor1024State>();
        EXPECT_EQ(s.words[0], 0xB7B6B5B4B3B2B1B0ull);
        for (int j = 1; j < 16; ++j) EXPECT_EQ(s.words[j], fmix64(s.words[j - 1]));
        // After the load, the index reads 1, whatever the draw left there before.
        EXPECT_EQ(s.index, 1u);
    }
    {
        MethodBox box(initXor128);
        box.as<Xor128State>().words[0] = ALL;
        EXPECT_EQ(box.loadBytes(b, 3), 4u);
        // The old all-ones word is replaced: 3 bytes load as 0xB2B1B0, and the upper five bytes
        // are zero-filled.
        EXPECT_EQ(box.as<Xor128State>().words[0], 0xB2B1B0ull);
        EXPECT_EQ(box.as<Xor128State>().words[1], fmix64(0xB2B1B0ull));
    }
    {
        MethodBox box(initPcg32i);
        box.seed32(0xFFFFFFF0u);
        box.key32(9);
        EXPECT_EQ(box.loadBytes(b, 2), 4u);
        EXPECT_EQ(box.as<Pcg32iState>().state, 0xB1B0u);
        // Loading 2 bytes sets only the 32-bit state word, to 0xB1B0. The increment keeps the
        // value 19 that key32(9) gave it.
        EXPECT_EQ(box.as<Pcg32iState>().increment, 19u);
    }
}

}  // namespace
