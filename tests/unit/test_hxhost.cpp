// The reference host on its own: pools, the used-byte check, sessions and NLS records, encodings,
// the kernel and runtime services, messages, number formatting, module loading and call building.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "hxhost/messages.h"
#include "abi/host.h"

namespace {

namespace hh = qpr::host;

// A host with one session whose handle the module-side wrappers use.
class HostFixture : public ::testing::Test {
protected:
    // Wrappers such as hh::upperInPlace, hh::currentSession and hh::nlsRecord reach the host
    // through hh::g_handle, so it must point at this fixture's host before the test body runs.
    // TearDown nulls it so it does not keep pointing at a host that is about to be destroyed.
    void SetUp() override { hh::g_handle = host.handle(); }
    void TearDown() override { hh::g_handle = nullptr; }
    // A fresh host for each test; a Host registers itself as current while it lives (see HostStack
    // below).
    hx::Host host;
};

// ---- pools ------------------------------------------------------------------------------------

TEST(HostPool, CountsLiveBlocksAndBytesThroughTheModuleView) {
    hx::Pool pool("test");
    hh::MemoryPool* p = pool.asHost();
    // fromHost maps the module-side view back to the very Pool object, so asHost and fromHost are
    // inverses.
    EXPECT_EQ(hx::Pool::fromHost(p), &pool);
    void* a = hh::allocate(p, 100, hh::HX_ALLOC_ZEROED);
    void* b = hh::allocate(p, 28, hh::HX_ALLOC_SITE_TABLE);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both blocks count regardless of flags: 100 + 28 = 128 live bytes in two blocks.
    EXPECT_EQ(pool.liveBlocks(), 2u);
    EXPECT_EQ(pool.liveBytes(), 128u);
    EXPECT_TRUE(pool.owns(a));
    EXPECT_EQ(pool.blockSize(b), 28u);
    // Releasing through the module view finds both blocks as the pool's own: the counts return to
    // zero and no bad free is recorded.
    hh::release(p, a);
    hh::release(p, b);
    EXPECT_EQ(pool.liveBlocks(), 0u);
    EXPECT_EQ(pool.liveBytes(), 0u);
    EXPECT_EQ(pool.badFrees(), 0u);
}

TEST(HostPool, ZeroFillsOnlyWhenAsked) {
    hx::Pool pool("test");
    // Both ZEROED and SESSION_STATE must hand out all 64 bytes as zero.
    for (uint32_t flags : {hh::HX_ALLOC_ZEROED, hh::HX_ALLOC_SESSION_STATE}) {
        auto* z = static_cast<uint8_t*>(pool.allocate(64, flags));
        for (int i = 0; i < 64; ++i) ASSERT_EQ(z[i], 0) << std::hex << flags;
    }
    // SITE_TABLE is the flag here that gets no zero fill; the caller must write every byte it
    // reads.
    auto* fresh = static_cast<uint8_t*>(pool.allocate(64, hh::HX_ALLOC_SITE_TABLE));
    EXPECT_NE(fresh[0], 0);  // not zeroed: garbage the caller must overwrite
}

TEST(HostPool, DoubleAndForeignFreesAreCountedNotPerformed) {
    hx::Pool pool("test");
    hx::Pool other("other");
    void* a = pool.allocate(16, hh::HX_ALLOC_ZEROED);
    void* b = pool.allocate(16, hh::HX_ALLOC_ZEROED);
    void* foreign = other.allocate(16, hh::HX_ALLOC_ZEROED);
    // Walk of the bad-free count: the first release of a is good. The second release of a, the
    // other pool's block and the stack address make three bad frees, and only b stays live.
    pool.release(a);
    pool.release(a);        // double
    pool.release(foreign);  // someone else's
    int onStack = 0;
    pool.release(&onStack);  // never allocated
    EXPECT_EQ(pool.badFrees(), 3u);
    EXPECT_EQ(pool.liveBlocks(), 1u);
    // A foreign release is counted but not performed, so the other pool still owns its block.
    EXPECT_TRUE(other.owns(foreign));
    // Reallocating a block the pool does not own returns null and counts as the fourth bad free.
    EXPECT_EQ(pool.reallocate(foreign, 32, 0), nullptr);
    EXPECT_EQ(pool.badFrees(), 4u);
    // A null pointer is ignored rather than counted, so badFrees stays at 4.
    pool.release(nullptr);  // a null block is no block
    EXPECT_EQ(pool.badFrees(), 4u);
    pool.release(b);
}

TEST(HostPool, FailAtFailsExactlyTheKthAllocationOrReallocation) {
    // Each run arms a fresh pool to fail the k-th of four operations, mixing allocate and
    // reallocate so that both kinds count toward k.
    for (uint64_t k = 1; k <= 4; ++k) {
        hx::Pool pool("test");
        pool.failAt(k);
        void* a = pool.allocate(8, 0);
        void* b = pool.reallocate(a, 16, 0);
        void* c = pool.allocate(8, 0);
        // Reallocating null is an allocation and counts toward k like the others.
        void* d = pool.reallocate(nullptr, 8, 0);
        const bool failed[] = {a == nullptr, b == nullptr, c == nullptr, d == nullptr};
        for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(failed[i], i + 1 == k) << "k=" << k << " i=" << i;
        // A failed operation still counts, so each run reports four operations whichever one
        // failed.
        EXPECT_EQ(pool.allocationCount(), 4u);
        if (k == 2) {
            // When k is 2 the reallocation of a fails; a must stay live and owned rather than be
            // freed.
            EXPECT_TRUE(pool.owns(a));  // a failed reallocation keeps the old block
        }
        // freeAll drops every live block, however many the failure left behind.
        pool.freeAll();
        EXPECT_EQ(pool.liveBlocks(), 0u);
    }
    hx::Pool never("never");
    // failAt(0) disarms failure: all ten allocations below must succeed.
    never.failAt(0);
    for (int i = 0; i < 10; ++i) EXPECT_NE(never.allocate(1, 0), nullptr);
}

TEST(HostPool, ReallocateKeepsContentsAndNullMeansAllocate) {
    hx::Pool pool("test");
    // Reallocating null allocates a new 10-byte block.
    auto* a = static_cast<uint8_t*>(hh::reallocate(pool.asHost(), nullptr, 10, hh::HX_REALLOC_RESULT));
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 10; ++i) a[i] = static_cast<uint8_t>(i + 1);
    auto* b = static_cast<uint8_t*>(hh::reallocate(pool.asHost(), a, 5000, hh::HX_REALLOC_RESULT));
    ASSERT_NE(b, nullptr);
    // Growing from 10 to 5000 bytes keeps the first 10 bytes as written.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i], i + 1);
    // One live block of 5000 bytes shows the old 10-byte block was given back. The count of 2
    // covers both reallocate calls.
    EXPECT_EQ(pool.liveBlocks(), 1u);
    EXPECT_EQ(pool.liveBytes(), 5000u);
    EXPECT_EQ(pool.allocationCount(), 2u);
    // A request of 2^40 bytes returns null instead of being attempted.
    EXPECT_EQ(pool.allocate(uint64_t(1) << 40, 0), nullptr);  // absurd sizes are refused
}

// ---- the host object --------------------------------------------------------------------------

TEST_F(HostFixture, HandleEntriesPointAtTheHostsTablesAndPools) {
    void** h = host.handle();
    // The handle is an array of pointers; the pool entries hold the module views of the host's own
    // pools.
    EXPECT_EQ(h[hh::HX_ENTRY_GENERAL_POOL], host.generalPool().asHost());
    EXPECT_EQ(h[hh::HX_ENTRY_VECTOR_POOL], host.vectorPool().asHost());
    // groupSlot reads the slot through hh::g_handle, so it must agree with the host's own lookup
    // of group 39, slot 4.
    EXPECT_EQ(hh::groupSlot(39, 4), host.slot(39, 4));
    EXPECT_NE(host.slot(39, 4), nullptr);
    EXPECT_EQ(host.slot(7, 500), nullptr);  // unused slots are null
    // A fresh host leaves the thread-mode entry null.
    EXPECT_EQ(h[hh::HX_ENTRY_THREAD_MODE], nullptr);
}

TEST(HostStack, CurrentIsTheNewestLiveHost) {
    hx::Host a;
    // Constructing a host makes it current; destroying the newer one hands current back to the
    // older, like a stack.
    EXPECT_EQ(hx::Host::current(), &a);
    {
        hx::Host b;
        EXPECT_EQ(hx::Host::current(), &b);
    }
    EXPECT_EQ(hx::Host::current(), &a);
}

TEST_F(HostFixture, ServiceCalledWithoutItsUsedByteIsAViolation) {
    uint8_t text[] = "abc";
    // The wrapper sets the kernel group's used byte before calling the slot, so this call is no
    // violation.
    hh::upperInPlace(text, 3);  // the wrapper sets the byte
    EXPECT_EQ(host.usedViolations(), 0u);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "ABC");
    // Calling the slot pointer directly skips the wrapper, so the used byte is not set.
    auto lower = reinterpret_cast<hh::CaseInPlaceFn>(hh::groupSlot(hh::HX_GROUP_KERNEL, hh::HX_SLOT_LOWER_IN_PLACE));
    lower(text, 3);  // straight through the slot
    EXPECT_EQ(host.usedViolations(), 1u);
    ASSERT_EQ(host.violationSites().size(), 1u);
    // The site records the group as 0 and the slot that was called.
    EXPECT_EQ(host.violationSites()[0], std::make_pair(0, hh::HX_SLOT_LOWER_IN_PLACE));
    // markUsed sets the byte for one call only: the first call below consumes it and the second
    // finds it cleared, raising the count from 1 to 2.
    hh::markUsed(hh::HX_GROUP_KERNEL);
    lower(text, 3);
    lower(text, 3);  // the byte is cleared by each call
    EXPECT_EQ(host.usedViolations(), 2u);
}

TEST_F(HostFixture, CaseTablesMapAsciiAndLatin1Letters) {
    uint8_t text[] = {'a', 'Z', 0xE9, 0xC9, 0xF7, 0xD7, 0xFF, 0xDF, '1'};
    uint8_t up[sizeof text], down[sizeof text];
    std::memcpy(up, text, sizeof text);
    std::memcpy(down, text, sizeof text);
    hh::upperInPlace(up, sizeof up);
    hh::lowerInPlace(down, sizeof down);
    // Only letters with a partner inside the byte range change case. 0xF7 ÷ and 0xD7 × are not
    // letters, the capital of ÿ lies outside Latin-1 and ß has no one-character capital, so those
    // four bytes stay as they are.
    const uint8_t wantUp[] = {'A', 'Z', 0xC9, 0xC9, 0xF7, 0xD7, 0xFF, 0xDF, '1'};
    const uint8_t wantDown[] = {'a', 'z', 0xE9, 0xE9, 0xF7, 0xD7, 0xFF, 0xDF, '1'};
    EXPECT_EQ(0, std::memcmp(up, wantUp, sizeof up));
    EXPECT_EQ(0, std::memcmp(down, wantDown, sizeof down));
}

TEST_F(HostFixture, ClassTableBits) {
    struct Case {
        int byte;
        uint8_t bits;
    } cases[] = {
        {'A', 0x01 | 0x80}, {'G', 0x01}, {'f', 0x02 | 0x80}, {'5', 0x04 | 0x80}, {' ', 0x08 | 0x20},
        {'\t', 0x08 | 0x40}, {'\r', 0x08 | 0x40}, {'!', 0x10}, {'_', 0x10}, {0, 0x40},
        {127, 0x40}, {0xE9, 0x02}, {0xC9, 0x01}, {0xD7, 0}, {0xA0, 0},
    };
    const uint8_t* table = hh::classTable();
    for (const Case& c : cases) EXPECT_EQ(table[c.byte], c.bits) << "byte " << c.byte;
    int graphic = 0;
    // 0x17 is letter, digit or punctuation. Among ASCII, '!' 0x21 through '~' 0x7E carry one of
    // them: 0x7E - 0x21 + 1 = 94. The blank and the controls do not.
    for (int b = 0; b < 128; ++b) graphic += (table[b] & 0x17) != 0;
    EXPECT_EQ(graphic, 94);  // '!' to '~'
}

// ---- sessions ---------------------------------------------------------------------------------

TEST_F(HostFixture, RegisterItemStoresIntoTheSessionsItemTable) {
    // Opening a session makes it current, so the module-side wrappers see its handle.
    hx::Session* s = host.openSession(hx::Encoding::Utf8);
    void* session = hh::currentSession();
    EXPECT_EQ(session, s->handle());
    EXPECT_EQ(hh::sessionPool(session), s->pool->asHost());
    int block = 0;
    // registerItem returns 0 on success and stores the pointer itself in the session's item table.
    EXPECT_EQ(hh::registerItem(session, hh::HX_ITEM_LIBRARY_STATE, &block), 0u);
    EXPECT_EQ(s->itemTable[hh::HX_ITEM_LIBRARY_STATE], &block);
    EXPECT_EQ(hh::sessionItem(session, hh::HX_ITEM_LIBRARY_STATE), &block);
    // Index hx::SESSION_ITEMS and a null session are both refused with a non-zero status.
    EXPECT_NE(hh::registerItem(session, hx::SESSION_ITEMS, &block), 0u);
    EXPECT_NE(hh::registerItem(nullptr, 37, &block), 0u);
    // These calls went through wrappers that set their used bytes, so nothing counts as a
    // violation.
    EXPECT_EQ(host.usedViolations(), 0u);
}

TEST_F(HostFixture, NlsRecordFieldsPerEncoding) {
    struct Case {
        hx::Encoding encoding;
        uint8_t multiByte;
        uint32_t id;
        uint32_t shift;
        uint8_t blankLead, blankTrail;
        int leadByte;  // a byte that starts a pair, or -1
        int plainByte;
    } cases[] = {
        {hx::Encoding::Latin1, 0, 1, 0, 0, 0, -1, 0xE9},
        {hx::Encoding::Utf8, 1, 20, 0, 0, 0, -1, 0xC3},
        {hx::Encoding::ShiftJis, 1, 30, 0, 0x81, 0x40, 0x81, 0xA0},
        {hx::Encoding::EucJp, 1, 10, 0, 0xA1, 0xA1, 0xA1, 0x8E},
        {hx::Encoding::ShiftCode, 1, 40, 1, 0x40, 0x40, -1, 0x0E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hx::encodingName(c.encoding));
        host.openSession(c.encoding);
        auto* r = static_cast<const qpr::NlsRecord*>(hh::nlsRecord());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->multiByte, c.multiByte);
        EXPECT_EQ(r->encodingId, c.id);
        EXPECT_EQ(r->shiftEncoding, c.shift);
        EXPECT_EQ(r->dbcsBlankLead, c.blankLead);
        EXPECT_EQ(r->dbcsBlankTrail, c.blankTrail);
        if (c.leadByte >= 0) {
            EXPECT_TRUE(r->byteClass[c.leadByte] & qpr::NLS_BYTE_STARTS_PAIR);
        }
        EXPECT_FALSE(r->byteClass[c.plainByte] & qpr::NLS_BYTE_STARTS_PAIR);
        EXPECT_FALSE(r->byteClass['A'] & qpr::NLS_BYTE_STARTS_PAIR);
    }
    // The full Shift-JIS table: bit 0x04 is set for exactly 0x81–0x9F and 0xE0–0xFC, 31 + 29 = 60
    // bytes.
    auto* sjis = host.openSession(hx::Encoding::ShiftJis)->nls.get();
    for (int b = 0; b < 256; ++b) {
        bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ((sjis->byteClass[b] & 0x04) != 0, lead) << b;
    }
    host.openSession(hx::Encoding::EucJp);
    auto* euc = static_cast<const qpr::NlsRecord*>(hh::nlsRecord());
    // EUC-JP records its single shift in the aux table: a flag of 1 and the byte 0x8E.
    ASSERT_NE(euc->auxTable, nullptr);
    EXPECT_EQ(euc->auxTable[qpr::NLS_AUX_SINGLE_SHIFT_FLAG], 1);
    EXPECT_EQ(euc->auxTable[qpr::NLS_AUX_SINGLE_SHIFT_BYTE], 0x8E);
    // A session without an encoding has no NLS record, so the service returns null.
    host.openSession(hx::Encoding::None);
    EXPECT_EQ(hh::nlsRecord(), nullptr);
}

TEST_F(HostFixture, ClosingASessionFreesItsPoolAndHandsOverCurrent) {
    hx::Session* first = host.openSession(hx::Encoding::Latin1);
    hx::Session* second = host.openSession(hx::Encoding::Utf8);
    // This block stays live on purpose; closing the session frees it along with the session's
    // pool.
    hh::allocate(hh::sessionPool(second->handle()), 50, hh::HX_ALLOC_ZEROED);
    host.closeSession(second);
    // Closing the current session makes the one opened before it current again, and the NLS record
    // follows (encoding id 1, the Latin-1 value in the table above).
    EXPECT_EQ(host.currentSession(), first);
    EXPECT_EQ(hh::currentSession(), first->handle());
    EXPECT_EQ(static_cast<const qpr::NlsRecord*>(hh::nlsRecord())->encodingId, 1u);
    host.closeSession(first);
    // With no session left, both the session handle and the NLS record are null.
    EXPECT_EQ(hh::currentSession(), nullptr);
    EXPECT_EQ(hh::nlsRecord(), nullptr);
}

// ---- encodings --------------------------------------------------------------------------------

const char JAPANESE[] = "日本語のテキスト、カタカナ　ｶﾀｶﾅ and ASCII";

TEST(HostEncoding, JapaneseRoundTripsThroughEveryEncoding) {
    if (!hx::haveIcu()) GTEST_SKIP() << "no ICU";
    for (hx::Encoding e : {hx::Encoding::Utf8, hx::Encoding::ShiftJis, hx::Encoding::EucJp, hx::Encoding::ShiftCode}) {
        SCOPED_TRACE(hx::encodingName(e));
        // The shift-code sample leaves out the half-width katakana of JAPANESE and keeps the rest.
        std::string sample = e == hx::Encoding::ShiftCode ? "日本語のテキスト、カタカナ　and ASCII" : JAPANESE;
        bool ok = false;
        std::string bytes = hx::toSession(e, sample, &ok);
        EXPECT_TRUE(ok);
        // ok must stay true and decoding must give back the same UTF-8 exactly.
        EXPECT_EQ(hx::toUtf8(e, bytes), sample);
    }
}

TEST(HostEncoding, KnownBytes) {
    if (!hx::haveIcu()) GTEST_SKIP() << "no ICU";
    struct Case {
        hx::Encoding encoding;
        const char* utf8;
        std::string bytes;
    } cases[] = {
        {hx::Encoding::ShiftJis, "日a", std::string("\x93\xFA" "a")},
        {hx::Encoding::ShiftJis, "　", std::string("\x81\x40")},
        {hx::Encoding::ShiftJis, "ｱ", std::string("\xB1")},
        {hx::Encoding::EucJp, "日a", std::string("\xC6\xFC" "a")},
        {hx::Encoding::EucJp, "　ｱ", std::string("\xA1\xA1\x8E\xB1")},
        {hx::Encoding::ShiftCode, "a日　b", std::string("a\x0E\xC6\xFC\x40\x40\x0F" "b")},
        {hx::Encoding::ShiftCode, "日", std::string("\x0E\xC6\xFC\x0F")},
        {hx::Encoding::Latin1, "é", std::string("\xE9")},
        {hx::Encoding::None, "ÿ", std::string("\xFF")},
    };
    for (const Case& c : cases) {
        bool ok = false;
        // Each case must also decode back to the same UTF-8, so the mapping is checked both ways.
        EXPECT_EQ(hx::toSession(c.encoding, c.utf8, &ok), c.bytes) << c.utf8;
        EXPECT_TRUE(ok);
        EXPECT_EQ(hx::toUtf8(c.encoding, c.bytes), c.utf8);
    }
}

TEST(HostEncoding, UnrepresentableCharactersBecomeQuestionMarks) {
    bool ok = true;
    // A character the encoding lacks becomes '?', and ok turns false instead of the conversion
    // stopping.
    EXPECT_EQ(hx::toSession(hx::Encoding::Latin1, "a日b", &ok), "a?b");
    EXPECT_FALSE(ok);
    ok = true;
    // A cut-off UTF-8 lead in the input is also replaced by '?'.
    EXPECT_EQ(hx::toSession(hx::Encoding::Utf8, "a\xC3", &ok), "a?");
    EXPECT_FALSE(ok);
    // The remaining case needs ICU for shift-code.
    if (!hx::haveIcu()) return;
    ok = true;
    // The run is closed with 0x0F before the '?' for 😀, which is written as a single byte outside
    // the run.
    EXPECT_EQ(hx::toSession(hx::Encoding::ShiftCode, "日😀", &ok), std::string("\x0E\xC6\xFC\x0F?"));
    EXPECT_FALSE(ok);
}

TEST(HostEncoding, InvalidBytesDecodeToReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    // A cut lead at the end decodes to one U+FFFD.
    EXPECT_EQ(hx::toUtf8(hx::Encoding::Utf8, "a\xC3"), "a" + fffd);
    // Overlong and surrogate forms give one replacement per byte: three bytes, three U+FFFD.
    EXPECT_EQ(hx::toUtf8(hx::Encoding::Utf8, "\xE0\x80\x80"), fffd + fffd + fffd);  // overlong
    EXPECT_EQ(hx::toUtf8(hx::Encoding::Utf8, "\xED\xA0\x80"), fffd + fffd + fffd);  // surrogate
    if (!hx::haveIcu()) return;
    EXPECT_EQ(hx::toUtf8(hx::Encoding::ShiftJis, "a\x93"), "a" + fffd);              // lead byte at the end
    // A lead with no valid trail costs one replacement, and the following 'a' is still read as
    // 'a'.
    EXPECT_EQ(hx::toUtf8(hx::Encoding::EucJp, "\xC6" "a"), fffd + "a");               // lead byte, no trail
    // Two bytes outside a shift-out run give two replacements, not one for a pair.
    EXPECT_EQ(hx::toUtf8(hx::Encoding::ShiftCode, "\xC6\xFC"), fffd + fffd);          // pair outside a shift
    EXPECT_EQ(hx::toUtf8(hx::Encoding::ShiftCode, "\x0E\x41\x41\x0F"), fffd + fffd);  // not a pair inside
}

TEST(HostEncoding, DecoderMarksUndecodableBytesAndShifts) {
    const uint8_t utf8[] = {0x61, 0xC3, 0xA9, 0xFF};
    hx::CharDecoder d(hx::Encoding::Utf8);
    // Decoding starts at any byte offset: at offset 1, C3 A9 reads as U+00E9 with length 2.
    hx::CharStep s = d.next(utf8, 4, 1);
    EXPECT_EQ(s.code, 0xE9u);
    EXPECT_EQ(s.length, 2u);
    s = d.next(utf8, 4, 3);
    // An undecodable byte becomes UNDECODABLE_BASE plus its own value, so the byte can be
    // recovered.
    EXPECT_EQ(s.code, hx::UNDECODABLE_BASE + 0xFF);
    EXPECT_EQ(s.length, 1u);
    std::string back;
    bool shifted = false;
    EXPECT_TRUE(hx::encodeChar(hx::Encoding::Utf8, s.code, &shifted, &back));
    EXPECT_EQ(back, "\xFF");  // undecodable codes encode back to their byte

    // 0E 40 40 0F 41: shift out, the double-byte blank, shift in, then 'A'.
    const uint8_t shiftCode[] = {0x0E, 0x40, 0x40, 0x0F, 0x41};
    hx::CharDecoder sc(hx::Encoding::ShiftCode);
    s = sc.next(shiftCode, 5, 0);
    // A shift byte is reported as a shift step with no character, and it changes the decoder's
    // state.
    EXPECT_TRUE(s.shift);
    EXPECT_TRUE(sc.shifted());
    s = sc.next(shiftCode, 5, 1);
    // In the shifted state the pair 40 40 reads as U+3000 with length 2.
    EXPECT_EQ(s.code, 0x3000u);
    EXPECT_EQ(s.length, 2u);
    s = sc.next(shiftCode, 5, 3);
    EXPECT_TRUE(s.shift);
    EXPECT_FALSE(sc.shifted());
    // After 0x0F the decoder reads single bytes again.
    EXPECT_EQ(sc.next(shiftCode, 5, 4).code, 0x41u);

    EXPECT_FALSE(hx::encodeChar(hx::Encoding::Latin1, 0x3000, &shifted, &back));
    // encodedLength gives the byte count, 3 for the euro sign in UTF-8, and 0 when the encoding
    // cannot hold the character.
    EXPECT_EQ(hx::encodedLength(hx::Encoding::Utf8, 0x20AC), 3u);
    EXPECT_EQ(hx::encodedLength(hx::Encoding::Latin1, 0x20AC), 0u);
}

TEST(HostEncoding, NamesParseBack) {
    for (hx::Encoding e : {hx::Encoding::None, hx::Encoding::Latin1, hx::Encoding::Utf8, hx::Encoding::ShiftJis,
                           hx::Encoding::EucJp, hx::Encoding::ShiftCode}) {
        hx::Encoding back = hx::Encoding::None;
        // encodingName and parseEncoding are inverses for every encoding, None included.
        EXPECT_TRUE(hx::parseEncoding(hx::encodingName(e), &back));
        EXPECT_EQ(back, e);
    }
    hx::Encoding e;
    // The spelling UTF8 is accepted as well; an unknown name is refused.
    EXPECT_TRUE(hx::parseEncoding("UTF8", &e));
    EXPECT_EQ(e, hx::Encoding::Utf8);
    EXPECT_FALSE(hx::parseEncoding("ebcdic", &e));
}

// ---- kernel and runtime services --------------------------------------------------------------

TEST_F(HostFixture, ParseNumber) {
    struct Case {
        const char* text;
        int64_t length;
        bool found;
        int64_t used;
        double value;
    } cases[] = {
        {"42", 2, true, 2, 42},        {"-1.5e3x", 7, true, 6, -1500}, {"+.5", 3, true, 3, 0.5},
        {"1e", 2, true, 1, 1},          {"7 8", 3, true, 1, 7},          {"12345", 3, true, 3, 123},
        {"3.", 2, true, 2, 3},          {"2E-2", 4, true, 4, 0.02},      {"abc", 3, false, 0, 0},
        {".", 1, false, 0, 0},          {"-", 1, false, 0, 0},           {" 5", 2, false, 0, 0},
        {"", 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        int64_t used = -1;
        double value = -99;
        uint32_t status = hh::parseNumber(c.text, c.length, &used, &value);
        // Status 0 means a number was found.
        EXPECT_EQ(status == 0, c.found) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
        if (c.found) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(host.usedViolations(), 0u);
}

TEST(HostFormatNumber, BestFormatTable) {
    struct Case {
        double value;
        int width;
        std::string text;
    } cases[] = {
        {1, 12, "           1"},
        {-2.5, 12, "        -2.5"},
        {0.1, 12, "         0.1"},
        {1e10, 12, " 10000000000"},
        {1e15, 12, "       1E+15"},
        {1.5e-12, 12, "     1.5E-12"},
        {1.0 / 3, 12, "0.3333333333"},
        {123456.789, 32, std::string(22, ' ') + "123456.789"},
        {-0.0, 4, "   0"},
        {0.0001, 12, "      0.0001"},
        {123456789012345.0, 12, "1.234568E+14"},
        {1e300, 4, "****"},
        {qpr::missingValue(), 12, "           ."},
        {INFINITY, 5, "  Inf"},
        {-INFINITY, 5, " -Inf"},
        {99999.5, 5, " 1E+5"},
        // The widths the character functions ask for: 12, and 32 for large, tiny and zero values.
        {1e12, 32, std::string(19, ' ') + "1000000000000"},
        {1.234567891e-5, 32, std::string(16, ' ') + "0.00001234567891"},
        {0.0, 32, std::string(31, ' ') + "0"},
        {NAN, 12, "           ."},
    };
    for (const Case& c : cases) EXPECT_EQ(hx::formatBest(c.value, c.width), c.text) << c.value;
}

TEST_F(HostFixture, FormatNumberServiceFillsTheField) {
    char field[40];
    std::memset(field, '#', sizeof field);
    double value = 12.25;
    hh::FormatNumberRequest r{};
    // Format code 99 is accepted and writes exactly 12 bytes: seven blanks and "12.25".
    r.width = 12;
    r.formatCode = 99;
    r.value = &value;
    r.valueSize = 8;
    r.output = field;
    r.outputWidth = 12;
    EXPECT_EQ(hh::formatNumber(&r), 0u);
    // The thirteenth byte is still '#', so nothing is written past outputWidth.
    EXPECT_EQ(std::string(field, 13), "       12.25#");
    r.formatCode = 98;
    // Format code 98 is refused with a non-zero status.
    EXPECT_NE(hh::formatNumber(&r), 0u);
}

TEST_F(HostFixture, Options) {
    double out = 0;
    EXPECT_EQ(hh::getOption("YEARCUTOFF", 10, &out, nullptr), 0u);
    // 1926 is the default with nothing set; after setOption the answer follows, and the lowercase
    // name set here is found by the uppercase lookup.
    EXPECT_EQ(out, 1926);
    host.setOption("yearcutoff", "1950");
    EXPECT_EQ(hh::getOption("YEARCUTOFF", 10, &out, nullptr), 0u);
    EXPECT_EQ(out, 1950);
    out = -1;
    EXPECT_NE(hh::getOption("NOSUCHOPTION", 12, &out, nullptr), 0u);
    // An unknown option fails and leaves the output untouched.
    EXPECT_EQ(out, -1);
    // failOption makes the lookup return the given status; a status of 0 removes the failure
    // again.
    host.failOption("YEARCUTOFF", 0x80001234u);
    EXPECT_EQ(hh::getOption("YEARCUTOFF", 10, &out, nullptr), 0x80001234u);
    host.failOption("YEARCUTOFF", 0);
    EXPECT_EQ(hh::getOption("YEARCUTOFF", 10, &out, nullptr), 0u);

    host.setStartupText("-rngseed=42 -other");
    char text[1024];
    EXPECT_EQ(hh::optionText(hh::HX_OPTION_TEXT_QUERY, text, sizeof text), 0u);
    EXPECT_STREQ(text, "-rngseed=42 -other");
    // The text is cut to fit the buffer with its terminator: 5 bytes hold "-rng" and the NUL.
    EXPECT_EQ(hh::optionText(hh::HX_OPTION_TEXT_QUERY, text, 5), 0u);
    EXPECT_STREQ(text, "-rng");
    // Query codes other than HX_OPTION_TEXT_QUERY are refused.
    EXPECT_NE(hh::optionText(0x1044, text, sizeof text), 0u);

    hh::acknowledgeOptions();
    EXPECT_EQ(host.optionAcknowledgements(), 3);
    // fillText8 writes eight blank-padded bytes with no terminator; the ninth zero byte here ends
    // the string for STREQ.
    char eight[9] = {};
    hh::fillText8(eight);
    EXPECT_STREQ(eight, "HXREF   ");
    EXPECT_EQ(host.usedViolations(), 0u);
}

TEST_F(HostFixture, VaryingLengthAndForwarding) {
    // A null argument still gives a usable non-null handle.
    void* h = hh::varyingHandle(nullptr);
    EXPECT_NE(h, nullptr);
    char data = 'a';
    EXPECT_TRUE(hh::varyingCheck(h, &data, 1));
    EXPECT_FALSE(hh::varyingCheck(h, nullptr, 1));
    // setVaryingAnswer(0) makes the check fail even for valid data.
    host.setVaryingAnswer(0);
    EXPECT_FALSE(hh::varyingCheck(h, &data, 1));
    int x = 0;
    // forward returns its first argument, and the host counts the call and keeps that argument.
    EXPECT_EQ(hh::forward(&x, nullptr, nullptr, nullptr), &x);
    EXPECT_EQ(host.forwardCalls(), 1u);
    EXPECT_EQ(host.lastForwardArgument(), &x);
    EXPECT_EQ(host.usedViolations(), 0u);
}

// ---- messages ---------------------------------------------------------------------------------

TEST_F(HostFixture, NumberedMessagesTakeTheirInsertsFromTheCatalogue) {
    hh::numberedMessage(744, 6, "COMPRESS", 'Z', 0);
    // How many inserts a message takes, and whether a value is shown as a character or a number,
    // follow from its set and number, not from the values. 744/6 shows 'Z' as "Z" and drops the 0.
    // 744/28 shows 6 and 4 as digits. 935/111 takes the name alone.
    hh::numberedMessage(744, 28, "CAT", 6, 4);
    hh::numberedMessage(935, 111, "KSUBSTR", 0, 0);
    hh::numberedMessage(1, 2, "X", 3, 4);
    const auto& m = host.messages();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].kind, hx::Message::Kind::Numbered);
    EXPECT_EQ(m[0].set, 744);
    EXPECT_EQ(m[0].number, 6);
    // The inserts are kept apart from the rendered text, which holds them as well.
    EXPECT_EQ(m[0].inserts, (std::vector<std::string>{"COMPRESS", "Z"}));
    EXPECT_NE(m[0].text.find("\"Z\""), std::string::npos);
    EXPECT_NE(m[0].text.find("COMPRESS"), std::string::npos);
    EXPECT_EQ(m[1].inserts, (std::vector<std::string>{"CAT", "6", "4"}));
    EXPECT_EQ(m[2].inserts, (std::vector<std::string>{"KSUBSTR"}));
    EXPECT_EQ(m[3].inserts, (std::vector<std::string>{"X", "3", "4"}));
    EXPECT_STREQ(hx::messageKindName(m[0].kind), "numbered");
    host.clearMessages();
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(HostFixture, FormattedMessagesDropTheHostPrefix) {
    // The leading "%2z" is a host prefix: it is kept in m.format but is not in the rendered text.
    const char* format = "%2zThe modifier\"%c\" in the %s function is not valid. The following modifiers can be "
                         "used: I, L, N, and :.";
    hh::formattedMessage(format, 'J', "COMPARE");
    ASSERT_EQ(host.messages().size(), 1u);
    const hx::Message& m = host.messages()[0];
    EXPECT_EQ(m.kind, hx::Message::Kind::Formatted);
    EXPECT_EQ(m.format, format);
    EXPECT_EQ(m.inserts, (std::vector<std::string>{"J", "COMPARE"}));
    // The host words it with a blank before the quote; the format stays the module's.
    EXPECT_EQ(m.text.rfind("The modifier \"J\" in the COMPARE function is not valid.", 0), 0u) << m.text;
    // "%%" renders a single percent sign.
    EXPECT_EQ(hx::renderFormatted("100%% %s", 0, "x"), "100% x");
}

// Inserts come from the caller's data: raw bytes of another encoding and control characters would
// reach a terminal as they are, so they are shown as hex; well-formed UTF-8 stays.
TEST(HostMessages, PrintableTextShowsBytesThatAreNotUtf8AsHex) {
    struct Case {
        const char* bytes;
        const char* shown;
    } cases[] = {
        {"COMPARE", "COMPARE"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // é € 😀
        {"\xFF", "\\xFF"},
        {"a\xE9" "b", "a\\xE9b"},          // a Latin-1 byte
        {"\xC3", "\\xC3"},                  // a sequence cut short
        {"\xC0\xAF", "\\xC0\\xAF"},          // an overlong form
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
        {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},      // terminal control
    };
    for (const Case& c : cases) EXPECT_EQ(hx::printableText(c.bytes), c.shown) << c.shown;
}

TEST_F(HostFixture, MessageInsertsAndTextsAreShownPrintably) {
    // A byte insert of 0xFF and a character insert of ESC go into both the inserts and the text in
    // their hex form.
    hh::formattedMessage("%2zThe modifier\"%c\" in the %s function is not valid.", 0xFF, "COMPARE");
    hh::numberedMessage(744, 6, "COMPRESS", 0x1B, 0);
    ASSERT_EQ(host.messages().size(), 2u);
    EXPECT_EQ(host.messages()[0].inserts, (std::vector<std::string>{"\\xFF", "COMPARE"}));
    EXPECT_EQ(host.messages()[0].text, "The modifier\"\\xFF\" in the COMPARE function is not valid.");
    EXPECT_EQ(host.messages()[1].inserts, (std::vector<std::string>{"COMPRESS", "\\x1B"}));
    EXPECT_NE(host.messages()[1].text.find("\"\\x1B\""), std::string::npos) << host.messages()[1].text;
}

TEST_F(HostFixture, EchoPrintsEachMessage) {
    // With echo on, each message's text and a newline are written to stderr as it is recorded.
    host.setEcho(true);
    ::testing::internal::CaptureStderr();
    hh::numberedMessage(935, 110, "KSUBSTRB", 0, 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("KSUBSTRB"), std::string::npos);
    EXPECT_EQ(err, host.messages().back().text + "\n");
}

TEST_F(HostFixture, FatalIsRecordedAndGoesToTheHandler) {
    // The handler throws so the test gets control back; without a handler the process ends (see
    // the death test below).
    host.setFatalHandler([](uint32_t code) { throw std::runtime_error("fatal " + std::to_string(code)); });
    auto fatal = reinterpret_cast<hh::FatalFn>(hh::groupSlot(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_FATAL));
    // The direct slot call needs its used byte set first, or it would also count as a violation.
    hh::markUsed(hh::HX_GROUP_RUNTIME);
    EXPECT_THROW(fatal(hh::HX_FATAL_NO_LIBRARY_STATE, 0), std::runtime_error);
    // The message exists after the throw, so the host records it before it calls the handler.
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].kind, hx::Message::Kind::Fatal);
    EXPECT_EQ(host.messages()[0].code, hh::HX_FATAL_NO_LIBRARY_STATE);
}

TEST(HostFatalDeathTest, WithoutAHandlerTheProcessEndsWithCode70) {
    // With no handler, fatal ends the process with exit code 70 and writes the code, 1016, to
    // stderr.
    EXPECT_EXIT(
        {
            hx::Host host;
            host.fatal(1016);
        },
        ::testing::ExitedWithCode(70), "1016");
}

// ---- module loading ---------------------------------------------------------------------------

uint8_t g_image[hx::IMAGE_INFORMATION_BYTES];
// Fake module memory: fakeMain fills it and hx::Module reads it back.
uint8_t g_descriptor[hx::DESCRIPTOR_BYTES];
void** g_seenHandle = nullptr;
// Its contents are never read; only its address comes back from buildVector.
void* g_fakeVector[47];

void* fakeBuilder(void*, void*, void*, void*) { return g_fakeVector; }
// Keeps the handle it was given, stores the descriptor's address at byte 112 of the image and the
// builder's address at byte 24 of the descriptor. memcpy writes the pointers into plain byte
// arrays with no alignment need.
void* fakeMain(void** handle, void*) {
    g_seenHandle = handle;
    const uint8_t* d = g_descriptor;
    std::memcpy(g_image + 112, &d, sizeof d);
    auto builder = &fakeBuilder;
    std::memcpy(g_descriptor + 24, &builder, sizeof builder);
    return g_image;
}
// Fills exactly VERSION_RECORD_BYTES with 0x5A.
void fakeVersion(void* destination) { std::memset(destination, 0x5A, hx::VERSION_RECORD_BYTES); }

TEST(HostModule, LinkedModuleIsStartedAndAskedForItsVector) {
    hx::Host host;
    hx::Module module;
    // useLinked takes entry functions already in the process instead of loading a shared object.
    module.useLinked(&fakeMain, &fakeVersion);
    // start calls the main entry with the host's handle and returns the image it gives back.
    EXPECT_EQ(module.start(host), g_image);
    EXPECT_EQ(g_seenHandle, host.handle());
    // The descriptor and the vector builder are found through the pointers fakeMain stored at
    // bytes 112 and 24.
    EXPECT_EQ(module.descriptor(), g_descriptor);
    EXPECT_EQ(module.buildVector(), g_fakeVector);
    uint8_t record[hx::VERSION_RECORD_BYTES + 1];
    // A guard byte past the record: it must still be 0 after versionRecord, so nothing is written
    // beyond VERSION_RECORD_BYTES.
    record[hx::VERSION_RECORD_BYTES] = 0;
    module.versionRecord(record);
    EXPECT_EQ(record[0], 0x5A);
    EXPECT_EQ(record[hx::VERSION_RECORD_BYTES], 0);
    // A linked module has no export list.
    EXPECT_TRUE(module.exportedNames().empty());
}

TEST(HostModule, LoadReportsWhatWentWrong) {
    hx::Module module;
    // A failed load returns false and leaves a description in error().
    EXPECT_FALSE(module.load("/nonexistent/qprwunls.so"));
    EXPECT_FALSE(module.error().empty());
}

#ifdef QPR_DEFAULT_MODULE
TEST(HostModule, BuiltLibraryExportsExactlyTheTwoEntries) {
    // Skipped when the library file is not there.
    if (!std::ifstream(QPR_DEFAULT_MODULE)) GTEST_SKIP() << "module not built";
    hx::Module module;
    ASSERT_TRUE(module.load(QPR_DEFAULT_MODULE)) << module.error();
    std::vector<std::string> names = module.exportedNames();
    std::sort(names.begin(), names.end());
    // The names are sorted first so their order in the library does not matter.
    EXPECT_EQ(names, (std::vector<std::string>{"hxvercn1", "mcn_main"}));
}
#endif

// ---- calls ------------------------------------------------------------------------------------

// What the last call of a recording slot function saw.
struct Seen {
    // Filled by recordArgs: texts and declared lengths only for character arguments with a value,
    // and outputsBefore only for numeric ones with a value.
    void* session = nullptr;
    uint8_t callForm = 0, siteKind = 0;
    int argc = 0;
    std::vector<uint8_t> flags;
    std::vector<const void*> values;
    std::vector<int64_t> declared;
    std::vector<std::string> texts;
    std::vector<double> outputsBefore;
    uint8_t* resultData = nullptr;
    int64_t resultCapacity = -1;
    void* resultPool = nullptr;
} g_seen;

uint32_t recordArgs(qpr::ArgBlock* args, void* result) {
    // Reset on every call, so the fields hold only the last call.
    g_seen = Seen{};
    g_seen.session = args->session;
    g_seen.callForm = args->callForm;
    g_seen.siteKind = args->siteKind;
    g_seen.argc = args->argc;
    for (int i = 0; i < args->argc; ++i) {
        const qpr::ArgEntry& e = args->arg(i);
        g_seen.flags.push_back(e.flags);
        g_seen.values.push_back(e.value);
        // Null arguments have no value and add no text or declared length.
        if ((e.flags & qpr::ARG_ANY_CHARACTER) && e.value) {
            const qpr::CharValue* v = qpr::charValue(e);
            g_seen.declared.push_back(v->declaredLength);
            g_seen.texts.emplace_back(reinterpret_cast<const char*>(v->data), static_cast<size_t>(v->length));
        } else if (e.flags == qpr::ARG_NUMERIC && e.value) {
            g_seen.outputsBefore.push_back(*qpr::numberValue(e));
        }
    }
    // Side effects for the caller to observe: the site word grows by one, argument 1 is marked
    // rejected, the result is left empty and the status is 7.
    args->siteWord += 1;
    if (args->argc >= 2) args->arg(1).status |= qpr::ARG_STATUS_REJECTED;
    auto* rb = static_cast<qpr::ResultBuffer*>(result);
    g_seen.resultData = rb->data;
    g_seen.resultCapacity = rb->capacity;
    g_seen.resultPool = rb->pool;
    rb->length = 0;
    return 7;
}

TEST_F(HostFixture, TextFlagsFollowTheSessionKind) {
    struct Case {
        hx::Encoding encoding;
        bool multiByteFlag;
        uint8_t flags;
    } cases[] = {
        {hx::Encoding::None, true, 2},   {hx::Encoding::Latin1, true, 2},    {hx::Encoding::Utf8, true, 10},
        {hx::Encoding::Utf8, false, 2},  {hx::Encoding::ShiftCode, true, 10},
    };
    for (const Case& c : cases) {
        host.openSession(c.encoding);
        hx::CallOptions o;
        o.multiByteFlag = c.multiByteFlag;
        hx::callSlot(host, &recordArgs, qpr::ResultKind::Character, {hx::CallArg::text("ab"), hx::CallArg::null()}, o);
        EXPECT_EQ(g_seen.flags, (std::vector<uint8_t>{c.flags, c.flags})) << hx::encodingName(c.encoding);
        EXPECT_EQ(g_seen.values[1], nullptr);
        EXPECT_EQ(g_seen.session, host.currentSession()->handle());
    }
}

TEST_F(HostFixture, ArgumentBlockCarriesEveryKindOfArgument) {
    host.openSession(hx::Encoding::Latin1);
    hx::CallArg declared = hx::CallArg::text("xyz");
    // A declared length is passed on as given; a text without one arrives as -1.
    declared.declaredLength = 10;
    hx::CallArg overridden = hx::CallArg::text("q");
    // flagsOverride replaces the computed flags: 0x0A arrives although a Latin-1 session would
    // give 2.
    overridden.flagsOverride = 0x0A;
    hx::CallOptions o;
    o.callForm = 2;
    o.siteKind = 104;
    hx::CallResult r = hx::callSlot(host, &recordArgs, qpr::ResultKind::Character,
                                    {declared, hx::CallArg::num(2.5), hx::CallArg::out(), hx::CallArg::nullOut(), overridden}, o);
    EXPECT_EQ(r.status, 7u);
    EXPECT_EQ(g_seen.argc, 5);
    EXPECT_EQ(g_seen.callForm, 2);
    EXPECT_EQ(g_seen.siteKind, 104);
    EXPECT_EQ(g_seen.flags, (std::vector<uint8_t>{2, 1, 1, 1, 0x0A}));
    EXPECT_EQ(g_seen.texts, (std::vector<std::string>{"xyz", "q"}));
    EXPECT_EQ(g_seen.declared, (std::vector<int64_t>{10, -1}));
    ASSERT_EQ(g_seen.outputsBefore.size(), 2u);
    EXPECT_EQ(g_seen.outputsBefore[0], 2.5);
    // An output starts as the missing value before the call.
    EXPECT_EQ(qpr::doubleBits(g_seen.outputsBefore[1]), qpr::MISSING_VALUE_BITS);  // Out starts missing
    EXPECT_EQ(g_seen.values[3], nullptr);
    // The 1 is the rejection recordArgs set on argument 1.
    EXPECT_EQ(r.argStatus, (std::vector<uint8_t>{0, 1, 0, 0, 0}));
    // One entry per output argument: out() was not null and nullOut() was.
    EXPECT_EQ(r.outputIsNull, (std::vector<bool>{false, true}));
}

TEST_F(HostFixture, GrowableResultStartsEmptyOnAPoolOfItsOwn) {
    host.openSession(hx::Encoding::Utf8);
    hx::callSlot(host, &recordArgs, qpr::ResultKind::Character, {hx::CallArg::text("a")});
    // A growable result starts with no data and capacity 0, on a pool other than the general pool.
    EXPECT_EQ(g_seen.resultData, nullptr);
    EXPECT_EQ(g_seen.resultCapacity, 0);
    ASSERT_NE(g_seen.resultPool, nullptr);
    EXPECT_NE(g_seen.resultPool, host.generalPool().asHost());
}

TEST_F(HostFixture, SiteWordIsKeptFromOneCallToTheNext) {
    host.openSession(hx::Encoding::Utf8);
    hx::CallSite site(host, &recordArgs, qpr::ResultKind::Character);
    // The site keeps its word between calls: three calls adding 1 each give 3.
    for (int i = 0; i < 3; ++i) site.call({});
    EXPECT_EQ(site.siteWord(), 3u);
}

uint32_t writeOutput(qpr::ArgBlock* args, void* result) {
    // Writes the output through argument 0's value and the number result through the result
    // pointer.
    double* out = static_cast<double*>(args->arg(0).value);
    *out = 7;
    *static_cast<double*>(result) = 0.5;
    return 0;
}
uint32_t leaveNumber(qpr::ArgBlock*, void*) { return 0; }

TEST_F(HostFixture, NumberResultsAndOutputs) {
    host.openSession(hx::Encoding::Utf8);
    hx::CallResult r = hx::callSlot(host, &writeOutput, qpr::ResultKind::Number, {hx::CallArg::out()});
    // The number result and the outputs are read back after the call.
    EXPECT_TRUE(r.numberWritten);
    EXPECT_EQ(r.number, 0.5);
    EXPECT_EQ(r.outputs, (std::vector<double>{7}));
    r = hx::callSlot(host, &leaveNumber, qpr::ResultKind::Number, {});
    // A result left untouched is reported as not written and keeps the missing-value bits.
    EXPECT_FALSE(r.numberWritten);
    EXPECT_EQ(qpr::doubleBits(r.number), qpr::MISSING_VALUE_BITS);
}

// Grows the result through its pool and writes "hello".
uint32_t growAndWrite(qpr::ArgBlock*, void* result) {
    auto* rb = static_cast<qpr::ResultBuffer*>(result);
    // A growable result is grown through its own pool; the capacity must be set to match.
    rb->data = static_cast<uint8_t*>(hh::reallocate(static_cast<hh::MemoryPool*>(rb->pool), rb->data, 1024,
                                                    hh::HX_REALLOC_RESULT));
    rb->capacity = 1024;
    std::memcpy(rb->data, "hello", 5);
    rb->length = 5;
    return 0;
}
// Writes maxLength bytes into a fixed area, or one more than that.
template <int extra>
uint32_t fillFixed(qpr::ArgBlock*, void* result) {
    auto* rb = static_cast<qpr::ResultBuffer*>(result);
    // With extra = 1 one byte lands just past the fixed area.
    std::memset(rb->data, 'x', static_cast<size_t>(rb->maxLength + extra));
    rb->length = rb->maxLength;
    return 0;
}
// Claims more bytes than the buffer has.
uint32_t claimTooMuch(qpr::ArgBlock*, void* result) {
    auto* rb = static_cast<qpr::ResultBuffer*>(result);
    // Claims 9 bytes when maxLength is 8.
    rb->length = rb->maxLength + 1;
    return 0;
}

TEST_F(HostFixture, ResultBytesAreCopiedOutAndStrayWritesDetected) {
    host.openSession(hx::Encoding::Utf8);
    hx::CallResult r = hx::callSlot(host, &growAndWrite, qpr::ResultKind::Character, {});
    // The bytes are copied out of the grown block, and the capacity it reports comes back too.
    EXPECT_EQ(r.bytes, "hello");
    EXPECT_EQ(r.capacity, 1024);
    EXPECT_FALSE(r.wroteOutsideResult);

    hx::CallOptions fixed;
    fixed.fixed = true;
    fixed.maxLength = 8;
    r = hx::callSlot(host, &fillFixed<0>, qpr::ResultKind::Character, {}, fixed);
    EXPECT_EQ(r.bytes, "xxxxxxxx");
    EXPECT_FALSE(r.wroteOutsideResult);
    r = hx::callSlot(host, &fillFixed<1>, qpr::ResultKind::Character, {}, fixed);
    // The ninth byte is caught as a write outside the result, while the eight bytes inside still
    // come back.
    EXPECT_TRUE(r.wroteOutsideResult);
    EXPECT_EQ(r.bytes, "xxxxxxxx");
    r = hx::callSlot(host, &claimTooMuch, qpr::ResultKind::Character, {}, fixed);
    EXPECT_TRUE(r.wroteOutsideResult);
    // The claimed length is reported as given, but at most the 8 bytes of the area are copied.
    EXPECT_EQ(r.resultLength, 9);
    EXPECT_EQ(r.bytes.size(), 8u);
    // A growable result never grown has no data, so any length it claims is outside it and no
    // bytes are copied.
    r = hx::callSlot(host, &claimTooMuch, qpr::ResultKind::Character, {});  // growable, never grown
    EXPECT_TRUE(r.wroteOutsideResult);
    EXPECT_TRUE(r.bytes.empty());
    // After all these calls the general pool holds no live block.
    EXPECT_EQ(host.generalPool().liveBlocks(), 0u);
}

}  // namespace
