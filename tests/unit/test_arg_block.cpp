// The argument-block builder called again and again over one block, as the benchmarks and the
// fuzz harness do: each call starts from clean statuses, outputs and result place, while the
// site word and a session the function stored stay; a failing result pool fails the k-th growth
// of every call; and a long block of mixed arguments with any flags is laid out as described.
// (Single calls through CallSite are covered in test_hxhost.cpp.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "abi/callframe.h"
#include "abi/host.h"
#include "hxhost/arg_block.h"

namespace {

namespace hh = qpr::host;

int g_token = 0;

// On the first call at a site: marks argument 1, writes the output argument 2, stores a session.
uint32_t actOnFirstCall(qpr::ArgBlock* args, void* result) {
    if (args->session == nullptr) args->session = &g_token;
    if (args->siteWord++ == 0) {
        args->arg(0).status |= qpr::ARG_STATUS_REJECTED;
        *qpr::numberOutput(args->arg(1)) = 5;
        *static_cast<double*>(result) = 1;
    }
    return 0;
}

TEST(ArgBlockBuilder, EachCallOverTheSameBlockStartsClean) {
    hx::ArgBlockBuilder b;
    b.addText("a");
    b.addOut();
    b.numberResult();
    qpr::ArgBlock* block = b.block();
    EXPECT_EQ(b.session(), nullptr);

    b.call(&actOnFirstCall);
    EXPECT_EQ(b.status(0), qpr::ARG_STATUS_REJECTED);
    EXPECT_EQ(b.output(1), 5);
    EXPECT_TRUE(b.numberWritten());

    b.call(&actOnFirstCall);
    EXPECT_EQ(b.block(), block) << "the block is not rebuilt";
    EXPECT_EQ(b.status(0), 0);
    EXPECT_EQ(qpr::doubleBits(b.output(1)), qpr::MISSING_VALUE_BITS);
    EXPECT_FALSE(b.numberWritten());
    EXPECT_EQ(b.siteWord(), 2u);
    EXPECT_EQ(b.session(), &g_token) << "the session the function stored stays";
}

// Grows the result twice, to 16 and to 64 bytes, and writes what fits.
uint32_t growTwice(qpr::ArgBlock*, void* result) {
    auto* rb = static_cast<qpr::ResultBuffer*>(result);
    for (int64_t size : {16, 64}) {
        void* grown = hh::reallocate(static_cast<hh::MemoryPool*>(rb->pool), rb->data, static_cast<uint64_t>(size),
                                     hh::HX_REALLOC_RESULT);
        if (!grown) return qpr::STATUS_RESULT_NO_ROOM;
        rb->data = static_cast<uint8_t*>(grown);
        rb->capacity = size;
        std::memset(rb->data, 'g', static_cast<size_t>(size));
        rb->length = size;
    }
    return 0;
}

TEST(ArgBlockBuilder, AFailingResultPoolFailsTheSameGrowthOfEveryCall) {
    struct Case {
        uint64_t failAt;
        uint32_t status;
        int64_t length;
    } cases[] = {{0, 0, 64}, {1, qpr::STATUS_RESULT_NO_ROOM, 0}, {2, qpr::STATUS_RESULT_NO_ROOM, 16}, {3, 0, 64}};
    for (const Case& c : cases) {
        hx::ArgBlockBuilder b;
        b.growableResult(32767, c.failAt);
        for (int call = 0; call < 3; ++call) {
            EXPECT_EQ(b.call(&growTwice), c.status) << "fail at " << c.failAt << ", call " << call;
            EXPECT_EQ(b.resultBytes(), std::string(static_cast<size_t>(c.length), 'g'));
            EXPECT_FALSE(b.wroteOutsideResult());
            const hx::Pool* pool = hx::Pool::fromHost(static_cast<hh::MemoryPool*>(b.result().pool));
            EXPECT_EQ(pool->liveBlocks(), c.length > 0 ? 1u : 0u) << "the previous call's result went back";
        }
    }
}

// Writes maxLength bytes into a fixed area, or one more when the site word says so.
uint32_t fillFixed(qpr::ArgBlock* args, void* result) {
    auto* rb = static_cast<qpr::ResultBuffer*>(result);
    std::memset(rb->data, 'x', static_cast<size_t>(rb->maxLength) + (args->siteWord == 1 ? 1 : 0));
    rb->length = rb->maxLength;
    return 0;
}

TEST(ArgBlockBuilder, AFixedAreaIsGuardedAgainOnEveryCall) {
    hx::ArgBlockBuilder b;
    b.fixedResult(8);
    const bool overruns[] = {false, true, false};
    for (bool overrun : overruns) {
        b.setSiteWord(overrun ? 1 : 0);
        b.call(&fillFixed);
        EXPECT_EQ(b.wroteOutsideResult(), overrun);
        EXPECT_EQ(b.resultBytes(), "xxxxxxxx");
    }
}

// Marks argument 1 and appends one byte to whatever length the result arrives with.
uint32_t markAndAppend(qpr::ArgBlock* args, void* result) {
    args->arg(0).status |= qpr::ARG_STATUS_REJECTED;
    auto* rb = static_cast<qpr::ResultBuffer*>(result);
    rb->data[rb->length] = 'y';
    rb->length += 1;
    return 0;
}
uint32_t leaveAlone(qpr::ArgBlock*, void*) { return 0; }

// The timing loops' repeated call: a fresh result each time, the statuses as the last call left
// them; with a growable result it is the full call.
TEST(ArgBlockBuilder, CallAgainMakesOnlyTheResultFresh) {
    hx::ArgBlockBuilder b;
    b.addText("a");
    b.fixedResult(8);
    for (int i = 0; i < 3; ++i) {
        b.callAgain(&markAndAppend);
        EXPECT_EQ(b.resultBytes(), "y");
    }
    b.callAgain(&leaveAlone);
    EXPECT_EQ(b.status(0), qpr::ARG_STATUS_REJECTED);
    b.call(&leaveAlone);
    EXPECT_EQ(b.status(0), 0);

    b.growableResult(32767, 1);
    EXPECT_EQ(b.callAgain(&growTwice), qpr::STATUS_RESULT_NO_ROOM);
    EXPECT_EQ(b.callAgain(&growTwice), qpr::STATUS_RESULT_NO_ROOM);
}

struct Seen {
    std::vector<uint8_t> flags;
    std::vector<std::string> texts;
    std::vector<bool> hasValue;
} g_seen;

uint32_t recordArgs(qpr::ArgBlock* args, void*) {
    g_seen = Seen{};
    for (int i = 0; i < args->argc; ++i) {
        const qpr::ArgEntry& e = args->arg(i);
        g_seen.flags.push_back(e.flags);
        g_seen.hasValue.push_back(e.value != nullptr);
        const qpr::CharValue* v = e.value && (e.flags & qpr::ARG_ANY_CHARACTER) ? qpr::charValue(e) : nullptr;
        g_seen.texts.push_back(v ? std::string(reinterpret_cast<const char*>(v->data), static_cast<size_t>(v->length)) : "");
    }
    return 0;
}

TEST(ArgBlockBuilder, TwentyMixedArgumentsWithAnyFlags) {
    hx::ArgBlockBuilder b;
    b.setMultiByteFlag(true);
    std::vector<uint8_t> flags;
    std::vector<std::string> texts;
    std::vector<bool> hasValue;
    for (int i = 0; i < 20; ++i) {
        const std::string text(static_cast<size_t>(i), static_cast<char>('a' + i));
        switch (i % 4) {
            case 0: b.addText(text); flags.push_back(qpr::ARG_CHARACTER | qpr::ARG_MULTIBYTE); break;
            case 1: b.addNumber(i); flags.push_back(qpr::ARG_NUMERIC); break;
            case 2: b.addNull(); flags.push_back(qpr::ARG_CHARACTER | qpr::ARG_MULTIBYTE); break;
            case 3: b.addText(text); b.overrideFlags(i, static_cast<uint8_t>(0x40 + i)); flags.push_back(static_cast<uint8_t>(0x40 + i)); break;
        }
        texts.push_back(i % 4 == 0 || i % 4 == 3 ? text : "");
        hasValue.push_back(i % 4 != 2);
    }
    b.call(&recordArgs);
    EXPECT_EQ(g_seen.flags, flags);
    EXPECT_EQ(g_seen.texts, texts);
    EXPECT_EQ(g_seen.hasValue, hasValue);

    b.setMultiByteFlag(false);  // after the layout: the flags follow
    b.call(&recordArgs);
    EXPECT_EQ(g_seen.flags[0], qpr::ARG_CHARACTER);
    EXPECT_EQ(g_seen.flags[3], 0x43);
}

// Copies argument 1's bytes (none when it has no value) into a growable result.
uint32_t copyFirst(qpr::ArgBlock* args, void* result) {
    const qpr::ArgEntry& e = args->arg(0);
    auto* rb = static_cast<qpr::ResultBuffer*>(result);
    if (!e.value) return 0;
    const qpr::CharValue* v = qpr::charValue(e);
    if (v->length == 0) return 0;
    void* grown = hh::reallocate(static_cast<hh::MemoryPool*>(rb->pool), rb->data, static_cast<uint64_t>(v->length),
                                 hh::HX_REALLOC_RESULT);
    if (!grown) return qpr::STATUS_RESULT_NO_ROOM;
    rb->data = static_cast<uint8_t*>(grown);
    rb->capacity = v->length;
    std::memcpy(rb->data, v->data, static_cast<size_t>(v->length));
    rb->length = v->length;
    return 0;
}

// A loop's values put one after another in the arguments of one laid-out block: each call sees
// exactly that value (or none), with the flags of a character argument, the other arguments as
// last put, and the result read in place equal to its copy.
TEST(ArgBlockBuilder, ReplacedTextsGoInTheSameBlock) {
    struct Case {
        const char* text;  // null: no value
    } cases[] = {{"abc"}, {nullptr}, {""}, {"a longer value than the first"}, {nullptr}, {"z"}};
    hx::ArgBlockBuilder b;
    b.setMultiByteFlag(true);
    b.addNull();
    EXPECT_FALSE(b.replaceText(b.addNumber(6), nullptr, 0)) << "only character arguments take bytes";
    EXPECT_FALSE(b.replaceNumber(0, 1)) << "only number arguments take a number";
    std::string before = "set before the layout";
    EXPECT_TRUE(b.replaceText(0, reinterpret_cast<uint8_t*>(&before[0]), static_cast<int64_t>(before.size())));
    b.call(&recordArgs);
    EXPECT_EQ(g_seen.texts[0], before);
    qpr::ArgBlock* block = b.block();
    EXPECT_TRUE(b.replaceNumber(1, 7));
    b.growableResult(32767);
    for (const Case& c : cases) {
        std::string value = c.text ? c.text : "";
        b.replaceText(0, c.text ? reinterpret_cast<uint8_t*>(&value[0]) : nullptr, static_cast<int64_t>(value.size()));
        b.call(&recordArgs);
        EXPECT_EQ(b.block(), block) << "the block is not laid out again";
        EXPECT_EQ(g_seen.hasValue, (std::vector<bool>{c.text != nullptr, true}));
        EXPECT_EQ(g_seen.texts[0], value);
        EXPECT_EQ(g_seen.flags[0], qpr::ARG_CHARACTER | qpr::ARG_MULTIBYTE);
        EXPECT_EQ(*static_cast<const double*>(block->arg(1).value), 7);
        b.call(&copyFirst);
        size_t length = 99;
        const uint8_t* data = b.resultData(&length);
        const std::string inPlace = data ? std::string(reinterpret_cast<const char*>(data), length) : std::string();
        EXPECT_EQ(length, value.size());
        EXPECT_EQ(inPlace, value);
        EXPECT_EQ(b.resultBytes(), value);
    }
}

}  // namespace
