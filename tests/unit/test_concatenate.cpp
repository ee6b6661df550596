// CAT and KSTRCAT: pieces as they stand, numbers in 12- and 32-wide fields, truncation with its
// mark, message 744/28 and CAT's per-site counter with 744/29; KSTRCAT's UTF-8 edge repair and
// the string object's partial copy, its cursor path in the other encodings, and CAT's hand-off.
#include <gtest/gtest.h>

#include <string>

#include "strfn/calls/slot_functions.h"
#include "tests/unit/char_call_cases.h"

namespace {

using namespace qprtest;
using hx::Encoding;

const qpr::SlotFunction CAT = qpr::characterSlot<qpr::fn::CAT>;
const qpr::SlotFunction KSTRCAT = qpr::characterSlot<qpr::fn::KSTRCAT>;

class ConcatenateTest : public CallCaseTest {};

TEST_P(ConcatenateTest, GivesTheResultStatusMarksAndMessages) { check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cat, ConcatenateTest,
    ::testing::Values(
        CallCase{"blanks kept", L1, CAT, {tx("ab "), tx(" cd")}, OK, "61622020" "6364"},
        CallCase{"a fraction", L1, CAT, {tx("x"), n(3.5)}, OK, "78332e35"},
        CallCase{"a small whole number", L1, CAT, {n(5)}, OK, "35"},
        CallCase{"1e12 in a 32-wide field", L1, CAT, {n(1e12)}, OK, "31303030303030303030303030"},
        CallCase{"zero", L1, CAT, {n(0)}, OK, "30"},
        CallCase{"negative", L1, CAT, {n(-2.25)}, OK, "2d322e3235"},
        CallCase{"the missing value", L1, CAT, {n(MISSING), tx("a")}, OK, "2e61"},
        CallCase{"infinity", L1, CAT, {n(Inf)}, OK, "496e66"},
        CallCase{"a tiny number", L1, CAT, {n(1e-5)}, OK, "302e3030303031"},
        CallCase{"null and empty pieces add nothing", L1, CAT, {tx("a"), nul(), x(""), tx("b")}, OK, "6162"},
        CallCase{"no arguments", L1, CAT, {}, OK, ""},
        CallCase{"truncated at a fixed 4", L1, CAT, {tx("abc"), tx("def")}, INVALID, "61626364", ARG2, {M28}, 4, true},
        CallCase{"the first piece already too long", L1, CAT, {tx("abcdef"), tx("g")}, INVALID, "61626364", ARG1, {M28}, 4,
                 true},
        CallCase{"exactly full", L1, CAT, {tx("ab"), tx("cd")}, OK, "61626364", 0, {}, 4, true},
        CallCase{"nothing fits", L1, CAT, {tx("ab")}, INVALID, "", ARG1, {M28}, 0, true},
        CallCase{"growable result of maxLength 3", L1, CAT, {tx("ab"), n(12)}, INVALID, "616231", ARG2, {M28}, 3},
        // In a multi-byte session flagged text goes to KSTRCAT.
        CallCase{"hand-off in UTF-8", U8, CAT, {x("61e282"), x("ac62")}, OK, "6162"},
        CallCase{"hand-off in Shift_JIS", SJ, CAT, {tx("aあ"), n(5)}, OK, "6182a035"},
        CallCase{"a number first stays here", U8, CAT, {n(1), x("e282")}, OK, "31e282"}));

INSTANTIATE_TEST_SUITE_P(
    Kstrcat, ConcatenateTest,
    ::testing::Values(
        CallCase{"a character split across two pieces", U8, KSTRCAT, {x("61e282"), x("ac62")}, OK, "6162"},
        CallCase{"whole characters", U8, KSTRCAT, {tx("é"), tx("€")}, OK, "c3a9e282ac"},
        CallCase{"stray bytes at the front", U8, KSTRCAT, {x("808061")}, OK, "61"},
        CallCase{"only continuation bytes", U8, KSTRCAT, {x("8080"), tx("b")}, OK, "62"},
        CallCase{"a lone first byte", U8, KSTRCAT, {x("e2"), tx("b")}, OK, "62"},
        CallCase{"first bytes in a row", U8, KSTRCAT, {x("61e2e2"), x("62ffff")}, OK, "6162"},
        CallCase{"a whole character after a cut-off one", U8, KSTRCAT, {x("e2c3a9")}, OK, "e2c3a9"},
        CallCase{"stray bytes after ASCII stay", U8, KSTRCAT, {x("6180")}, OK, "6180"},
        CallCase{"a small number", U8, KSTRCAT, {n(5)}, OK, "35"},
        CallCase{"zero in a 32-wide field", U8, KSTRCAT, {n(0)}, OK, "30"},
        CallCase{"1e11", U8, KSTRCAT, {n(1e11)}, OK, "313030303030303030303030"},
        CallCase{"the missing value", U8, KSTRCAT, {n(MISSING)}, OK, "2e"},
        CallCase{"nothing with a value", U8, KSTRCAT, {nul(), x("")}, OK, ""},
        CallCase{"overflow places whole characters", U8, KSTRCAT, {tx("ab"), tx("cé")}, INVALID, "616263", ARG2, {M28}, 3,
                 true},
        CallCase{"overflow inside a character", U8, KSTRCAT, {tx("a"), tx("é")}, INVALID, "61", ARG2, {M28}, 2, true},
        CallCase{"overflow of the first piece", U8, KSTRCAT, {tx("éé")}, INVALID, "c3a9", ARG1, {M28}, 3, true},
        CallCase{"overflow without room", U8, KSTRCAT, {tx("a")}, INVALID, "", ARG1, {M28}, 0, true},
        CallCase{"overflow of a growable result", U8, KSTRCAT, {tx("abc"), tx("d")}, INVALID, "616263", ARG2, {M28}, 3},
        // Other encodings: the host's cursors append the pieces.
        CallCase{"Shift_JIS pieces", SJ, KSTRCAT, {tx("aあ"), tx("b"), n(5)}, OK, "6182a06235"},
        CallCase{"Shift_JIS overflow keeps what was placed", SJ, KSTRCAT, {tx("aあ"), tx("bc")}, INVALID, "6182a062", ARG2,
                 {M28}, 4, true},
        CallCase{"Shift_JIS pair that does not fit", SJ, KSTRCAT, {tx("aあ")}, INVALID, "61", ARG1, {M28}, 2, true},
        CallCase{"Shift_JIS null pieces", SJ, KSTRCAT, {nul(), tx("b")}, OK, "62"},
        CallCase{"shift-code runs join", SC, KSTRCAT, {tx("あ"), tx("い")}, OK, "0ea4a2a4a40f"},
        CallCase{"Latin-1 session", L1, KSTRCAT, {x("e9"), tx("a")}, OK, "e961"}));

// The message tells the total needed and the room there was.
TEST_F(CharCallTest, TruncationMessageInserts) {
    check(CallCase{"CAT", L1, CAT, {tx("abc"), tx("def")}, INVALID, "61626364", ARG2, {M28}, 4, true});
    ASSERT_EQ(host_.messages().size(), 1u);
    EXPECT_EQ(host_.messages()[0].inserts, (std::vector<std::string>{"CAT", "6", "4"}));
    check(CallCase{"KSTRCAT", U8, KSTRCAT, {tx("ab"), tx("cé")}, INVALID, "616263", ARG2, {M28}, 3, true});
    ASSERT_EQ(host_.messages().size(), 1u);
    EXPECT_EQ(host_.messages()[0].inserts, (std::vector<std::string>{"KSTRCAT", "5", "3"}));
    check(CallCase{"KSTRCAT cursors", SJ, KSTRCAT, {tx("aあ"), tx("bc")}, INVALID, "6182a062", ARG2, {M28}, 4, true});
    ASSERT_EQ(host_.messages().size(), 1u);
    EXPECT_EQ(host_.messages()[0].inserts, (std::vector<std::string>{"KSTRCAT", "5", "4"}));
}

// At a call site with a persistent word CAT counts its truncations: messages with the first four,
// 28 and 29 with the fifth, silence from the sixth on; the status says so every time. Other
// sites get message 28 every time and keep their word.
TEST_F(CharCallTest, CatCountsTruncationsPerSite) {
    host_.openSession(L1);
    for (uint8_t kind : {72, 88, 104, 136}) {
        hx::CallSite site(host_, qpr::characterSlot<qpr::fn::CAT>, qpr::ResultKind::Character);
        hx::CallOptions options;
        options.siteKind = kind;
        options.fixed = true;
        options.maxLength = 4;
        for (int call = 1; call <= 7; ++call) {
            host_.clearMessages();
            const hx::CallResult r = site.call({hx::CallArg::text("abc"), hx::CallArg::text("def")}, options);
            EXPECT_EQ(r.status, INVALID) << call;
            EXPECT_EQ(r.bytes, "abcd") << call;
            EXPECT_EQ(site.siteWord(), static_cast<uint64_t>(call));
            std::vector<MessageId> expected;
            if (call <= 5) expected.push_back(M28);
            if (call == 5) expected.push_back(M29);
            EXPECT_EQ(messageIds(), expected) << "kind " << int(kind) << ", call " << call;
        }
        // A call that fits neither counts nor speaks.
        host_.clearMessages();
        EXPECT_EQ(site.call({hx::CallArg::text("ab")}, options).status, OK);
        EXPECT_EQ(site.siteWord(), 7u);
        EXPECT_TRUE(messageIds().empty());
    }
    for (uint8_t kind : {0, 120}) {
        hx::CallSite site(host_, qpr::characterSlot<qpr::fn::CAT>, qpr::ResultKind::Character);
        hx::CallOptions options;
        options.siteKind = kind;
        options.maxLength = 2;
        for (int call = 1; call <= 6; ++call) {
            host_.clearMessages();
            EXPECT_EQ(site.call({hx::CallArg::text("abc")}, options).status, INVALID);
            EXPECT_EQ(messageIds(), (std::vector<MessageId>{M28})) << call;
        }
        EXPECT_EQ(site.siteWord(), 0u);
    }
}

// A number's field can be wider than 12: the room asked for counts the whole field, so a growable
// result never cuts a text it had room to grow for.
TEST_F(CharCallTest, CatAsksRoomForWideNumbers) {
    const std::string long1010(1010, 'a');
    check(CallCase{"wide number after 1010 bytes", L1, CAT, {tx(long1010), n(1.234567891e-5)}, OK,
                   toHex(long1010 + "0.00001234567891")});
}

// KSTRCAT's pieces past 200 bytes, and the string object made once per session.
TEST_F(CharCallTest, KstrcatMakesTheStringObjectOnce) {
    host_.openSession(U8);
    const auto call = [&] {
        return hx::callSlot(host_, qpr::characterSlot<qpr::fn::KSTRCAT>, qpr::ResultKind::Character,
                            {hx::CallArg::text(std::string(300, 'x')), hx::CallArg::text("\xC3\xA9")});
    };
    const hx::CallResult first = call();
    EXPECT_EQ(first.status, OK);
    EXPECT_EQ(first.bytes, std::string(300, 'x') + "\xC3\xA9");
    void* object = static_cast<void**>(host_.handle()[33])[20621];
    EXPECT_NE(object, nullptr);
    call();
    EXPECT_EQ(static_cast<void**>(host_.handle()[33])[20621], object);
}

}  // namespace
