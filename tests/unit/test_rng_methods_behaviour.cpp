// What each generator does beyond the shared rules: where seeding leaves its words and indexes,
// Threefry's counter, keys, streams and seeks, PCG's increment, the subtract-key stride, RANUNI's
// reduction, states that can only give zeros, and RDRAND with and without the instruction.
#include <cpuid.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "rng/methods/pcg.h"
#include "rng/methods/small_states.h"
#include "rng/methods/threefry.h"
#include "rng/methods/xorshift.h"
#include "abi/host_services2.h"
#include "rng/murmur3.h"
#include "rng/seed_sources.h"
#include "tests/unit/rng_methods_support.h"

namespace {

using namespace qpr::rng;
using qprtest::MethodBox;

constexpr uint64_t ALL_ONES_SEED = ~0ull;

class MethodBehaviour : public qprtest::MethodTest {};

// ---- xorshift family ----------------------------------------------------------------------------

TEST_F(MethodBehaviour, XorshiftSeedingLayout) {
    MethodBox x64(initXor64);
    x64.seed64(5);
    EXPECT_EQ(x64.as<Xor64State>().value, 5u);

    MethodBox x128(initXor128);
    x128.seed64(5);
    EXPECT_EQ(x128.as<Xor128State>().words[0], 5u);
    EXPECT_EQ(x128.as<Xor128State>().words[1], fmix64(6));

    MethodBox x1024(initXor1024);
    x1024.as<Xor1024State>().index = 9;
    x1024.seed64(ALL_ONES_SEED);
    auto& s = x1024.as<Xor1024State>();
    EXPECT_EQ(s.index, 0u);
    EXPECT_EQ(s.words[0], ALL_ONES_SEED);
    for (uint64_t i = 1; i < 16; ++i) EXPECT_EQ(s.words[i], fmix64(ALL_ONES_SEED + i));  // wraps
    const uint64_t w2 = s.words[2];
    x1024.next64();
    EXPECT_EQ(s.index, 1u);
    EXPECT_EQ(s.words[2], w2);

    MethodBox x4096(initXor4096);
    x4096.seed64(17);
    EXPECT_EQ(x4096.as<Xor4096State>().index, 0u);
    EXPECT_EQ(x4096.as<Xor4096State>().words[63], fmix64(17 + 63));
    x4096.next64();
    EXPECT_EQ(x4096.as<Xor4096State>().index, 1u);
}

TEST_F(MethodBehaviour, XorgensSeedingEndsAtIndex63AndTheFirstDrawReplacesWord0) {
    MethodBox box(initXorgens);
    box.seed64(1);
    auto& s = box.as<XorgensState>();
    EXPECT_EQ(s.index, 63u);
    const std::vector<uint8_t> seeded = box.bytes(528);
    const uint64_t w1 = s.words[1];
    const uint64_t w0 = s.words[0];
    box.next64();
    EXPECT_EQ(s.index, 0u);
    EXPECT_NE(s.words[0], w0);
    EXPECT_EQ(s.words[1], w1);
    // Reseeding gives the same state again; another seed gives another.
    box.seed64(1);
    EXPECT_EQ(box.bytes(528), seeded);
    box.seed64(2);
    EXPECT_NE(box.bytes(528), seeded);
}


// An index written from outside is masked, never used to read past the words.
TEST_F(MethodBehaviour, OutOfRangeIndexesAreMasked) {
    MethodBox box(initXor1024);
    box.seed64(3);
    box.as<Xor1024State>().index = 0xFFFFFFF0u;  // masks to 0
    MethodBox ref(initXor1024);
    ref.seed64(3);
    EXPECT_EQ(box.next64(), ref.next64());
}

TEST_F(MethodBehaviour, NextThirtyTwoTakesTheUpperHalfOfWholeDraws) {
    for (InitFn init : {initXor64, initXor128, initXor1024, initXor4096, initXorgens, initFry2x64, initFry4x64,
                        initPcg64i, initMh3, initSubkey64}) {
        MethodBox a(init), b(init);
        a.seed64(1234);
        a.key64(5);
        b.seed64(1234);
        b.key64(5);
        for (int i = 0; i < 9; ++i) ASSERT_EQ(a.next32(), uint32_t(b.next64() >> 32)) << a.record.name;
    }
}

// ---- Threefry -----------------------------------------------------------------------------------

TEST_F(MethodBehaviour, ThreefryDrawsComeFromCounterOneUnderTheSeededKey) {
    const uint64_t s = 0x0123456789ABCDEFull;
    MethodBox box(initFry2x64);
    box.seed64(s);
    const uint64_t key[2] = {s, fmix64(s + 1)};
    uint64_t ctr[2] = {1, 0}, block[2];
    threefry::block2x64(ctr, key, block);
    EXPECT_EQ(box.next64(), block[0]);
    EXPECT_EQ(box.next64(), block[1]);
    ctr[0] = 2;
    threefry::block2x64(ctr, key, block);
    EXPECT_EQ(box.next64(), block[0]);

    MethodBox four(initFry4x64);
    four.seed64(s);
    const uint64_t key4[4] = {s, fmix64(s + 1), fmix64(s + 2), fmix64(s + 3)};
    const uint64_t ctr4[4] = {1, 0, 0, 0};
    uint64_t block4[4];
    threefry::block4x64(ctr4, key4, block4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(four.next64(), block4[i]);
    EXPECT_EQ(four.as<Threefry4x64State>().counter[0], 2u);

    // FRY2X32 folds a 64-bit seed; next64 takes both words of one block.
    MethodBox two(initFry2x32);
    two.seed64(s);
    const uint32_t s32 = uint32_t(s) ^ uint32_t(s >> 32);
    const uint32_t key2[2] = {s32, fmix32(s32 + 1)};
    const uint32_t ctr2[2] = {1, 0};
    uint32_t block2[2];
    threefry::block2x32(ctr2, key2, block2);
    EXPECT_EQ(two.next64(), (uint64_t(block2[0]) << 32) | block2[1]);
    EXPECT_EQ(two.as<Threefry2x32State>().index, 0u);
    EXPECT_EQ(two.as<Threefry2x32State>().counter[0], 2u);
}

TEST_F(MethodBehaviour, ThreefryCounterCarriesThroughItsWords) {
    MethodBox box(initFry2x64);
    box.seed64(1);
    auto& s = box.as<Threefry2x64State>();
    s.counter[0] = ~0ull;
    s.counter[1] = 7;
    box.next64();
    box.next64();
    EXPECT_EQ(s.counter[0], 0u);
    EXPECT_EQ(s.counter[1], 8u);

    MethodBox four(initFry4x64);
    four.seed64(1);
    auto& f = four.as<Threefry4x64State>();
    f.counter[0] = f.counter[1] = f.counter[2] = f.counter[3] = ~0ull;
    for (int i = 0; i < 4; ++i) four.next64();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.counter[i], 0u);  // the carry out of the top is dropped
}

TEST_F(MethodBehaviour, ThreefryKeysAndStreamsChangeTheirOwnWords) {
    MethodBox box(initFry2x64);
    box.seed64(10);
    auto& s = box.as<Threefry2x64State>();
    const uint64_t key1 = s.key[1];
    EXPECT_EQ(box.key64(0), 0u);
    EXPECT_EQ(box.stream64(0), 2u);
    EXPECT_EQ(s.key[1], key1);
    EXPECT_EQ(s.counter[1], 0u);
    EXPECT_EQ(box.key64(6), 2u);
    EXPECT_EQ(s.key[1], key1 ^ fmix64(6));
    EXPECT_EQ(box.stream64(3), 2u);
    EXPECT_EQ(s.counter[1], fmix64(3));  // assigned, not mixed
    EXPECT_EQ(box.stream64(3), 2u);
    EXPECT_EQ(s.counter[1], fmix64(3));
    const uint64_t keyNow = s.key[1];
    EXPECT_EQ(box.keyDouble(0x1p64), 1u);  // remainder 0: unchanged
    EXPECT_EQ(s.key[1], keyNow);

    MethodBox four(initFry4x64);
    four.seed64(10);
    auto& f = four.as<Threefry4x64State>();
    const uint64_t key2 = f.key[2];
    EXPECT_EQ(four.stream32(9), 1u);
    EXPECT_EQ(f.key[2], key2 ^ fmix64(9));
    EXPECT_EQ(f.counter[1], 0u);

    MethodBox two(initFry2x32);
    two.seed32(10);
    auto& t = two.as<Threefry2x32State>();
    const uint32_t k1 = t.key[1];
    EXPECT_EQ(two.key64(0x0000000500000000ull), 1u);
    EXPECT_EQ(t.key[1], k1);
    EXPECT_EQ(two.key32(5), 2u);
    EXPECT_EQ(t.key[1], k1 ^ fmix32(5));
    EXPECT_EQ(two.stream32(4), 2u);
    EXPECT_EQ(t.counter[1], fmix32(4));
}

// A key or stream applied in the middle of a block takes effect from the next block.
TEST_F(MethodBehaviour, ThreefryChangesTakeEffectFromTheNextBlock) {
    MethodBox a(initFry4x64), b(initFry4x64);
    a.seed64(77);
    b.seed64(77);
    a.next64();
    b.next64();
    b.key64(12345);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.next64(), b.next64());
    EXPECT_NE(a.next64(), b.next64());
}

// Seeking to position p puts the generator at word p mod N of the block of counter p / N. Seeding
// starts at counter 1, position N, so seeking to N + p equals drawing p times after seeding; from
// counter 0 (position 0), seeking to p equals drawing p times.
template <typename Draw, typename Seek>
void checkSeek(InitFn init, uint64_t blockWords, Draw draw, Seek seek) {
    MethodBox walker(init);
    walker.seed64(31337);
    walker.stream64(5);
    std::vector<uint64_t> drawn;
    for (int i = 0; i < 40; ++i) drawn.push_back(draw(walker));
    for (uint64_t p = 0; p < 30; ++p) {
        MethodBox box(init);
        box.seed64(31337);
        box.stream64(5);
        seek(box, blockWords + p);
        for (uint64_t i = p; i < p + 10; ++i) ASSERT_EQ(draw(box), drawn[i]) << box.record.name << " seek " << p;
    }
    MethodBox zero(init);
    zero.seed64(31337);
    seek(zero, 0);
    std::vector<uint64_t> fromZero;
    for (int i = 0; i < 12; ++i) fromZero.push_back(draw(zero));
    for (uint64_t p = 0; p < 8; ++p) {
        MethodBox box(init);
        box.seed64(31337);
        seek(box, p);
        EXPECT_EQ(draw(box), fromZero[p]);
    }
}

TEST_F(MethodBehaviour, ThreefrySeekingToAPositionEqualsDrawingThere) {
    auto draw64 = [](MethodBox& b) { return b.next64(); };
    auto seek64 = [](MethodBox& b, uint64_t p) { return b.seek64(p); };
    checkSeek(initFry2x64, 2, draw64, seek64);
    checkSeek(initFry4x64, 4, draw64, seek64);
    checkSeek(initFry2x32, 2, [](MethodBox& b) { return uint64_t(b.next32()); },
              [](MethodBox& b, uint64_t p) { return b.seek32(uint32_t(p)); });

    // The split itself, and the block computed at once when the index is not 0.
    MethodBox box(initFry4x64);
    box.seed64(4);
    box.seek64(4 * 1000 + 3);
    auto& s = box.as<Threefry4x64State>();
    EXPECT_EQ(s.counter[0], 1000u);
    EXPECT_EQ(s.index, 3u);
    uint64_t block[4];
    threefry::block4x64(s.counter, s.key, block);
    EXPECT_EQ(s.block[3], block[3]);
}

// An index the draws cannot serve (written from outside) starts a fresh block rather than read
// past the block.
TEST_F(MethodBehaviour, ThreefryOutOfRangeIndexStartsANewBlock) {
    MethodBox a(initFry2x64), b(initFry2x64);
    a.seed64(6);
    b.seed64(6);
    a.as<Threefry2x64State>().index = 7;
    EXPECT_EQ(a.next64(), b.next64());
    EXPECT_EQ(a.next64(), b.next64());
}

// ---- PCG ----------------------------------------------------------------------------------------

TEST_F(MethodBehaviour, PcgSeedAndKeyWords) {
    MethodBox box(initPcg64i);
    const uint64_t s = 0xABCDEF12345ull;
    box.seed64(s);
    auto& p = box.as<Pcg64iState>();
    EXPECT_EQ(p.state, s + 1);
    EXPECT_EQ(p.increment, 1u);
    // The first draw steps to x = (s + 1) × multiplier + 1 and permutes x.
    const uint64_t x = (s + 1) * 0x5851F42D4C957F2Dull + 1;
    const uint64_t t = ((x >> ((x >> 59) + 5)) ^ x) * 0xAEF17502108EF2D9ull;
    EXPECT_EQ(box.next64(), (t >> 43) ^ t);
    EXPECT_EQ(p.state, x);

    EXPECT_EQ(box.key32(0), 0u);
    EXPECT_EQ(p.increment, 1u);
    const uint64_t before = p.state;
    EXPECT_EQ(box.key64(7), 2u);
    EXPECT_EQ(p.increment, 15u);
    EXPECT_EQ(p.state, before + 14);

    MethodBox small(initPcg32i);
    small.seed64(0x0000000100000002ull);  // folds to 3
    EXPECT_EQ(small.as<Pcg32iState>().state, 4u);
    EXPECT_EQ(small.key64(0x0000000800000000ull), 1u);
    EXPECT_EQ(small.as<Pcg32iState>().increment, 1u);
    EXPECT_EQ(small.key32(0x80000000u), 2u);  // 2k + 1 wraps modulo 2^32
    EXPECT_EQ(small.as<Pcg32iState>().increment, 1u);
    EXPECT_EQ(small.as<Pcg32iState>().state, 4u);
}

// ---- SUBKEY -------------------------------------------------------------------------------------

TEST_F(MethodBehaviour, SubkeySubtractsItsStride) {
    MethodBox box(initSubkey32);
    box.seed32(10);
    EXPECT_EQ(box.key32(3), 2u);
    const uint32_t expected[] = {7, 4, 1, 0xFFFFFFFE, 0xFFFFFFFB};
    for (uint32_t e : expected) EXPECT_EQ(box.next32(), e);

    MethodBox pair(initSubkey32);
    pair.seed32(10);
    pair.key32(3);
    EXPECT_EQ(pair.next64(), (7ull << 32) | 4u);

    MethodBox wide(initSubkey64);
    wide.seed64(10);
    EXPECT_EQ(wide.key32(3), 1u);
    EXPECT_EQ(wide.next64(), 7u);
    EXPECT_EQ(wide.key64(1ull << 40), 2u);
    EXPECT_EQ(wide.next64(), 7u - (1ull << 40));

    // Without a key the stride is the zero-filled area's 0: every draw is the seed; reseeding keeps
    // a stride once set.
    MethodBox plain(initSubkey64);
    plain.seed64(99);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(plain.next64(), 99u);
    plain.key64(2);
    plain.seed64(50);
    EXPECT_EQ(plain.next64(), 48u);
}

TEST_F(MethodBehaviour, RejectingConversionsGiveUpOnAnAllZeroGenerator) {
    MethodBox box(initSubkey32);
    box.as<SubKey32State>() = {0, 0};
    EXPECT_EQ(box.uniform(20), 0.0);
    MethodBox wide(initSubkey64);
    wide.as<SubKey64State>() = {0, 0};
    EXPECT_EQ(wide.uniform(25), 0.0);
    EXPECT_EQ(wide.uniform(30), 0.0);
    EXPECT_EQ(wide.uniform(35), 0.0);
}

// ---- RANUNI -------------------------------------------------------------------------------------

TEST_F(MethodBehaviour, RanuniReducesEveryThirtyTwoBitValue) {
    MethodBox box(initRanuni);
    EXPECT_EQ(box.seed32(1), 2u);
    EXPECT_EQ(box.uniform(17), 397204094.0 / 2147483647.0);
    EXPECT_EQ(box.as<RanuniState>().value, 397204094u);

    box.seed32(0x80000000u);
    EXPECT_EQ(box.as<RanuniState>().value, 0x80000000u);  // stored unreduced
    EXPECT_EQ(box.next32(), 397204094u);

    box.seed32(1);
    EXPECT_EQ(box.next64(), (397204094ull << 32) | (397204094ull * 397204094ull % 2147483647ull));

    // Seeds ≡ 0 would give 0 for ever; the step re-seeds with 5489 instead.
    const uint64_t revived = 5489ull * 397204094ull % 2147483647ull;
    for (uint32_t fixedPoint : {2147483647u, 4294967294u}) {
        box.seed32(fixedPoint);
        EXPECT_EQ(box.uniform(17), static_cast<double>(revived) / 2147483647.0);
    }
    // The largest 32-bit value and the values near the modulus reduce correctly.
    for (uint64_t v : {0xFFFFFFFFull, 2147483646ull, 2147483648ull, 12345ull}) {
        box.seed32(uint32_t(v));
        EXPECT_EQ(box.next32(), (v % 2147483647ull) * 397204094ull % 2147483647ull) << v;
    }
    EXPECT_EQ(box.seed64(0x0000000100000002ull), 1u);
    EXPECT_EQ(box.as<RanuniState>().value, 3u);
}

// ---- states that can only give zeros ----------------------------------------------------------

// Every generator whose recurrence keeps the all-zero state re-seeds as by the seed 5489 when a draw
// meets that state, by whatever way it got there, and goes on as that seed does. The 32-bit
// Mersenne Twisters re-seed with the 2002 initialisation, so theirs go on as MT32 does.
TEST_F(MethodBehaviour, StatesThatCanOnlyGiveZerosAreReseeded) {
    enum class Kill { LoadZeros, ClearXorgensWords, Seed32 };
    struct Case {
        InitFn init;
        Kill kill;
        uint32_t seed;  // for Kill::Seed32
        InitFn reference;
    };
    const Case cases[] = {
        {initXor64, Kill::LoadZeros, 0, initXor64},
        {initXor128, Kill::LoadZeros, 0, initXor128},
        {initXor1024, Kill::LoadZeros, 0, initXor1024},
        {initXor4096, Kill::LoadZeros, 0, initXor4096},
        {initXorgens, Kill::ClearXorgensWords, 0, initXorgens},
        {initMh3, Kill::LoadZeros, 0, initMh3},
        {initMt64, Kill::LoadZeros, 0, initMt64},
        {initMt32, Kill::LoadZeros, 0, initMt32},
        {initMt1998, Kill::LoadZeros, 0, initMt32},
        {initMthybrid, Kill::LoadZeros, 0, initMt32},
        {initRanuni, Kill::Seed32, 0x7FFFFFFFu, initRanuni},
        {initRanuni, Kill::Seed32, 0xFFFFFFFEu, initRanuni},
    };
    static const std::vector<uint8_t> zeros(2512, 0);
    for (const Case& c : cases) {
        MethodBox box(c.init);
        SCOPED_TRACE(box.record.name);
        box.seed64(99);
        switch (c.kill) {
            case Kill::LoadZeros:
                ASSERT_EQ(box.loadBytes(zeros.data(), static_cast<int32_t>(zeros.size())), 2u);
                break;
            case Kill::ClearXorgensWords:
                for (uint64_t& w : box.as<XorgensState>().words) w = 0;
                break;
            case Kill::Seed32:
                box.seed32(c.seed);
                break;
        }
        MethodBox reference(c.reference);
        reference.seed64(5489);
        for (int i = 0; i < 40; ++i) ASSERT_EQ(box.next64(), reference.next64()) << "draw " << i;
    }
}

// ---- MH3 ----------------------------------------------------------------------------------------

TEST_F(MethodBehaviour, Mh3DrawsIterateFromTheSeed) {
    MethodBox box(initMh3);
    box.seed64(12);
    EXPECT_EQ(box.next32(), uint32_t(fmix64(12) >> 32));
    EXPECT_EQ(box.as<Mh3State>().value, fmix64(12));
    EXPECT_EQ(box.next64(), fmix64(fmix64(12)));
}

// ---- RDRAND -------------------------------------------------------------------------------------

TEST_F(MethodBehaviour, RdrandHasNoStateAndTakesNoSeed) {
    MethodBox box(initRdrand);
    EXPECT_EQ(box.stateSize(), 0u);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(box.loadBytes(bytes, 4), 0u);
    EXPECT_EQ(box.seed32(5), 0u);
    EXPECT_EQ(box.seed64(5), 0u);
    EXPECT_EQ(box.seedDouble(5.0), 0u);
    EXPECT_EQ(box.bytes(64), std::vector<uint8_t>(64, 0));
}

TEST_F(MethodBehaviour, RdrandWithoutTheInstructionDrawsZero) {
    host_.setRdrand(false);
    MethodBox box(initRdrand);
    EXPECT_EQ(box.next32(), 0u);
    EXPECT_EQ(box.next64(), 0u);
    EXPECT_EQ(box.uniform(23), 0.0);
    EXPECT_EQ(box.uniform(21), 0.5 * 0x1p-32);
    EXPECT_EQ(box.uniform(22), 0x1p-32);
    EXPECT_EQ(box.uniform(27), 0x1p-53);
    EXPECT_EQ(box.uniform(20), 0.0);
    EXPECT_EQ(box.uniform(25), 0.0);
    EXPECT_EQ(box.uniform(35), 0.0);
    // The standard uniform returns rather than wait for a draw that cannot come.
    EXPECT_EQ(box.uniform(30), 0.0);
    EXPECT_EQ(box.uniform(16), 0.0);
}

// The host answers every question from one processor-information record, read from CPUID when it
// starts; its RDRAND switch rewrites the one bit in place, both ways.
TEST_F(MethodBehaviour, HostHoldsOneProcessorRecord) {
    namespace hh = qpr::host;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) GTEST_SKIP() << "no CPUID leaf 1";
    const void* record = hh::systemQuery(hh::HX_QUERY_KIND_PROCESSOR, hh::HX_QUERY_SELECT_PROCESSOR);
    ASSERT_NE(record, nullptr);
    const auto* info = static_cast<const hh::ProcessorInfo*>(record);
    EXPECT_EQ(info->status, 0u);
    EXPECT_EQ(info->leaf1Eax, a);
    for (bool present : {false, true, false, true}) {
        host_.setRdrand(present);
        EXPECT_EQ(hh::systemQuery(hh::HX_QUERY_KIND_PROCESSOR, hh::HX_QUERY_SELECT_PROCESSOR), record);
        EXPECT_EQ(info->leaf1Ecx, present ? c : c & ~hh::HX_CPUID1_ECX_RDRAND);
        EXPECT_EQ(processorHasRdrand(), present && (c & hh::HX_CPUID1_ECX_RDRAND) ? 1 : 0);
    }
}

TEST_F(MethodBehaviour, RdrandWithTheInstructionDrawsFromIt) {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 30))) GTEST_SKIP() << "no RDRAND on this processor";
    host_.setRdrand(true);
    MethodBox box(initRdrand);
    uint64_t seen = 0;
    for (int i = 0; i < 64; ++i) seen |= box.next64();
    EXPECT_NE(seen, 0u);
    for (int i = 0; i < 100; ++i) {
        const double u = box.uniform(30);
        EXPECT_GT(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
}

}  // namespace

namespace {

// ---- dumps --------------------------------------------------------------------------------------

class MethodDumps : public qprtest::MethodTest {
protected:
    // Elements printed by the dumps since the last call ("   %3i: value" pairs) and whether the
    // omission line came.
    std::pair<int, bool> printed() {
        int elements = 0;
        bool omitted = false;
        for (const hx::Message& m : host_.messages()) {
            if (m.kind != hx::Message::Kind::Line || m.level != 0) continue;
            if (m.text.find("Further elements omitted.") != std::string::npos) omitted = true;
            for (size_t at = m.text.find(':'); at != std::string::npos; at = m.text.find(':', at + 1)) ++elements;
        }
        host_.clearMessages();
        return {elements, omitted};
    }
};

// Each method prints its whole state area, ⌊size/8⌋ or ⌊size/4⌋ words, and no more.
TEST_F(MethodDumps, DumpsPrintTheWholeStateArea) {
    const struct {
        InitFn init;
        int words64, words32;
    } rows[] = {{initXor64, 1, 2},     {initXor128, 2, 4},   {initXor1024, 17, 34}, {initXor4096, 65, 130},
                {initXorgens, 66, 132}, {initFry2x64, 7, 14}, {initFry2x32, 3, 7},    {initFry4x64, 13, 26},
                {initSubkey32, 1, 2},  {initSubkey64, 2, 4}, {initPcg32i, 1, 2},     {initPcg64i, 2, 4},
                {initMh3, 1, 2},       {initRanuni, 0, 1},   {initRdrand, 0, 0}};
    for (const auto& r : rows) {
        MethodBox box(r.init);
        SCOPED_TRACE(box.record.name);
        box.seed64(3);
        host_.clearMessages();
        box.slot<DumpFn>(2)(box.state, 1000);
        EXPECT_EQ(printed(), std::make_pair(r.words64, false));
        box.slot<DumpFn>(1)(box.state, 1000);
        EXPECT_EQ(printed(), std::make_pair(r.words32, false));
        if (r.words32 > 1) {
            box.slot<DumpFn>(1)(box.state, 1);
            EXPECT_EQ(printed(), std::make_pair(1, true));
        }
    }
}

}  // namespace
