// reverse (37, and 16 of the single-byte vector) and mb_reverse (16 of the multi-byte vector):
// bytes in reverse order, characters in reverse order in every multi-byte encoding, and results
// cut to the room without splitting a character.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "tests/unit/blanks_fixture.h"

namespace {

using hx::Encoding;
using qprtest::fixedRoom;
using qprtest::growable;
using qprtest::hexText;

// Slot numbers passed to call(). The table runs slot 16 under Latin1 to check that it reverses
// plain bytes there, and under the multi-byte encodings to check that it reverses characters.
constexpr int MB_REVERSE = 16;  // reverse in the single-byte vector
constexpr int REVERSE = 37;

using ReverseCase = qprtest::SlotCase;

// Each row of CASES goes through the fixture's checkCase(), which makes the call for that row and
// compares the result bytes.
class ReverseCaseTest : public qprtest::SlotCaseTest {};

TEST_P(ReverseCaseTest, GivesTheExpectedBytes) { checkCase(); }

// A row holds a name, the encoding, the slot, the input, the expected result and an optional room.
// Cuts never split a character. For "61 C3A9 62" with fixedRoom(2), the reversal "62 C3A9 61"
// would take one byte of é, so only "b" is kept. For shift-code input, the run "0E A4A2 A4A4 0F"
// is reversed inside its shift bytes. Room 4 keeps 0E, one two-byte character and 0F. Room 3
// cannot hold even one closed run, so the result is empty.
const ReverseCase CASES[] = {
    {"bytes", Encoding::Latin1, REVERSE, "abc ", " cba"},
    {"bytes into two", Encoding::Latin1, REVERSE, "abc ", " c", fixedRoom(2)},
    {"empty", Encoding::Latin1, REVERSE, "", ""},
    {"no room", Encoding::Latin1, REVERSE, "abc", "", fixedRoom(0)},
    {"slot 16 of the single-byte vector", Encoding::Latin1, MB_REVERSE, "abc", "cba"},
    {"high bytes are bytes", Encoding::Latin1, REVERSE, hexText("61 C3A9"), hexText("A9C3 61")},
    {"UTF-8 characters", Encoding::Utf8, MB_REVERSE, hexText("61 C3A9 62"), hexText("62 C3A9 61")},
    {"UTF-8 through the hand-off", Encoding::Utf8, REVERSE, hexText("61 C3A9 62"), hexText("62 C3A9 61")},
    {"UTF-8 four-byte character", Encoding::Utf8, MB_REVERSE, hexText("F09F9880 61 E282AC"), hexText("E282AC 61 F09F9880")},
    {"UTF-8 cut before a character", Encoding::Utf8, MB_REVERSE, hexText("61 C3A9 62"), "b", fixedRoom(2)},
    {"UTF-8 cut after whole characters", Encoding::Utf8, MB_REVERSE, "aé", "é", growable(2)},
    {"UTF-8 ASCII", Encoding::Utf8, MB_REVERSE, "abc d", "d cba"},
    {"UTF-8 empty", Encoding::Utf8, MB_REVERSE, "", ""},
    {"Shift_JIS", Encoding::ShiftJis, MB_REVERSE, hexText("41 88A0 42"), hexText("42 88A0 41")},
    {"Shift_JIS cut", Encoding::ShiftJis, MB_REVERSE, hexText("41 88A0 42"), hexText("42"), fixedRoom(2)},
    {"EUC-JP single-shift pair", Encoding::EucJp, MB_REVERSE, hexText("8EB1 41 A4A2"), hexText("A4A2 41 8EB1")},
    {"shift-code", Encoding::ShiftCode, MB_REVERSE, hexText("41 0E A4A2 A4A4 0F"), hexText("0E A4A4 A4A2 0F 41")},
    {"shift-code cut keeps the run closed", Encoding::ShiftCode, MB_REVERSE, hexText("41 0E A4A2 A4A4 0F"),
     hexText("0E A4A4 0F"), fixedRoom(4)},
    {"shift-code no room for a run", Encoding::ShiftCode, MB_REVERSE, hexText("0E A4A2 0F"), "", fixedRoom(3)},
};
// Runs every row of CASES as its own named test.
INSTANTIATE_TEST_SUITE_P(Table, ReverseCaseTest, ::testing::ValuesIn(CASES));

class ReverseTest : public qprtest::SlotCallTest {};

// Values around the word size, reversed a word at a time, against a plain reversal.
TEST_F(ReverseTest, LongValuesAndEveryRoom) {
    open(Encoding::Latin1);
    std::mt19937 rng(5);
    // The lengths sit just below, on and just above 8, 16 and 32 bytes, plus long values. The
    // fixed seed 5 makes the random bytes the same on every run.
    for (size_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 64u, 1000u, 4099u}) {
        std::string s(n, ' ');
        for (char& c : s) c = static_cast<char>(rng());
        std::string reversed(s.rbegin(), s.rend());
        EXPECT_EQ(call(REVERSE, s).bytes, reversed) << n;
        // Rooms of 0, 1, half and all of the value. In Latin1 every byte is a character, so a cut
        // result must be exactly the prefix of the full reversal.
        for (int64_t room : {int64_t(0), int64_t(1), static_cast<int64_t>(n / 2), static_cast<int64_t>(n)}) {
            const hx::CallResult r = call(REVERSE, s, fixedRoom(room).options());
            EXPECT_EQ(r.bytes, reversed.substr(0, static_cast<size_t>(room))) << n << " into " << room;
            // A cut result must not write past the room it was given.
            EXPECT_FALSE(r.wroteOutsideResult);
        }
    }
}

// Reversing twice gives the value back, whatever the characters.
TEST_F(ReverseTest, Utf8ReversedTwiceIsTheValue) {
    open(Encoding::Utf8);
    // The text mixes one-, two-, three- and four-byte UTF-8 characters. Repeating it past 3000
    // bytes gives a long value.
    const std::string text = "a é 日本 😀 € x\u3000";
    std::string s;
    while (s.size() < 3000) s += text;
    const hx::CallResult once = call(MB_REVERSE, s);
    ASSERT_EQ(once.status, 0u);
    // The reversal must differ from the input, so a call that handed the value back unchanged
    // cannot pass the round trip below.
    EXPECT_NE(once.bytes, s);
    EXPECT_EQ(call(MB_REVERSE, once.bytes).bytes, s);
}

// The reversed value that does not fit the room is made in a work area first.
TEST_F(ReverseTest, Utf8WorkAreaThatCannotBeHadIsNoMemory) {
    open(Encoding::Utf8);
    const std::string s(300, 'a');
    // The general pool refuses an allocation only while failAt(1) is set. It is reset at once so
    // that the later calls work normally.
    host_.generalPool().failAt(1);
    const hx::CallResult r = call(MB_REVERSE, s, fixedRoom(10).options());
    host_.generalPool().failAt(0);
    EXPECT_EQ(r.status, qpr::STATUS_NO_MEMORY);
    // After the failure no work-area block may be left allocated.
    EXPECT_EQ(host_.generalPool().liveBlocks(), 0u);
    // Once the pool works again, the same call gives the first 10 bytes of the reversal of 300 'a'
    // bytes.
    EXPECT_EQ(call(MB_REVERSE, s, fixedRoom(10).options()).bytes, std::string(10, 'a'));
}

TEST_F(ReverseTest, DecodedCodesWorkAreaThatCannotBeHadIsNoMemory) {
    // Skipped where EUC-JP cannot be opened. No room is given here, so the refused allocation is
    // the one for the decoded codes.
    if (!open(Encoding::EucJp)) GTEST_SKIP();
    const std::string s(300, 'a');
    host_.generalPool().failAt(1);
    const hx::CallResult r = call(MB_REVERSE, s);
    host_.generalPool().failAt(0);
    EXPECT_EQ(r.status, qpr::STATUS_NO_MEMORY);
    EXPECT_EQ(host_.generalPool().liveBlocks(), 0u);
}

// Each encoding that opens is tried with both slots. With the result pool refusing its first
// growth, the call must report STATUS_RESULT_NO_ROOM and give no bytes.
TEST_F(ReverseTest, AGrowthTheResultPoolRefusesIsReturned) {
    for (Encoding e : {Encoding::Latin1, Encoding::Utf8, Encoding::ShiftJis}) {
        if (!open(e)) continue;
        for (int slot : {REVERSE, MB_REVERSE}) {
            hx::CallOptions o;
            o.failResultAt = 1;
            const hx::CallResult r = call(slot, "abc", o);
            EXPECT_EQ(r.status, qpr::STATUS_RESULT_NO_ROOM) << slotName(slot);
            EXPECT_EQ(r.bytes, "");
        }
    }
}

}  // namespace
