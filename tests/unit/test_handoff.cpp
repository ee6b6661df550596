// What kind of session a call runs in, as the NLS record says (the multi-byte flag decides), and
// the hand-off rule built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "abi/nls.h"
#include "strfn/calls/handoff.h"
#include "strfn/kernels/encoding.h"
#include "strfn/calls/slot_functions.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

// ---- session checks and the hand-off rule -----------------------------------------------------

struct SessionKindCase {
    // The encoding the case opens its session with.
    hx::Encoding encoding;
    // What sessionIsMultiByte must answer, and so also whether an argument flagged multi-byte
    // hands off.
    bool multiByte;
    // What sessionIsUtf8 must answer; of the six cases only UTF-8 sets it.
    bool utf8;
};

class SessionKindTest : public qprtest::LinkedModuleTest, public ::testing::WithParamInterface<SessionKindCase> {
protected:
    // No session is opened at construction: each case opens its own encoding at the top of the
    // test body.
    SessionKindTest() : LinkedModuleTest(std::nullopt, qprtest::CHECK_NOTHING) {}
};

TEST_P(SessionKindTest, ReadsTheNlsRecordAndAppliesTheHandOffRule) {
    const SessionKindCase& c = GetParam();
    host_.openSession(c.encoding);
    EXPECT_EQ(qpr::sessionIsMultiByte(), c.multiByte);
    EXPECT_EQ(qpr::sessionIsUtf8(), c.utf8);

    // A zeroed, 8-aligned buffer sized by argBlockBytes(1) and read as an ArgBlock with room for
    // one argument, so the rule can be asked without a real call.
    alignas(8) uint8_t raw[qpr::argBlockBytes(1)] = {};
    qpr::ArgBlock* args = reinterpret_cast<qpr::ArgBlock*>(raw);
    args->argc = 1;
    args->arg(0).flags = qpr::ARG_CHARACTER;
    EXPECT_FALSE(qpr::shouldHandOff(args)) << "plain text never hands off";
    args->arg(0).flags = qpr::ARG_CHARACTER | qpr::ARG_MULTIBYTE;
    // A flagged argument hands off exactly when the session is multi-byte: yes for UTF-8,
    // Shift-JIS, EUC-JP and the shift code, no for None and Latin1.
    EXPECT_EQ(qpr::shouldHandOff(args), c.multiByte);
    args->argc = 0;
    EXPECT_FALSE(qpr::shouldHandOff(args)) << "no first argument, nothing to hand off";
}

INSTANTIATE_TEST_SUITE_P(Encodings, SessionKindTest,
                         ::testing::Values(SessionKindCase{hx::Encoding::None, false, false},
                                           SessionKindCase{hx::Encoding::Latin1, false, false},
                                           SessionKindCase{hx::Encoding::Utf8, true, true},
                                           SessionKindCase{hx::Encoding::ShiftJis, true, false},
                                           SessionKindCase{hx::Encoding::EucJp, true, false},
                                           SessionKindCase{hx::Encoding::ShiftCode, true, false}));


// An encoding id of 20 with the multi-byte flag clear: the flag decides, so the session is
// single-byte everywhere: for the vector, the hand-off rule and the encoding model alike.
class FlagDecidesTest : public qprtest::LinkedModuleTest {
protected:
    // The fixture opens a UTF-8 session up front, so the test starts with the flag set and clears
    // it itself.
    FlagDecidesTest() : LinkedModuleTest(hx::Encoding::Utf8, qprtest::CHECK_NOTHING) {}
};

TEST_F(FlagDecidesTest, Utf8IdWithTheFlagClearIsSingleByte) {
    ASSERT_TRUE(qpr::sessionIsMultiByte());
    // Only the flag in the NLS record changes; the encoding id stays that of UTF-8.
    session_->nls->multiByte = 0;
    EXPECT_FALSE(qpr::sessionIsMultiByte());
    EXPECT_FALSE(qpr::sessionIsUtf8());
    EXPECT_FALSE(qpr::nlsIsUtf8(session_->nls.get()));
    EXPECT_EQ(qpr::mb::sessionEncoding().kind, qpr::mb::EncodingKind::SingleByte);
    alignas(8) uint8_t raw[qpr::argBlockBytes(1)] = {};
    qpr::ArgBlock* args = reinterpret_cast<qpr::ArgBlock*>(raw);
    args->argc = 1;
    args->arg(0).flags = qpr::ARG_CHARACTER | qpr::ARG_MULTIBYTE;
    EXPECT_FALSE(qpr::shouldHandOff(args));
    // A null NLS record answers single-byte.
    EXPECT_EQ(qpr::nlsIsMultiByte(nullptr), false);

    // So KCOMPRESS works as COMPRESS does: blanks go, tabs stay (the UTF-8 path would drop both).
    const hx::CallResult r = hx::callSlot(host_, qpr::characterSlot<qpr::fn::KCOMPRESS>, qpr::ResultKind::Character,
                                          {hx::CallArg::text("a\tb c")}, {});
    EXPECT_EQ(r.status, qpr::STATUS_OK);
    EXPECT_EQ(r.bytes, "a\tbc");
}

TEST_F(FlagDecidesTest, NonAsciiHandOffLooksOnlyAtTheBytesAsked) {
    std::string text = "ab\xC3\xA9";
    // The value points into text's own storage, and the test relies on text keeping that storage
    // when it is later given other four-byte strings, so reassigning text changes the argument
    // without touching v.
    qpr::CharValue v{-1, static_cast<int64_t>(text.size()), reinterpret_cast<uint8_t*>(&text[0])};
    alignas(8) uint8_t raw[qpr::argBlockBytes(1)] = {};
    qpr::ArgBlock* args = reinterpret_cast<qpr::ArgBlock*>(raw);
    args->argc = 1;
    args->arg(0).flags = qpr::ARG_CHARACTER | qpr::ARG_MULTIBYTE;
    args->arg(0).value = &v;
    EXPECT_TRUE(qpr::shouldHandOffMultiByteText(args));
    // The count limits the bytes looked at: 2 covers only "ab", both ASCII, while 3 reaches the
    // lead byte 0xC3.
    EXPECT_FALSE(qpr::shouldHandOffMultiByteText(args, 2));
    EXPECT_TRUE(qpr::shouldHandOffMultiByteText(args, 3));
    EXPECT_TRUE(qpr::shouldHandOffMultiByteText(args, 1000)) << "a count past the value stops at its end";
    text = "abcd";
    // All four bytes are ASCII, so even with the flag set nothing hands off.
    EXPECT_FALSE(qpr::shouldHandOffMultiByteText(args));
    args->arg(0).flags = qpr::ARG_CHARACTER;
    text = "ab\xC3\xA9";
    EXPECT_FALSE(qpr::shouldHandOffMultiByteText(args)) << "no multi-byte flag, no hand-off";
}


}  // namespace
