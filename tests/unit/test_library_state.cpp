// The per-session library state: its binary layout, what creating it registers and fills, the
// statuses when the host cannot supply something, and the fatal end when it cannot be had.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "abi/host.h"
#include "module/library_state.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

using qpr::LibraryState;

// These pin the LibraryState layout at fixed byte offsets, so moving, resizing or inserting a
// field fails the build here.
static_assert(offsetof(LibraryState, rng) == 8, "rng at +8");
static_assert(offsetof(LibraryState, marker) == 24, "marker at +24");
static_assert(offsetof(LibraryState, defaultDelimiters) == 48, "delimiters at +48");
static_assert(offsetof(LibraryState, yearCutoff) == 56, "year cutoff at +56");
static_assert(offsetof(LibraryState, secondTable) == 64, "second table at +64");
static_assert(offsetof(LibraryState, sessionText) == 72, "text at +72");
static_assert(offsetof(LibraryState, sessionTextLength) == 80, "text length at +80");
// The creation test also checks that the pool block is exactly this size.
static_assert(sizeof(LibraryState) == 224, "224 bytes");

class LibraryStateTest : public qprtest::LinkedModuleTest {
protected:
    LibraryStateTest() : LinkedModuleTest(hx::Encoding::Latin1, qprtest::CHECK_USED_VIOLATIONS) {}

    // Reads the current session's item-table slot for the library state; it stays null until
    // createLibraryState registers a block there.
    LibraryState* item37() const {
        return static_cast<LibraryState*>(session_->itemTable[qpr::host::HX_ITEM_LIBRARY_STATE]);
    }
};

TEST_F(LibraryStateTest, CreationRegistersAndFillsTheState) {
    // The state block and both tables come from the session pool, and nothing comes from the
    // general pool. The last check confirms it.
    ASSERT_EQ(qpr::createLibraryState(session_->handle()), qpr::STATUS_OK);
    LibraryState* s = item37();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(session_->pool->owns(s));
    EXPECT_EQ(session_->pool->blockSize(s), sizeof(LibraryState));
    EXPECT_EQ(s->zeroWord, 0u);
    EXPECT_EQ(qpr::doubleBits(s->marker), 0xC00921FB54442D18ull);
    EXPECT_EQ(s->yearCutoff, host_.yearCutoffDefault());
    // The text buffer holds 8 bytes, blank-padded, while sessionTextLength records 5, so readers
    // must use the length rather than the buffer width.
    EXPECT_EQ(std::string(s->sessionText, 8), "HXREF   ");
    EXPECT_EQ(s->sessionTextLength, 5);

    ASSERT_NE(s->defaultDelimiters, nullptr);
    // Byte 0 maps to 0: the literal holds no NUL, so find of '\0' fails.
    const std::string delimiters = " .<(+&!$*);^-/,%|";
    for (int b = 0; b < 256; ++b) {
        const bool expected = delimiters.find(static_cast<char>(b)) != std::string::npos;
        EXPECT_EQ(s->defaultDelimiters[b], expected ? 1 : 0) << "byte " << b;
    }
    ASSERT_NE(s->secondTable, nullptr);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(s->secondTable[b], 0) << "byte " << b;
    EXPECT_TRUE(session_->pool->owns(s->defaultDelimiters));
    EXPECT_TRUE(session_->pool->owns(s->secondTable));
    EXPECT_EQ(host_.generalPool().liveBlocks(), 0u) << "nothing from the general pool";
}

TEST_F(LibraryStateTest, YearCutoffComesFromTheHostOption) {
    // The option arrives as text and is stored as a double: "1950" becomes 1950.0.
    host_.setOption("YEARCUTOFF", "1950");
    ASSERT_EQ(qpr::createLibraryState(session_->handle()), qpr::STATUS_OK);
    EXPECT_EQ(item37()->yearCutoff, 1950.0);
}

TEST_F(LibraryStateTest, OptionFailureIsPassedOnAndTheBlockStaysRegistered) {
    // The host's failing status is returned unchanged. The block is already registered by then,
    // but the delimiter table is still null, so the option is read before that table is allocated.
    host_.failOption("YEARCUTOFF", 0x8abc0001u);
    EXPECT_EQ(qpr::createLibraryState(session_->handle()), 0x8abc0001u);
    ASSERT_NE(item37(), nullptr);
    EXPECT_EQ(item37()->defaultDelimiters, nullptr);
}

// The session pool fails its k-th allocation, for every allocation creation makes: the state
// block, the RNG object's, the delimiter table, the second table. Each failure gives
// STATUS_NO_MEMORY; once the block exists it stays registered.
TEST_F(LibraryStateTest, EachAllocationFailureGivesNoMemory) {
    // The status of one attempt and whatever block the session's item table held afterwards.
    struct Outcome {
        uint32_t status;
        const LibraryState* registered;
    };
    std::vector<Outcome> outcomes;
    // Each attempt uses a fresh session whose pool fails its k-th allocation. The loop stops at
    // the first k past the last allocation, where creation succeeds; 64 bounds it.
    for (uint64_t k = 1; k <= 64; ++k) {
        hx::Session* s = host_.openSession(hx::Encoding::Latin1);
        s->pool->failAt(k);
        const uint32_t status = qpr::createLibraryState(s->handle());
        // Turns the forced failure back off so the session's later use and cleanup allocate
        // normally.
        s->pool->failAt(0);
        outcomes.push_back({status, static_cast<const LibraryState*>(s->itemTable[qpr::host::HX_ITEM_LIBRARY_STATE])});
        if (status == qpr::STATUS_OK) break;
    }
    ASSERT_EQ(outcomes.back().status, qpr::STATUS_OK) << "creation succeeds once the pool stops failing";
    // Example: with four allocations (block, RNG, delimiters, second table), outcomes has five
    // entries. Index 0 fails the block, so nothing is registered. Index 2 fails the delimiter
    // table and index 3 the second table, and index 4 succeeds.
    const size_t allocations = outcomes.size() - 1;
    ASSERT_GE(allocations, 3u) << "the block and the two tables at least";
    for (size_t i = 0; i < allocations; ++i) {
        EXPECT_EQ(outcomes[i].status, qpr::STATUS_NO_MEMORY) << "allocation " << i + 1;
        EXPECT_EQ(outcomes[i].registered != nullptr, i > 0) << "allocation " << i + 1;
    }
    const LibraryState* noDelimiters = outcomes[allocations - 2].registered;
    ASSERT_NE(noDelimiters, nullptr);
    EXPECT_EQ(noDelimiters->defaultDelimiters, nullptr);
    const LibraryState* noSecondTable = outcomes[allocations - 1].registered;
    ASSERT_NE(noSecondTable, nullptr);
    EXPECT_NE(noSecondTable->defaultDelimiters, nullptr);
    EXPECT_EQ(noSecondTable->secondTable, nullptr);
}

TEST_F(LibraryStateTest, GetCreatesOnceAndResolvesTheCurrentSession) {
    // A zeroed argument block with no arguments; its session field starts null, so getLibraryState
    // takes the current session and stores it back into the block.
    alignas(8) uint8_t raw[qpr::argBlockBytes(0)] = {};
    qpr::ArgBlock* args = reinterpret_cast<qpr::ArgBlock*>(raw);
    LibraryState* first = qpr::getLibraryState(args);
    EXPECT_EQ(args->session, session_->handle()) << "the current session is stored in the block";
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, item37());
    // The second call must find the registered block: the pool's live-block count stays the same.
    const size_t blocks = session_->pool->liveBlocks();
    EXPECT_EQ(qpr::getLibraryState(args), first);
    EXPECT_EQ(session_->pool->liveBlocks(), blocks) << "found again, not made again";
}

TEST_F(LibraryStateTest, GetUsesTheBlocksSessionWhenGiven) {
    hx::Session* other = session_;
    // The newly opened session becomes current, and item37 now reads from it, so the state built
    // for the older session must not appear there.
    session_ = host_.openSession(hx::Encoding::Latin1);  // now current
    alignas(8) uint8_t raw[qpr::argBlockBytes(0)] = {};
    qpr::ArgBlock* args = reinterpret_cast<qpr::ArgBlock*>(raw);
    args->session = other->handle();
    LibraryState* s = qpr::getLibraryState(args);
    EXPECT_EQ(s, other->itemTable[qpr::host::HX_ITEM_LIBRARY_STATE]);
    EXPECT_EQ(item37(), nullptr);
}

TEST_F(LibraryStateTest, MissingStateIsFatal1016) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // In the child the pool refuses the first allocation, so no state can be made. getLibraryState
    // must then exit with code 70 and print "1016".
    EXPECT_EXIT(
        {
            session_->pool->failAt(1);
            alignas(8) uint8_t raw[qpr::argBlockBytes(0)] = {};
            qpr::getLibraryState(reinterpret_cast<qpr::ArgBlock*>(raw));
        },
        ::testing::ExitedWithCode(70), "1016");
}

}  // namespace
