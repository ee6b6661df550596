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

}  // namespace
