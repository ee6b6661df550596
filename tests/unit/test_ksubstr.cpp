// KSUBSTR, KSUBSTRB and the single-byte form: the decoded, pure-ASCII and UTF-8 paths, the
// unrounded length walk, the whole-character cut of a short result, the cursor copy of KSUBSTRB
// with its declared-length check, messages 935/110 and 935/111, and the hand-off of the
// single-byte form. The UTF-8 walk is also checked against a plain character-by-character walk.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "strfn/kernels/utf8.h"
#include "strfn/calls/slot_functions.h"
#include "tests/unit/char_call_cases.h"
#include "tests/unit/cpu_builds.h"

namespace {

using namespace qprtest;
using hx::Encoding;

// K is KSUBSTR, whose position and length count characters. In AEB, character 3 is the byte 62 at
// byte 4 because é takes two bytes.
const qpr::SlotFunction K = qpr::characterSlot<qpr::fn::KSUBSTR>;
// KB is KSUBSTRB, whose position and length count bytes. In "aébc" with position 3 and length 2,
// the copy starts at byte a9, which is inside é, so it moves to the next whole character b. That
// character ends within the two bytes a9 62, so the result is 62.
const qpr::SlotFunction KB = qpr::characterSlot<qpr::fn::KSUBSTRB>;
// SB is the single-byte form. In Latin-1, or with no session record, each byte is one character.
// In UTF-8 and Shift_JIS sessions its cases expect the same result KSUBSTR gives.
const qpr::SlotFunction SB = qpr::characterSlot<qpr::fn::ksubstr_single_byte>;

// AEB is three characters in four bytes, so character and byte positions differ from é on. KSUBSTR
// at position 2 with length 1 gives c3a9. KSUBSTRB with the same numbers gives nothing, because é
// does not end within one byte.
const char* const AEB = "61c3a962";  // a é b

// KsubstrTest adds nothing to CallCaseTest. Its purpose is to let the four instantiations below
// share one parameterized suite under different prefixes.
class KsubstrTest : public CallCaseTest {};

// Each case is run once through check, with its session, slot, arguments, expected status, result
// bytes in hex, the marked argument, the messages and, when given, the result's room and whether
// that room is fixed.
TEST_P(KsubstrTest, GivesThePartStatusMarksAndMessages) { check(GetParam()); }

// Positions truncate toward zero, so 0.9 and -0.0 both mean position 0 and are invalid. A length
// of 0.5 is above 0 and is accepted: it runs to the end with message 111. A length of 0 gives 110.
// A bad position is marked before a bad length, but on the ASCII byte path a NaN length is marked
// first. Cut-off sequences and stray continuation bytes each count as one character: in
// "8061c3a9", character 3 is c3a9. A room of 3 after c3a9 holds nothing more, since € needs three
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Utf8, KsubstrTest,
    ::testing::Values(
        CallCase{"position 2, length 1", U8, K, {x(AEB), n(2), n(1)}, OK, "c3a9"},
        CallCase{"position 3", U8, K, {x(AEB), n(3)}, OK, "62"},
        CallCase{"position 4 is past the end", U8, K, {x(AEB), n(4)}, INVALID, "", ARG2},
        CallCase{"position 0", U8, K, {x(AEB), n(0), n(1)}, INVALID, "", ARG2},
        CallCase{"position 0.9 truncates to 0", U8, K, {x(AEB), n(0.9)}, INVALID, "", ARG2},
        CallCase{"position -0.0", U8, K, {x(AEB), n(-0.0)}, INVALID, "", ARG2},
        CallCase{"position 1", U8, K, {x(AEB), n(1)}, OK, AEB},
        CallCase{"position 2.9 truncates", U8, K, {x(AEB), n(2.9), n(1)}, OK, "c3a9"},
        CallCase{"missing position", U8, K, {x(AEB), n(MISSING), n(1)}, INVALID, "", ARG2},
        CallCase{"infinite position", U8, K, {x(AEB), n(Inf)}, INVALID, "", ARG2},
        CallCase{"huge position", U8, K, {x(AEB), n(1e300)}, INVALID, "", ARG2},
        CallCase{"length 1.5 is never reached", U8, K, {x(AEB), n(2), n(1.5)}, OK, "c3a962", 0, {M111}},
        CallCase{"length to the end", U8, K, {x(AEB), n(2), n(2)}, OK, "c3a962"},
        CallCase{"length one past the end", U8, K, {x(AEB), n(2), n(3)}, OK, "c3a962", 0, {M111}},
        CallCase{"length 2^53", U8, K, {x(AEB), n(1), n(TWO53)}, OK, AEB, 0, {M111}},
        CallCase{"length 0", U8, K, {x(AEB), n(1), n(0)}, INVALID, "", ARG3, {M110}},
        CallCase{"length -0.0", U8, K, {x(AEB), n(1), n(-0.0)}, INVALID, "", ARG3, {M110}},
        CallCase{"length 0.5 is above 0", U8, K, {x(AEB), n(1), n(0.5)}, OK, AEB, 0, {M111}},
        CallCase{"NaN length", U8, K, {x(AEB), n(1), n(NaN)}, INVALID, "", ARG3},
        CallCase{"missing length", U8, K, {x(AEB), n(2), n(MISSING)}, INVALID, "", ARG3},
        CallCase{"bad position wins over a bad length", U8, K, {x(AEB), n(9), n(NaN)}, INVALID, "", ARG2},
        CallCase{"cut-off final character", U8, K, {x("61e282"), n(2), n(1)}, OK, "e282"},
        CallCase{"cut-off final character, no third", U8, K, {x("61e282"), n(3)}, INVALID, "", ARG2},
        CallCase{"stray continuation byte is a character", U8, K, {x("8061c3a9"), n(3), n(1)}, OK, "c3a9"},
        CallCase{"longer than 8 bytes", U8, K, {tx("abcdéfghijklmnop€q"), n(6), n(12)}, OK,
                 "666768696a6b6c6d6e6f70e282ac"},
        CallCase{"empty value, whatever else", U8, K, {x(""), n(NaN), n(NaN)}, OK, ""},
        CallCase{"null value", U8, K, {nul(), n(1)}, OK, ""},
        // A short result holds whole characters only.
        CallCase{"result of 2 bytes", U8, K, {x("c3a9e282ac"), n(1), n(2)}, OK, "c3a9", 0, {}, 2, true},
        CallCase{"result of 1 byte", U8, K, {x("c3a9e282ac"), n(1), n(2)}, OK, "", 0, {}, 1, true},
        CallCase{"result of 3 bytes", U8, K, {x("c3a9e282ac"), n(1), n(2)}, OK, "c3a9", 0, {}, 3, true},
        CallCase{"result of 0 bytes", U8, K, {x("c3a9e282ac"), n(1), n(2)}, OK, "", 0, {}, 0, true},
        CallCase{"growable result of 4 bytes", U8, K, {x("c3a9e282ac"), n(1)}, OK, "c3a9", 0, {}, 4},
        // Pure ASCII text takes the byte path with the same checks.
        CallCase{"ASCII part", U8, K, {tx("abcdef"), n(2), n(3)}, OK, "626364"},
        CallCase{"ASCII length past the end", U8, K, {tx("abcdef"), n(5), n(4)}, OK, "6566", 0, {M111}},
        CallCase{"ASCII position past the end", U8, K, {tx("abcdef"), n(7)}, INVALID, "", ARG2},
        CallCase{"ASCII length 0", U8, K, {tx("abcdef"), n(2), n(0)}, INVALID, "", ARG3, {M110}},
        CallCase{"ASCII NaN length before the position", U8, K, {tx("abcdef"), n(9), n(NaN)}, INVALID, "", ARG3},
        CallCase{"ASCII fixed result of 2", U8, K, {tx("abcdef"), n(2), n(4)}, OK, "6263", 0, {}, 2, true}));

// Multi-byte sessions other than UTF-8. Here, unlike UTF-8, a Shift_JIS length of 0.5 is invalid
// with message 110. In shift-code, あ travels between 0e and 0f, making four bytes, so a room of 3
// gives empty. In Shift_JIS, a room of 2 from position 1 holds "a" but not the two-byte あ.
INSTANTIATE_TEST_SUITE_P(
    Decoded, KsubstrTest,
    ::testing::Values(
        CallCase{"Shift_JIS character", SJ, K, {tx("aあb"), n(2), n(1)}, OK, "82a0"},
        CallCase{"Shift_JIS length past the end", SJ, K, {tx("aあb"), n(3), n(5)}, OK, "62", 0, {M111}},
        CallCase{"Shift_JIS position past the end", SJ, K, {tx("aあb"), n(4)}, INVALID, "", ARG2},
        CallCase{"Shift_JIS position 0", SJ, K, {tx("aあb"), n(0)}, INVALID, "", ARG2},
        CallCase{"Shift_JIS length 0.5", SJ, K, {tx("aあb"), n(1), n(0.5)}, INVALID, "", ARG3, {M110}},
        CallCase{"Shift_JIS NaN length", SJ, K, {tx("aあb"), n(9), n(NaN)}, INVALID, "", ARG3},
        CallCase{"Shift_JIS result of 0 bytes", SJ, K, {tx("aあb"), n(2)}, OK, "", 0, {}, 0, true},
        CallCase{"Shift_JIS result of 1 byte", SJ, K, {tx("aあb"), n(2)}, OK, "", 0, {}, 1, true},
        CallCase{"Shift_JIS result of 2 bytes", SJ, K, {tx("aあb"), n(1)}, OK, "61", 0, {}, 2, true},
        CallCase{"Shift_JIS result of 3 bytes", SJ, K, {tx("aあb"), n(1)}, OK, "6182a0", 0, {}, 3, true},
        CallCase{"EUC-JP character", EJ, K, {tx("あいう"), n(2)}, OK, "a4a4a4a6"},
        CallCase{"EUC-JP half-width kana", EJ, K, {tx("aｱb"), n(2), n(1)}, OK, "8eb1"},
        CallCase{"shift-code character", SC, K, {tx("aあb"), n(2), n(1)}, OK, "0ea4a20f"},
        CallCase{"shift-code result of 3 bytes", SC, K, {tx("aあb"), n(2), n(1)}, OK, "", 0, {}, 3, true},
        CallCase{"Latin-1 session, bytes", L1, K, {x("61e962"), n(2), n(1)}, OK, "e9"}));

// KSUBSTRB: byte position and byte length; the host's copy starts at byte p - 1 (at the first
// whole character from there, in the shift state of that place) and takes whole characters only,
// those that end within the length.
INSTANTIATE_TEST_SUITE_P(
    Bytes, KsubstrTest,
    ::testing::Values(
        CallCase{"bytes of ASCII", U8, KB, {tx("abcdef"), n(2), n(3)}, OK, "626364"},
        CallCase{"one byte too long", U8, KB, {tx("abc"), n(2), n(3)}, OK, "6263", ARG3, {M111}},
        CallCase{"length 0", U8, KB, {tx("abc"), n(2), n(0)}, INVALID, "", ARG3, {M110}},
        CallCase{"NaN length marks the last argument", U8, KB, {tx("abc"), n(2), n(NaN)}, INVALID, "", ARG3},
        CallCase{"position 0", U8, KB, {tx("abc"), n(0), n(1)}, INVALID, "", ARG2},
        CallCase{"NaN position", U8, KB, {tx("abc"), n(NaN), n(1)}, INVALID, "", ARG2},
        CallCase{"position past the length", U8, KB, {tx("abc"), n(4)}, INVALID, "", ARG2},
        CallCase{"position within the declared length", U8, KB, {declared(tx("abc"), 10), n(5), n(2)}, OK, "", ARG3,
                 {M111}},
        CallCase{"declared length and no third", U8, KB, {declared(tx("abc"), 10), n(5)}, INVALID, "", ARG2, {M110}},
        CallCase{"declared length shorter than the value", U8, KB, {declared(tx("abcdef"), 2), n(3)}, INVALID, "",
                 ARG2},
        CallCase{"a character is never cut", U8, KB, {x(AEB), n(2), n(1)}, OK, ""},
        CallCase{"two bytes hold the character", U8, KB, {x(AEB), n(2), n(2)}, OK, "c3a9"},
        CallCase{"the rest", U8, KB, {x(AEB), n(2)}, OK, "c3a962"},
        CallCase{"fixed result of 1", U8, KB, {tx("abc"), n(1), n(3)}, OK, "61", 0, {}, 1, true},
        CallCase{"fixed result of 0", U8, KB, {tx("abc"), n(1), n(3)}, OK, "", 0, {}, 0, true},
        CallCase{"Shift_JIS pair", SJ, KB, {tx("aあb"), n(2), n(2)}, OK, "82a0"},
        CallCase{"Shift_JIS pair in one byte", SJ, KB, {tx("aあb"), n(2), n(1)}, OK, ""},
        CallCase{"empty value", SJ, KB, {x(""), n(NaN)}, OK, ""},
        CallCase{"shift-code pair", SC, KB, {tx("あい"), n(1), n(4)}, OK, "0ea4a20f"},
        // Positions after multi-byte characters count bytes, not characters.
        CallCase{"UTF-8 byte position", U8, KB, {tx("aébcdefgh"), n(4), n(2)}, OK, "6263"},
        CallCase{"UTF-8 position inside a character", U8, KB, {tx("aébc"), n(3), n(2)}, OK, "62"},
        CallCase{"UTF-8 length ends inside a character", U8, KB, {tx("abéc"), n(2), n(2)}, OK, "62"},
        CallCase{"Shift_JIS byte position", SJ, KB, {tx("あいう"), n(3), n(2)}, OK, "82a2"},
        CallCase{"Shift_JIS position on a trail byte", SJ, KB, {tx("あいう"), n(2), n(3)}, OK, "82a2"},
        CallCase{"Shift_JIS trail byte like ASCII", SJ, KB, {x("8341 41 42"), n(3), n(2)}, OK, "4142"},
        CallCase{"Shift_JIS position on a trail byte like ASCII", SJ, KB, {x("8341 41 42"), n(2), n(2)}, OK, "41"},
        CallCase{"EUC-JP byte position", EJ, KB, {tx("aあいb"), n(4), n(3)}, OK, "a4a462"},
        CallCase{"EUC-JP half-width kana", EJ, KB, {tx("aｱｲ"), n(4), n(2)}, OK, "8eb2"},
        CallCase{"shift-code inside a run", SC, KB, {tx("aあいb"), n(5), n(4)}, OK, "0ea4a40f"},
        CallCase{"shift-code at the shift-out", SC, KB, {tx("aあいb"), n(2), n(4)}, OK, "0ea4a20f"},
        CallCase{"shift-code trail byte before the shift-in", SC, KB, {tx("aあいb"), n(6), n(3)}, OK, "62"},
        CallCase{"shift-code run too long for the length", SC, KB, {tx("aあいb"), n(5), n(3)}, OK, ""}));

// Byte-per-character checks for the single-byte form. A length of 2^53 + 2 still stops at the end,
// with message 111. The last two cases depend on the hand-off to KSUBSTR: é at position 2 comes
// back whole as c3a9 rather than as one byte.
INSTANTIATE_TEST_SUITE_P(
    SingleByteForm, KsubstrTest,
    ::testing::Values(
        CallCase{"part", L1, SB, {tx("abcdef"), n(2), n(3)}, OK, "626364"},
        CallCase{"length 0", L1, SB, {tx("abcdef"), n(2), n(0)}, INVALID, "", ARG3, {M110}},
        CallCase{"length past the end", L1, SB, {tx("abcdef"), n(5), n(9)}, OK, "6566", 0, {M111}},
        CallCase{"position past the end", L1, SB, {tx("abcdef"), n(7)}, INVALID, "", ARG2},
        CallCase{"position 0", L1, SB, {tx("abcdef"), n(0), n(1)}, INVALID, "", ARG2},
        CallCase{"NaN position", L1, SB, {tx("abcdef"), n(NaN)}, INVALID, "", ARG2},
        CallCase{"NaN length", L1, SB, {tx("abcdef"), n(2), n(NaN)}, INVALID, "", ARG3},
        CallCase{"-infinite length", L1, SB, {tx("abcdef"), n(2), n(-Inf)}, INVALID, "", ARG3},
        CallCase{"length 2^53 + 2", L1, SB, {tx("abcdef"), n(1), n(TWO53 + 2)}, OK, "616263646566", 0, {M111}},
        CallCase{"fixed result of 2", L1, SB, {tx("abcdef"), n(1), n(6)}, OK, "6162", 0, {}, 2, true},
        CallCase{"bytes are characters", L1, SB, {x("61e962"), n(2), n(1)}, OK, "e9"},
        CallCase{"no session record", Encoding::None, SB, {tx("abc"), n(3)}, OK, "63"},
        // In a multi-byte session the form hands flagged text to KSUBSTR.
        CallCase{"hand-off in a UTF-8 session", U8, SB, {x(AEB), n(2), n(1)}, OK, "c3a9"},
        CallCase{"hand-off in a Shift_JIS session", SJ, SB, {tx("aあb"), n(3), n(5)}, OK, "62", 0, {M111}}));

// KSUBSTR decodes up to 1024 characters inside its frame and allocates beyond; both sizes give
// the same characters, and every allocation that fails gives STATUS_NO_MEMORY with nothing left
// allocated.
TEST_F(CharCallTest, KsubstrBeyondItsInlineCodes) {
    // The text is bytes - 2 copies of b followed by the two-byte Shift_JIS あ. At 1024 bytes it
    // must fit inside the frame with no allocation, and at 1025 it must cost exactly one. Position
    // bytes - 2 is the last b. Length 3 finds only b and あ, so the result is 6282a0 with message
    // 111.
    for (int bytes : {1024, 1025}) {
        const std::string text = std::string(static_cast<size_t>(bytes - 2), 'b') + "あ";
        // The pool's count is read before the call, so the difference holds only this call's
        // allocations.
        const uint64_t before = host_.generalPool().allocationCount();
        check(CallCase{"long Shift_JIS", SJ, K, {tx(text), n(bytes - 2), n(3)}, OK, "6282a0", 0, {M111}});
        EXPECT_EQ(host_.generalPool().allocationCount() - before, bytes > 1024 ? 1u : 0u) << bytes;
    }
    // 1100 bytes of a plus あ make 1101 characters, past the frame's size, so the call has to
    // allocate. Position 1101 selects あ.
    sweepGeneralPoolFailures(host_, SJ, K, build(SJ, {tx(std::string(1100, 'a') + "あ"), n(1101)}), OK);
}

// The UTF-8 walk passes eight or 32 bytes at a time where it can; every build must land exactly
// where a walk character by character lands, for every start, count and kind of byte, in short
// texts and in long ones where the broken bytes fall anywhere in a window.
TEST(Utf8Advance, EveryBuildAgreesWithAStepByStepWalk) {
    // forEachBuild runs the check once for each build of the walk and returns how many it ran. The
    // final expectation makes sure a list that runs nothing cannot pass.
    const int ran = qprtest::forEachBuild(qpr::mb::utf8Advance.builds, [](qpr::mb::Utf8AdvanceFn advance) {
        // A fixed seed gives every build the same texts and makes a failing round repeatable.
        std::mt19937 rng(7);
        // Indices 0 to 4 are whole sequences, with "bc" being two characters. The others are the
        // broken or overlong byte runs that only odd rounds draw.
        const std::vector<std::string> pieces = {"a", "bc", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80",
                                                 "\xE2\x82", "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80", "\xFF"};
        // The first 200 rounds use at most 39 pieces. Later rounds use up to 399, so texts outrun
        // the 8- and 32-byte strides.
        for (int round = 0; round < 300; ++round) {
            std::string s;
            const int parts = static_cast<int>(rng() % (round < 200 ? 40 : 400));
            for (int i = 0; i < parts; ++i) {
                // Mostly whole sequences, with a broken one now and then in the odd rounds.
                const size_t k = rng() % 10 == 0 && round % 2 ? rng() % pieces.size() : rng() % 5;
                s += pieces[k];
            }
            const auto* data = reinterpret_cast<const uint8_t*>(s.data());
            const int64_t length = static_cast<int64_t>(s.size());
            // Every third round starts at a random byte, which may fall inside a sequence. The
            // others start at 0.
            const int64_t from = round % 3 == 0 && length > 0 ? static_cast<int64_t>(rng() % static_cast<uint64_t>(length)) : 0;
            // count goes one past length, beyond any number of characters, to test stopping at the
            // end. Long texts step 1 to 13 at a time to bound the running time.
            for (int64_t count = 0; count <= length + 1; count += (length > 100 ? 1 + static_cast<int64_t>(rng() % 13) : 1)) {
                int64_t stepEnd = from;
                int64_t stepped = 0;
                // The reference walk moves one lead byte's sequence length per character and stops
                // at count or at the end.
                while (stepped < count && stepEnd < length) {
                    stepEnd += qpr::mb::utf8SeqLength(data[stepEnd]);
                    ++stepped;
                }
                // When a lead byte claims more bytes than remain, the character still counts but
                // the end is clamped. For "61e282" from 0 with count 2, the walk reaches 1, then
                // 4, clamps to 3, and stepped is 2.
                if (stepEnd > length) stepEnd = length;
                // end starts at -1, so an advance that never writes it fails the next comparison.
                int64_t end = -1;
                // The advance must return the characters passed and set end to the byte where it
                // stopped.
                ASSERT_EQ(advance(data, length, from, count, &end), stepped) << round << " " << count;
                ASSERT_EQ(end, stepEnd) << round << " " << count;
            }
        }
    });
    EXPECT_GE(ran, 1);
}

// The walk over well-formed text lands where the general walk lands, in every build, for every
// start at a character and every count.
TEST(Utf8Advance, TheWellFormedWalkAgreesInEveryBuild) {
    // The well-formed walk is compared with the general utf8Advance rather than the byte-by-byte
    // walk. It is only given well-formed text started at a character.
    const int ran = qprtest::forEachBuild(qpr::mb::utf8AdvanceWellFormed.builds, [](qpr::mb::Utf8AdvanceFn advance) {
        std::mt19937 rng(5);
        // Only whole sequences are used, including a three-byte one. Rounds divisible by 3 draw
        // just the two ASCII pieces, giving long all-ASCII runs.
        const std::vector<std::string> pieces = {"a", "bc", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE3\x80\x80"};
        for (int round = 0; round < 200; ++round) {
            std::string s;
            std::vector<int64_t> starts;
            const int parts = static_cast<int>(rng() % (round < 100 ? 40 : 600));
            for (int i = 0; i < parts; ++i) {
                // Each piece's first byte is recorded as a start. "bc" adds one start for two
                // characters, which is still a character boundary.
                starts.push_back(static_cast<int64_t>(s.size()));
                s += pieces[rng() % (round % 3 == 0 ? 2 : pieces.size())];
            }
            const auto* data = reinterpret_cast<const uint8_t*>(s.data());
            const int64_t length = static_cast<int64_t>(s.size());
            // Odd rounds start at 0 and even rounds at a recorded start, so the walk never begins
            // inside a sequence.
            const int64_t from = starts.empty() || round % 2 ? 0 : starts[rng() % starts.size()];
            for (int64_t count = 0; count <= length + 1; count += 1 + static_cast<int64_t>(rng() % 5)) {
                int64_t expectedEnd = 0, end = -1;
                // The general walk gives the expected count and end for the same start and count.
                const int64_t expected = qpr::mb::utf8Advance(data, length, from, count, &expectedEnd);
                ASSERT_EQ(advance(data, length, from, count, &end), expected) << round << " " << count;
                ASSERT_EQ(end, expectedEnd) << round << " " << count;
            }
        }
    });
    EXPECT_GE(ran, 1);
}

}  // namespace
