// Which values the byte functions hand to their character-wise counterparts: those holding a
// byte of 128 or above, and in a shift-code session also those holding a shift byte, since a
// shift-out run may be made of low bytes only (the double-byte blank is 0x40 0x40). The same
// text, the double-byte blank, is tried in every kind of session: each gives it back whole.
#include <gtest/gtest.h>

#include <string>

#include "strfn/calls/slot_functions.h"
#include "strfn/kernels/encoding.h"
#include "tests/unit/char_call_cases.h"

namespace {

using namespace qprtest;

const qpr::SlotFunction STRICT = qpr::characterSlot<qpr::fn::substring_strict>;
const qpr::SlotFunction TOLERANT = qpr::characterSlot<qpr::fn::substring>;
const qpr::SlotFunction SCAN = qpr::characterSlot<qpr::fn::SCAN>;

// ---- the rule itself --------------------------------------------------------------------------

struct RuleCase {
    const char* what;
    hx::Encoding encoding;
    const char* bytes;  // hex
    bool multiByte;
};
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.what << " (" << hx::encodingName(c.encoding) << ")"; }

class MultiByteTextRuleTest : public CharCallTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(MultiByteTextRuleTest, ReadsTheSessionsKind) {
    const RuleCase& c = GetParam();
    if (needsIcu(c.encoding)) GTEST_SKIP() << "encoding needs ICU";
    host_.openSession(c.encoding);
    const std::string bytes = fromHex(c.bytes);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(qpr::mb::holdsMultiByteText(qpr::mb::sessionEncoding(), data, static_cast<int64_t>(bytes.size())),
              c.multiByte);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MultiByteTextRuleTest,
    ::testing::Values(RuleCase{"shift bytes are plain bytes", L1, "0e40400f", false},
                      RuleCase{"high bytes are plain bytes", L1, "61e962", false},
                      RuleCase{"shift bytes are ASCII", U8, "0e40400f", false},
                      RuleCase{"a two-byte character", U8, "61c3a9", true},
                      RuleCase{"shift bytes are ASCII", SJ, "0e40400f", false},
                      RuleCase{"the double-byte blank", SJ, "8140", true},
                      RuleCase{"the double-byte blank", EJ, "a1a1", true},
                      RuleCase{"the double-byte blank, low bytes only", SC, "0e40400f", true},
                      RuleCase{"a lone shift-in", SC, "610f62", true},
                      RuleCase{"ASCII only", SC, "616263", false},
                      RuleCase{"empty", SC, "", false}));

// ---- the functions that ask it ----------------------------------------------------------------

class MultiByteTextHandOffTest : public CallCaseTest {};

TEST_P(MultiByteTextHandOffTest, GivesWholeText) { check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Substring, MultiByteTextHandOffTest,
    ::testing::Values(
        // Single-byte sessions and the table-driven kinds read the shift bytes as bytes.
        CallCase{"shift bytes are bytes", L1, TOLERANT, {x("0e40400f"), n(2), n(1)}, OK, "40"},
        CallCase{"shift bytes are ASCII", U8, TOLERANT, {x("0e40400f"), n(2), n(1)}, OK, "40"},
        CallCase{"shift bytes are ASCII", SJ, TOLERANT, {x("0e40400f"), n(2), n(1)}, OK, "40"},
        CallCase{"the double-byte blank", U8, TOLERANT, {x("e38080"), n(1), n(1)}, OK, "e38080"},
        CallCase{"the double-byte blank", SJ, TOLERANT, {x("8140"), n(1), n(1)}, OK, "8140"},
        CallCase{"the double-byte blank", EJ, TOLERANT, {x("a1a1"), n(1), n(1)}, OK, "a1a1"},
        CallCase{"the double-byte blank", SC, TOLERANT, {x("0e40400f"), n(1), n(1)}, OK, "0e40400f"},
        CallCase{"past the only character", SC, TOLERANT, {x("0e40400f"), n(2), n(1)}, OK, ""},
        CallCase{"the blank after a letter", SC, TOLERANT, {x("610e40400f"), n(2), n(1)}, OK, "0e40400f"},
        CallCase{"a letter after the blank", SC, TOLERANT, {x("0e40400f62"), n(2), n(1)}, OK, "62"}));

INSTANTIATE_TEST_SUITE_P(
    SubstringStrict, MultiByteTextHandOffTest,
    ::testing::Values(
        CallCase{"shift bytes are bytes", L1, STRICT, {x("0ea4a20f61"), n(1), n(1)}, OK, "0e"},
        CallCase{"shift bytes are ASCII", U8, STRICT, {x("0e40400f61"), n(1), n(1)}, OK, "0e"},
        CallCase{"shift bytes are ASCII", SJ, STRICT, {x("0e40400f61"), n(1), n(1)}, OK, "0e"},
        CallCase{"the double-byte blank", U8, STRICT, {x("e3808061"), n(1), n(1)}, OK, "e38080"},
        CallCase{"the double-byte blank", SJ, STRICT, {x("814061"), n(1), n(1)}, OK, "8140"},
        CallCase{"the double-byte blank", EJ, STRICT, {x("a1a161"), n(1), n(1)}, OK, "a1a1"},
        CallCase{"a character with high bytes", SC, STRICT, {x("0ea4a20f61"), n(1), n(1)}, OK, "0ea4a20f"},
        CallCase{"the double-byte blank", SC, STRICT, {x("0e40400f61"), n(1), n(1)}, OK, "0e40400f"},
        CallCase{"the blank after a letter", SC, STRICT, {x("610e40400f"), n(2), n(1)}, OK, "0e40400f"},
        // The bytes up to the part's end hold no shift byte: the byte part is the same text.
        CallCase{"a letter before the blank", SC, STRICT, {x("610e40400f"), n(1), n(1)}, OK, "61"}));

INSTANTIATE_TEST_SUITE_P(
    Scan, MultiByteTextHandOffTest,
    ::testing::Values(
        CallCase{"shift bytes are bytes", L1, SCAN, {x("0e40400f20"), n(1)}, OK, "0e40", 0, {}, 2},
        CallCase{"shift bytes are ASCII", U8, SCAN, {x("0e40400f20"), n(1)}, OK, "0e40", 0, {}, 2},
        CallCase{"shift bytes are ASCII", SJ, SCAN, {x("0e40400f20"), n(1)}, OK, "0e40", 0, {}, 2},
        // A result too short for the word's one character is empty, never half of it.
        CallCase{"the double-byte blank in 2 bytes", U8, SCAN, {x("e3808020"), n(1)}, OK, "", 0, {}, 2},
        CallCase{"the double-byte blank in 2 bytes", SC, SCAN, {x("0e40400f20"), n(1)}, OK, "", 0, {}, 2},
        CallCase{"the double-byte blank", U8, SCAN, {x("e3808020"), n(1)}, OK, "e38080"},
        CallCase{"the double-byte blank", SJ, SCAN, {x("814020"), n(1)}, OK, "8140"},
        CallCase{"the double-byte blank", EJ, SCAN, {x("a1a120"), n(1)}, OK, "a1a1"},
        CallCase{"the double-byte blank", SC, SCAN, {x("0e40400f20"), n(1)}, OK, "0e40400f"},
        CallCase{"the second word", SC, SCAN, {x("61200e40400f"), n(2)}, OK, "0e40400f", 0, {}, 4}));

}  // namespace
