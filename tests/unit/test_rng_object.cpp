// The RNG object: creation through the library state, set-up as a table of requests and what they
// give, streams and keys through set-up, the seed hash, and the seed sources behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "abi/host_options.h"
#include "module/library_state.h"
#include "rng/method_inits.h"
#include "rng/murmur3.h"
#include "rng/engine/object.h"
#include "rng/seed_sources.h"
#include "rng/engine/select.h"
#include "rng_methods_support.h"

namespace {

using qpr::rng::RngObject;

// The statuses setupRngObject both returns and stores in the object's status field. In SetupTable,
// kUnknown comes with a fall-back to MTHYBRID, while kSeedRefused and kKeyRefused leave RDRAND in
// place.
constexpr uint32_t kUnknown = 0x8c7fe80b;
constexpr uint32_t kSeedRefused = 0x8c7fe80d;
constexpr uint32_t kKeyRefused = 0x8c7fe80f;
constexpr uint32_t kKeyBad = 0x8c7fe810;
// LayoutAndCreation expects this exact value in all three cache fields of a fresh object, and
// EXPECT_EQ compares the doubles exactly.
constexpr double kMinusPi = -3.14159265358979311600;  // bits 0xC00921FB54442D18

class RngObjectTest : public qprtest::MethodTest {
protected:
    // The pool check runs before the base class's TearDown. Any test that leaves a block in the
    // host's general pool therefore fails here.
    void TearDown() override {
        EXPECT_EQ(host_.generalPool().liveBlocks(), 0u);
        qprtest::MethodTest::TearDown();
    }
    // EXPECT_NE only records a failure, so the pointer is returned even when it is null. A seed of
    // 0 does not mean seed 0: LayoutAndCreation shows a nonzero seed chosen in its place.
    RngObject* create(uint64_t seed = 0, uint64_t key = 0) {
        RngObject* o = qpr::rng::createRngObject(session_->handle(), seed, key);
        EXPECT_NE(o, nullptr);
        return o;
    }
    // Keeps only Rng-kind messages, in the order they were issued, so SetupTable can compare the
    // exact sequence of codes. Other kinds of message are ignored.
    std::vector<uint32_t> rngCodes() const {
        std::vector<uint32_t> codes;
        for (const hx::Message& m : host_.messages())
            if (m.kind == hx::Message::Kind::Rng) codes.push_back(m.code);
        return codes;
    }
    // Returns the first matching Rng message. The pointer points into host_.messages(), so it must
    // not be used after clearMessages.
    const hx::Message* find(uint32_t code) const {
        for (const hx::Message& m : host_.messages())
            if (m.kind == hx::Message::Kind::Rng && m.code == code) return &m;
        return nullptr;
    }
    // Each call advances the object's own state. Two objects only line up if they are drawn the
    // same number of times from the same set-up.
    static std::vector<double> draws(RngObject* o, int n) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i) v.push_back(o->generator(o->state));
        return v;
    }
};

TEST_F(RngObjectTest, LayoutAndCreation) {
    RngObject* o = create();
    EXPECT_TRUE(session_->pool->owns(o));
    EXPECT_EQ(o->magic, 123456789u);
    EXPECT_EQ(o->method, &o->record);
    // All three state pointers start at the object's own stateArea, so a fresh object carries its
    // state inline.
    EXPECT_EQ(o->state, o->stateArea);
    EXPECT_EQ(o->stateAlt1, o->stateArea);
    EXPECT_EQ(o->stateAlt2, o->stateArea);
    EXPECT_EQ(o->reservedOne, 1u);
    EXPECT_EQ(o->reservedZero, 0u);
    EXPECT_EQ(o->session, session_->handle());
    EXPECT_EQ(o->requestedName, o->record.name);
    EXPECT_STREQ(o->record.name, "MTHYBRID");
    EXPECT_EQ(o->status, 0u);
    EXPECT_EQ(o->ready, 1);
    EXPECT_EQ(o->stateLength, 2500u);
    EXPECT_NE(o->seed, 0u);
    EXPECT_EQ(o->seedUsed, o->seed);
    // For the default 32-bit method the hash is fmix32 of the seed's low 32 bits.
    // StreamAndKeyReachTheState shows MT64 taking the 64-bit hash instead.
    EXPECT_EQ(o->seedHash, qpr::rng::fmix32(static_cast<uint32_t>(o->seed)));
    EXPECT_EQ(o->generator, reinterpret_cast<qpr::rng::UniformFn>(o->record.slots[qpr::rng::SLOT_UNIFORM_NATIVE]));
    EXPECT_EQ(o->cacheCount, 0x80000001u);
    EXPECT_EQ(o->cacheA, kMinusPi);
    EXPECT_EQ(o->cacheB, kMinusPi);
    EXPECT_EQ(o->cacheC, kMinusPi);
    EXPECT_EQ(o->methodName[0], u'M');
    EXPECT_TRUE(find(0x8c7fe828) == nullptr) << "no method-in-use note without a requested name";
}

TEST_F(RngObjectTest, CreationFailsWhenThePoolIsEmpty) {
    // failAt(1) fails the first pool allocation, so createRngObject returns null. Both set-up
    // calls then return 0x803fc002 for a null object.
    session_->pool->failAt(1);
    EXPECT_EQ(qpr::rng::createRngObject(session_->handle(), 0, 0), nullptr);
    EXPECT_EQ(qpr::rng::setupRngObject(nullptr), 0x803fc002u);
    EXPECT_EQ(qpr::rng::applySeedStreamKey(nullptr), 0x803fc002u);
}

TEST_F(RngObjectTest, LibraryStateCreatesTheObjectWithRngseed) {
    // The option sits among others in the startup text. Reading it with a nonzero value is what
    // raises optionAcknowledgements, as HostOptionValue checks case by case.
    host_.setStartupText("-nosplash -rngseed=4242 -other");
    ASSERT_EQ(qpr::createLibraryState(session_->handle()), 0u);
    auto* state = static_cast<qpr::LibraryState*>(session_->itemTable[qpr::host::HX_ITEM_LIBRARY_STATE]);
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->rng, nullptr);
    EXPECT_EQ(state->rng->seedUsed, 4242u);
    EXPECT_GT(host_.optionAcknowledgements(), 0);
}

TEST_F(RngObjectTest, LibraryStateReportsNoMemoryWhenTheObjectCannotBeMade) {
    session_->pool->failAt(2);  // the state block itself, then the RNG object
    EXPECT_EQ(qpr::createLibraryState(session_->handle()), qpr::STATUS_NO_MEMORY);
}

// Set-up as a table: what the host writes into the object and what set-up makes of it.
TEST_F(RngObjectTest, SetupTable) {
    host_.setNumber("hxbug.RNGSEED", 42);  // every fresh seed is 42
    // A seed number that is missing, 0 or negative (-3.0) gives no seed. Each such row in the
    // table falls back to the fresh seed 42.
    const double missing = qpr::missingValue();
    // The reduction of 77.5 into 1..2^32 - 3.
    int e;
    const double m775 = std::frexp(77.5, &e);
    // Trace: 77.5 = 0.60546875 · 2^7. Then (0.60546875 − 0.5) · 2 = 0.2109375, times 4294967293
    // gives 905969663.37, and adding 1 and flooring gives 905969664. The integer 77.0 is already
    // in range and stays 77.
    const uint64_t reduced775 = static_cast<uint64_t>(std::floor((m775 - 0.5) * 2 * (4294967295.0 - 2) + 1));
    // The first six fields are what the host writes into the object before set-up. The last four
    // are what set-up must leave: status, the record's method name, seedUsed and the Rng message
    // codes in order.
    struct Case {
        const char* method;
        uint64_t seed;
        double seedNumber;
        uint64_t key;
        double keyNumber;
        uint64_t stream;
        uint32_t status;
        const char* methodAfter;
        uint64_t seedUsed;
        std::vector<uint32_t> messages;
    };
    // A nonzero seed wins over the seed number. A seed number of 2^70 has mantissa 0.5, the bottom
    // of the range, so it reduces to 1. A missing key number is accepted, but -1.0 and 2.5 give
    // kKeyBad. MT64 takes a key of ~0, while MTHYBRID refuses 2^32. RDRAND refuses any seed or key
    // and leaves seedUsed at 0.
    const std::vector<Case> cases = {
        {"MTHYBRID", 0, 77.0, 0, 0, 0, 0, "MTHYBRID", 77, {}},
        {"MTHYBRID", 0, 77.5, 0, 0, 0, 0, "MTHYBRID", reduced775, {0x8c7fe818}},
        {"MTHYBRID", 5, 0, 0, 0, 0, 0, "MTHYBRID", 5, {}},
        {"MTHYBRID", 0, 0, 0, 0, 0, 0, "MTHYBRID", 42, {}},
        {"MTHYBRID", 0, -3.0, 0, 0, 0, 0, "MTHYBRID", 42, {}},
        {"MTHYBRID", 0, missing, 0, 0, 0, 0, "MTHYBRID", 42, {}},
        {"MTHYBRID", 5, 0, 0, -1.0, 0, kKeyBad, "MTHYBRID", 5, {0x8c7fe81b}},
        {"MTHYBRID", 5, 0, 0, 2.5, 0, kKeyBad, "MTHYBRID", 5, {0x8c7fe81b}},
        {"MTHYBRID", 5, 0, 0, missing, 0, 0, "MTHYBRID", 5, {}},
        {"MTHYBRID", 5, 0, 1ull << 32, 0, 0, kKeyBad, "MTHYBRID", 5, {0x8c7fe81c}},
        {"MTHYBRID", 5, 0, 7, 7.0, 3, 0, "MTHYBRID", 5, {}},
        {"MT64", 0, 1180591620717411303424.0, 0, 0, 0, 0, "MT64", 1, {0x8c7fe818}},  // 2^70
        {"MT64", 1ull << 60, 0, ~0ull, 0, 9, 0, "MT64", 1ull << 60, {}},
        {"nope", 5, 0, 0, 0, 0, kUnknown, "MTHYBRID", 5, {}},
        {"RDRAND", 5, 0, 0, 0, 0, kSeedRefused, "RDRAND", 5, {0x8c7fe817}},
        {"RDRAND", 0, 0, 3, 0, 0, kKeyRefused, "RDRAND", 0, {0x8c7fe81a}},
        {"RDRAND", 0, 8.0, 0, 0, 0, kSeedRefused, "RDRAND", 0, {0x8c7fe817}},
        {"PCG32I", 5, 0, 1024, 0, 3, kKeyBad, "PCG32I", 5, {0x8c7fe81c}},
        {"PCG64I", 5, 0, 0x100000, 0, 3, kKeyBad, "PCG64I", 5, {0x8c7fe81c}},
    };
    // Set once before the loop so that the codes listed in each row reach the host, where rngCodes
    // collects them.
    host_.setText("OSENV.QPR_RNG_MESSAGES", std::string("warn"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " seed " + std::to_string(c.seed) + " seedNumber " +
                     std::to_string(c.seedNumber) + " key " + std::to_string(c.key) + " keyNumber " +
                     std::to_string(c.keyNumber));
        // Each row gets a new object, so no earlier row's request or notes carry over. Clearing
        // drops whatever creation issued.
        RngObject* o = create();
        host_.clearMessages();
        // The requests are written straight into the object's fields, and setupRngObject reads
        // them from there.
        o->requestedName = c.method;
        o->seed = c.seed;
        o->seedNumber = c.seedNumber;
        o->key = c.key;
        o->keyNumber = c.keyNumber;
        o->stream = c.stream;
        uint32_t status = qpr::rng::setupRngObject(o);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(o->status, c.status);
        EXPECT_STREQ(o->record.name, c.methodAfter);
        EXPECT_EQ(o->seedUsed, c.seedUsed);
        EXPECT_EQ(rngCodes(), c.messages);
        // These hold for every row, failed or not: the object stays ready, requestedName is
        // repointed at the record's name, and the hash is recomputed from seed with the method's
        // output width.
        EXPECT_EQ(o->ready, 1);
        EXPECT_EQ(o->requestedName, o->record.name);
        EXPECT_EQ(o->seedHash, qpr::rng::seedHash(o->seed, o->record.outputBits));
    }
    // The folding error names the bound 1023 for 32-bit methods.
    RngObject* o = create();
    host_.clearMessages();
    o->requestedName = "PCG32I";
    o->seed = 5;
    o->key = 1024;
    qpr::rng::setupRngObject(o);
    // The three inserts are the key, the 32-bit bound and the method name, all as text.
    const hx::Message* m = find(0x8c7fe81c);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->inserts.size(), 3u);
    EXPECT_EQ(m->inserts[0], "1024");
    EXPECT_EQ(m->inserts[1], "1023");
    EXPECT_EQ(m->inserts[2], "PCG32I");
}

// Identical requests on two separate objects must give identical sequences. Running set-up again
// must restart that sequence, and changing only the stream must move it.
TEST_F(RngObjectTest, SameRequestsGiveTheSameSequence) {
    RngObject* a = create();
    RngObject* b = create();
    for (RngObject* o : {a, b}) {
        o->requestedName = "MT64";
        o->seed = 99;
        o->key = 5;
        o->stream = 2;
        qpr::rng::setupRngObject(o);
    }
    // 700 draws per object compare a long stretch of output, not only the first value.
    EXPECT_EQ(draws(a, 700), draws(b, 700));
    // Set-up again with nothing changed re-seeds the same method.
    qpr::rng::setupRngObject(a);
    qpr::rng::setupRngObject(b);
    EXPECT_EQ(draws(a, 5), draws(b, 5));
    // A different stream or key gives a different sequence.
    b->stream = 3;
    qpr::rng::setupRngObject(b);
    // a is set up again as well, so both objects start freshly seeded and only the stream differs
    // between them.
    qpr::rng::setupRngObject(a);
    EXPECT_NE(draws(a, 5), draws(b, 5));
}

TEST_F(RngObjectTest, StreamAndKeyReachTheState) {
    // MTHYBRID has streams of its own: stream first, then key, both hashed into every word.
    RngObject* o = create();
    o->requestedName = "MT32";
    o->seed = 5489;
    o->stream = 0;
    o->key = 0;
    qpr::rng::setupRngObject(o);
    // The raw 32-bit output slot bypasses the uniform generator. 3499211612 is the first output
    // the test fixes for seed 5489 with stream and key both 0.
    auto next32 = reinterpret_cast<qpr::rng::Next32Fn>(o->record.slots[qpr::rng::SLOT_NEXT32]);
    EXPECT_EQ(next32(o->state), 3499211612u);
    // Only the stream changes, so a different first output shows that the stream is folded into
    // the seeding.
    o->stream = 1;
    qpr::rng::setupRngObject(o);
    EXPECT_NE(next32(o->state), 3499211612u);
    EXPECT_EQ(o->generator, reinterpret_cast<qpr::rng::UniformFn>(o->record.slots[qpr::rng::SLOT_UNIFORM_NATIVE]));
    // MT64's generator is slot 16 (it has no slot 17); its seed hash is the 64-bit one.
    o->requestedName = "MT64";
    o->stream = 0;
    qpr::rng::setupRngObject(o);
    EXPECT_EQ(o->generator, reinterpret_cast<qpr::rng::UniformFn>(o->record.slots[qpr::rng::SLOT_UNIFORM]));
    // MT64's hash is the low 32 bits of fmix64 of the seed, not fmix32. Its state length is 2504
    // against MTHYBRID's 2500.
    EXPECT_EQ(o->seedHash, static_cast<uint32_t>(qpr::rng::fmix64(5489)));
    EXPECT_EQ(o->stateLength, 2504u);
}

TEST_F(RngObjectTest, MethodInUseNoteOncePerRequest) {
    // The "notes" setting lets the method-in-use notes reach the host. The lower-case name still
    // resolves to MT64, and the note carries the method's description and the seed.
    host_.setText("OSENV.QPR_RNG_MESSAGES", std::string("notes"));
    RngObject* o = create();
    host_.clearMessages();
    o->requestedName = "mt64";
    o->seed = 12;
    qpr::rng::setupRngObject(o);
    const hx::Message* note = find(0x8c7fe829);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->inserts[0], "64-bit Mersenne Twister");
    EXPECT_EQ(note->inserts[1], "12");
    host_.clearMessages();
    // Setting up again with the same request issues no note. A new name text with a key set then
    // issues 0x8c7fe82a.
    qpr::rng::setupRngObject(o);
    EXPECT_EQ(find(0x8c7fe829), nullptr) << "not again for the same request";
    o->requestedName = "MT64";
    o->key = 3;
    qpr::rng::setupRngObject(o);
    EXPECT_NE(find(0x8c7fe82a), nullptr) << "a new request notes again, with the key";
}

// ---- seed sources -----------------------------------------------------------------------------

TEST_F(RngObjectTest, FreshSeedsHonourTheOverride) {
    // The override passes straight through: 42 becomes 42 in both widths, and -1 becomes all ones
    // for 64 bits and -1 for 32 bits, with no range applied.
    host_.setNumber("hxbug.RNGSEED", 42);
    EXPECT_EQ(qpr::rng::freshSeed64(), 42u);
    EXPECT_EQ(qpr::rng::freshSeed32(), 42);
    host_.setNumber("hxbug.RNGSEED", -1);
    EXPECT_EQ(qpr::rng::freshSeed64(), ~0ull);
    EXPECT_EQ(qpr::rng::freshSeed32(), -1);
}

TEST_F(RngObjectTest, FreshSeedsArriveWithAFrozenClockAndNoRdrand) {
    host_.setRdrand(false);
    // With no RDRAND and a frozen clock, seeds must still arrive. The 64-bit seed stays below
    // 2^53, and the 32-bit one lies in 1..0x7FFFFFFE.
    host_.freezeClock(true);
    EXPECT_EQ(qpr::rng::processorHasRdrand(), 0);
    uint64_t s64 = qpr::rng::freshSeed64();
    EXPECT_LT(s64, 1ull << 53);
    int32_t s32 = qpr::rng::freshSeed32();
    EXPECT_GT(s32, 0);
    EXPECT_NE(s32, 0x7FFFFFFF);
}

TEST_F(RngObjectTest, FreshSeedsFromTheProcessorOrTheClock) {
    for (bool rdrand : {true, false}) {
        host_.setRdrand(rdrand);
        // The RDRAND pass is skipped when the processor lacks the instruction even after
        // setRdrand(true), so only the clock path is tested there.
        if (rdrand && !qpr::rng::processorHasRdrand()) continue;
        for (int i = 0; i < 50; ++i) {
            EXPECT_LT(qpr::rng::freshSeed64(), 1ull << 53);
            int32_t s = qpr::rng::freshSeed32();
            EXPECT_GT(s, 0);
            EXPECT_NE(s, 0x7FFFFFFF);
        }
    }
}

// Zero, negative, missing and NaN inputs all give 0 without error. A whole number up to the bound
// is returned unchanged. Anything larger goes through the mantissa reduction: 4294967296 = 0.5 ·
// 2^33 reduces to 1, and 0.75 gives floor(0.5 · 4294967293 + 1) = 2147483647.
TEST_F(RngObjectTest, ReduceSeedNumber) {
    host_.setText("OSENV.QPR_RNG_MESSAGES", std::string("all"));
    struct Case {
        double s;
        uint64_t max;
        double expected;
        bool error;
    };
    const double two64 = 18446744073709551616.0;
    const Case cases[] = {
        {77.0, 0xFFFFFFFF, 77.0, false},
        {-3.0, 0xFFFFFFFF, 0.0, false},
        {0.0, 0xFFFFFFFF, 0.0, false},
        {qpr::missingValue(), ~0ull, 0.0, false},
        {std::nan(""), ~0ull, 0.0, false},
        {4294967295.0, 0xFFFFFFFF, 4294967295.0, false},
        {4294967296.0, 0xFFFFFFFF, 1.0, false},  // mantissa 0.5: the bottom of the range
        {0.75, 0xFFFFFFFF, std::floor(0.25 * 2 * (4294967295.0 - 2) + 1), false},
        {two64, ~0ull, 1.0, false},
        {5.0, 1, 0.0, true},  // bound 1: the result falls below 1
    };
    for (const Case& c : cases) {
        host_.clearMessages();
        EXPECT_EQ(qpr::rng::reduceSeedNumber(c.s, c.max), c.expected) << c.s;
        EXPECT_EQ(find(0x8c7fe819) != nullptr, c.error) << c.s;
    }
}

TEST_F(RngObjectTest, HostOptionValue) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Matching ignores case and leading blanks or tabs. A bare option with no value gives 1, and a
    // value counts only after '=', so "-rngseed 42" also gives 1. Longer names do not match,
    // "-rng*" stands for the option, and the last occurrence wins.
    const Case cases[] = {
        {"-rngseed=42", 42},
        {"  -RNGSEED=7 ", 7},
        {"-rngseed", 1},
        {"-rngseed 42", 1},
        {"-rngseedx=5", 0},
        {"-rng_seed=5", 0},
        {"-rng*=9", 9},
        {"-rngseed=5 -rngseed=11", 11},
        {"-other=3", 0},
        {"", 0},
        {"\t-rngseed=12", 12},
    };
    for (const Case& c : cases) {
        host_.setStartupText(c.text);
        int before = host_.optionAcknowledgements();
        EXPECT_EQ(qpr::hostOptionValue("-rngseed"), c.value) << "'" << c.text << "'";
        // An acknowledgement is counted only when a nonzero value was found.
        EXPECT_EQ(host_.optionAcknowledgements() > before, c.value != 0) << "'" << c.text << "'";
    }
}

}  // namespace
