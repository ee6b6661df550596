// The generators under selection and the RNG object's set-up: every accepted name selects its
// method, RDRAND falls back where the processor lacks it, and the object seeds, moves to the stream
// and keys each method in order, folding the stream number into the key of methods without streams.
#include <cctype>
#include <cstdint>
#include <deque>
#include <cstring>
#include <string>
#include <vector>

#include "rng/method.h"
#include "rng/methods/pcg.h"
#include "rng/methods/small_states.h"
#include "rng/engine/object.h"
#include "rng/engine/select.h"
#include "tests/unit/rng_methods_support.h"

namespace {

using namespace qpr::rng;
using qprtest::MethodBox;

class MethodSetup : public qprtest::MethodTest {
protected:
    void SetUp() override {
        MethodTest::SetUp();
        host_.setNumber("hxbug.RNGSEED", 42.0);
    }

    // Selects through 16-bit text, as the host hands names in.
    uint32_t select(const std::u16string& name, RngMethod* record) {
        return selectMethod(name.c_str(), static_cast<int32_t>(name.size()), record, RNG_SETUP_WIDE_NAME);
    }

    // An object set up for `method` with the given seed, key and stream.
    RngObject* objectFor(const std::u16string& method, uint64_t seed, uint64_t key, uint64_t stream) {
        names_.push_back(method);
        RngObject* object = createRngObject(session_->handle(), 0, 0);
        EXPECT_NE(object, nullptr);
        object->requestedName = names_.back().c_str();
        object->setupFlags |= RNG_SETUP_WIDE_NAME;
        object->seed = seed;
        object->key = key;
        object->stream = stream;
        lastStatus_ = setupRngObject(object);
        return object;
    }

    std::deque<std::u16string> names_{};
    uint32_t lastStatus_ = 0;
};

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST_F(MethodSetup, EveryAcceptedNameSelectsItsMethod) {
    host_.setRdrand(true);
    const struct {
        const char* method;
        std::vector<std::string> names;
    } table[] = {
        {"XOR64", {"XOR64"}},
        {"XOR128", {"XOR128"}},
        {"XOR1024", {"XOR1024"}},
        {"XOR4096", {"XOR4096"}},
        {"XORGENS", {"XORGENS"}},
        {"FRY2X32", {"FRY2X32", "THREEFRY2X32"}},
        {"FRY2X64", {"FRY2X64", "THREEFRY2X64", "TF2"}},
        {"FRY4X64", {"FRY4X64", "THREEFRY4X64", "THREEFRY", "TF", "TF4"}},
        {"RDRAND", {"RDRAND", "HARD", "HARDWARE", "TRNG"}},
        {"SUBKEY32", {"SUBKEY32"}},
        {"SUBKEY64", {"SUBKEY64"}},
        {"RANUNI", {"RANUNI"}},
        {"PCG32I", {"PCG32I"}},
        {"PCG64I", {"PCG64I", "PCG"}},
        {"MH3", {"MH3"}},
    };
    for (const auto& row : table) {
        for (const std::string& name : row.names) {
            for (const std::string& spelled : {name, lower(name), " " + lower(name) + "  "}) {
                RngMethod record;
                EXPECT_EQ(select(wide(spelled), &record), 0u) << spelled;
                EXPECT_STREQ(record.name, row.method) << spelled;
            }
        }
    }
}

TEST_F(MethodSetup, RdrandFallsBackWhereTheProcessorLacksIt) {
    host_.setRdrand(false);
    for (const char* name : {"RDRAND", "trng", "Hard", "HARDWARE"}) {
        RngMethod record;
        EXPECT_EQ(select(wide(name), &record), RNG_STATUS_NO_RDRAND) << name;
        EXPECT_STREQ(record.name, "MTHYBRID");
    }
    for (const char* name : {"XORGENS", "RANUNI"}) {
        RngMethod record;
        EXPECT_EQ(select(wide(name), &record), 0u);
        EXPECT_STREQ(record.name, name);
    }
}

// Without streams of their own, the set-up code passes (key << 21) OR stream (32-bit draws) or
// (key << 43) OR stream (64-bit draws) to the key operation.
TEST_F(MethodSetup, StreamFoldsIntoTheKeyOfMethodsWithoutStreams) {
    RngObject* o = objectFor(u"PCG32I", 10, 3, 5);
    EXPECT_EQ(lastStatus_, 0u);
    const uint32_t k32 = (3u << 21) | 5u;
    auto* p32 = reinterpret_cast<Pcg32iState*>(o->stateArea);
    EXPECT_EQ(p32->increment, 2 * k32 + 1);
    EXPECT_EQ(p32->state, 11 + 2 * k32);

    o = objectFor(u"PCG64I", 10, 3, 5);
    const uint64_t k64 = (3ull << 43) | 5u;
    auto* p64 = reinterpret_cast<Pcg64iState*>(o->stateArea);
    EXPECT_EQ(p64->increment, 2 * k64 + 1);

    o = objectFor(u"SUBKEY32", 100, 2, 1);
    EXPECT_EQ(reinterpret_cast<SubKey32State*>(o->stateArea)->stride, (2u << 21) | 1u);
    o = objectFor(u"SUBKEY64", 100, 2, 1);
    EXPECT_EQ(reinterpret_cast<SubKey64State*>(o->stateArea)->stride, (2ull << 43) | 1u);
}

TEST_F(MethodSetup, AKeyTooLargeToFoldIsReportedAndStillApplied) {
    RngObject* o = objectFor(u"PCG32I", 10, 1024, 5);
    EXPECT_EQ(lastStatus_, RNG_STATUS_KEY_BAD);
    const uint32_t folded = static_cast<uint32_t>((1024ull << 21) | 5u);
    EXPECT_EQ(reinterpret_cast<Pcg32iState*>(o->stateArea)->increment, 2 * folded + 1);
}

// Methods with their own streams are seeded, moved to the stream, then keyed.
TEST_F(MethodSetup, ThreefryIsSeededThenStreamedThenKeyed) {
    struct Row {
        const char16_t* name;
        InitFn init;
        bool wide;
        size_t size;
    } rows[] = {{u"FRY2X64", initFry2x64, true, 56}, {u"FRY4X64", initFry4x64, true, 104},
                {u"FRY2X32", initFry2x32, false, 28}};
    for (const Row& r : rows) {
        RngObject* o = objectFor(r.name, 0x1234, 77, 9);
        EXPECT_EQ(lastStatus_, 0u);
        MethodBox box(r.init);
        if (r.wide) {
            box.seed64(0x1234), box.stream64(9), box.key64(77);
        } else {
            box.seed32(0x1234), box.stream32(9), box.key32(77);
        }
        EXPECT_EQ(std::memcmp(o->stateArea, box.state, r.size), 0) << o->record.name;
    }
}

TEST_F(MethodSetup, TwoSetUpsWithTheSameSettingsDrawTheSame) {
    for (const char16_t* name : {u"XOR64", u"XOR128", u"XOR1024", u"XOR4096", u"XORGENS", u"FRY2X32", u"FRY2X64",
                                 u"FRY4X64", u"SUBKEY32", u"SUBKEY64", u"RANUNI", u"PCG32I", u"PCG64I", u"MH3"}) {
        RngObject* a = objectFor(name, 5, 0, 0);
        RngObject* b = objectFor(name, 5, 0, 0);
        for (int i = 0; i < 50; ++i) ASSERT_EQ(a->generator(a->state), b->generator(b->state)) << a->record.name;
        // A fresh seed (seed 0) comes from hxbug.RNGSEED here.
        RngObject* c = objectFor(name, 0, 0, 0);
        EXPECT_EQ(c->seedUsed, 42u) << c->record.name;
    }
}

}  // namespace
