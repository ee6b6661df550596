// Trimming, stripping and alignment: trim_trailing (44), strip (40), left_align (33),
// right_align (38) and their multi-byte forms mb_trim_trailing (25), mb_strip (20),
// mb_left_align (13) and mb_right_align (17), each encoding's blanks, results cut to the room,
// and the points the multi-byte forms settle (an all-blank value with no room, which blanks
// strip removes, shift-code runs at the very start of a value).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "tests/unit/blanks_fixture.h"

namespace {

using hx::Encoding;
using qprtest::fixedRoom;
using qprtest::growable;
using qprtest::hexText;

// Passed as the last field of a row to mark a varying-length site. At such a site the multi-byte
// forms leave a cut or moved result unpadded: the UTF-8 row trimming "aé  " into room 2 gives "a"
// there, but "a " otherwise. The Latin-1 left_align row still pads.
constexpr uint8_t VARYING = 'x';

// The values are the slot numbers the fixture calls through. An unscoped enum lets the rows and
// the failure loop below pass them as plain ints. Each name must stay paired with the number the
// slot table gives that function.
enum Slot : int {
    MB_LEFT_ALIGN = 13,
    MB_RIGHT_ALIGN = 17,
    MB_STRIP = 20,
    MB_TRIM_TRAILING = 25,
    LEFT_ALIGN = 33,
    RIGHT_ALIGN = 38,
    STRIP = 40,
    TRIM_TRAILING = 44,
};

using AlignCase = qprtest::SlotCase;

// One parameterised test serves every table below. A row gives, in order: a label, the encoding,
// the slot, the input, the expected bytes, and optionally the room and the site kind. Rows without
// a room use the fixture's default buffer.
class AlignCaseTest : public qprtest::SlotCaseTest {};

// All tables share this test name. A failing row is told apart by its instantiation prefix
// (SingleByte, Utf8, ShiftJis, EucJp, ShiftCode, NotMultiByte) and its index in the table.
TEST_P(AlignCaseTest, GivesTheExpectedBytes) { checkCase(); }

// Single-byte text: the blank is 0x20 alone.
const AlignCase SINGLE_BYTE[] = {
    {"trim: trailing blanks go", Encoding::Latin1, TRIM_TRAILING, "ab  ", "ab"},
    {"trim: all blank gives one blank", Encoding::Latin1, TRIM_TRAILING, "   ", " "},
    {"trim: empty gives one blank", Encoding::Latin1, TRIM_TRAILING, "", " "},
    {"trim: inner and leading blanks stay", Encoding::Latin1, TRIM_TRAILING, " a b", " a b"},
    {"trim: a word of blanks and more", Encoding::Latin1, TRIM_TRAILING, "x" + std::string(40, ' '), "x"},
    {"trim: tab is no blank", Encoding::Latin1, TRIM_TRAILING, "a\t", "a\t"},
    {"trim: cut to the room", Encoding::Latin1, TRIM_TRAILING, "abc  ", "a", fixedRoom(1)},
    {"trim: one blank needs a byte", Encoding::Latin1, TRIM_TRAILING, "  ", "", fixedRoom(0)},
    {"trim: one blank, growable without room", Encoding::Latin1, TRIM_TRAILING, "  ", "", growable(0)},
    {"strip: both ends", Encoding::Latin1, STRIP, "  a b  ", "a b"},
    {"strip: all blank is empty", Encoding::Latin1, STRIP, "   ", ""},
    {"strip: empty", Encoding::Latin1, STRIP, "", ""},
    {"strip: cut to the room", Encoding::Latin1, STRIP, "  abc ", "ab", fixedRoom(2)},
    {"left: leading blanks to the end", Encoding::Latin1, LEFT_ALIGN, "  ab", "ab  "},
    {"left: nothing to move", Encoding::Latin1, LEFT_ALIGN, "ab ", "ab "},
    {"left: all blank", Encoding::Latin1, LEFT_ALIGN, "   ", "   "},
    {"left: empty", Encoding::Latin1, LEFT_ALIGN, "", ""},
    {"left: cut to the room", Encoding::Latin1, LEFT_ALIGN, "  abcd", "abc", fixedRoom(3)},
    {"left: varying site pads as well", Encoding::Latin1, LEFT_ALIGN, " a", "a ", growable(), VARYING},
    {"right: trailing blanks to the front", Encoding::Latin1, RIGHT_ALIGN, "ab  ", "  ab"},
    {"right: leading blanks stay in front", Encoding::Latin1, RIGHT_ALIGN, " a b ", "  a b"},
    {"right: all blank", Encoding::Latin1, RIGHT_ALIGN, "  ", "  "},
    {"right: empty", Encoding::Latin1, RIGHT_ALIGN, "", ""},
    {"right: into a smaller buffer", Encoding::Latin1, RIGHT_ALIGN, "ab  ", "  a", fixedRoom(3)},
    {"right: leading blanks in a smaller buffer", Encoding::Latin1, RIGHT_ALIGN, " ab  ", "   a", fixedRoom(4)},
    {"right: more trailing blanks than room", Encoding::Latin1, RIGHT_ALIGN, "a    ", "  ", fixedRoom(2)},
    {"right: growable smaller than the value", Encoding::Latin1, RIGHT_ALIGN, "abc ", " ab", growable(3)},
};
// Traced from the rows: right_align on " ab  " into room 4 first moves the two trailing blanks to
// the front, giving "   ab" (five bytes), then cuts to four, giving "   a". trim_trailing turns an
// all-blank or empty value into one blank, so with no room at all the result is empty.
INSTANTIATE_TEST_SUITE_P(SingleByte, AlignCaseTest, ::testing::ValuesIn(SINGLE_BYTE));

// Here the multi-byte forms count every listed white space as blank, not just 0x20, while mb_strip
// removes only 0x20. A stray 0x85 or lone continuation bytes are not blanks, because a blank is
// matched by its whole byte sequence.
const AlignCase UTF8[] = {
    {"trim: no-break space", Encoding::Utf8, MB_TRIM_TRAILING, hexText("41 C2A0"), "A"},
    {"trim: only a no-break space", Encoding::Utf8, MB_TRIM_TRAILING, hexText("C2A0"), " "},
    {"trim: tab, blank and ideographic space", Encoding::Utf8, MB_TRIM_TRAILING, "a\t \u3000", "a"},
    {"trim: every white space of the set", Encoding::Utf8, MB_TRIM_TRAILING,
     "a\u0085\u1680\u2000\u2005\u200A\u2028\u2029\u202F\u205F\u3000\n\r\v\f", "a"},
    {"trim: a stray 0x85 is no blank", Encoding::Utf8, MB_TRIM_TRAILING, hexText("41 85"), hexText("41 85")},
    {"trim: a blank's last bytes without its first", Encoding::Utf8, MB_TRIM_TRAILING, hexText("41 80 80"),
     hexText("41 80 80")},
    {"trim: cut inside a character, padded", Encoding::Utf8, MB_TRIM_TRAILING, "aé  ", "a ", fixedRoom(2)},
    {"trim: cut at a varying site ends there", Encoding::Utf8, MB_TRIM_TRAILING, "aé  ", "a", fixedRoom(2), VARYING},
    {"trim: all blank into no room", Encoding::Utf8, MB_TRIM_TRAILING, "\u3000 ", "", fixedRoom(0)},
    {"trim: all blank into a growable buffer of no room", Encoding::Utf8, MB_TRIM_TRAILING, " ", "", growable(0)},
    {"strip: blanks only", Encoding::Utf8, MB_STRIP, "  a b  ", "a b"},
    {"strip: white space other than 0x20 stays", Encoding::Utf8, MB_STRIP, " \u3000a\t ", "\u3000a\t"},
    {"strip: all blank", Encoding::Utf8, MB_STRIP, "    ", ""},
    {"strip: cut before a character", Encoding::Utf8, MB_STRIP, "  aé ", "a", fixedRoom(2)},
    {"strip: cut after whole characters", Encoding::Utf8, MB_STRIP, " éa ", "é", growable(2)},
    {"left: ideographic space", Encoding::Utf8, MB_LEFT_ALIGN, hexText("E38080 41"), hexText("41 202020"), fixedRoom(4)},
    {"left: every kind of leading blank", Encoding::Utf8, MB_LEFT_ALIGN, " \t\u00A0x", "x    "},
    {"left: varying site, no padding", Encoding::Utf8, MB_LEFT_ALIGN, "\u3000a", "a", growable(), VARYING},
    {"left: text longer than the room, cut", Encoding::Utf8, MB_LEFT_ALIGN, "  aé", "a ", fixedRoom(2)},
    {"left: cut at a varying site", Encoding::Utf8, MB_LEFT_ALIGN, "  aé", "a", fixedRoom(2), VARYING},
    {"left: all blank", Encoding::Utf8, MB_LEFT_ALIGN, "\u3000", "   "},
    {"right: ASCII, tab and blank to the front", Encoding::Utf8, MB_RIGHT_ALIGN, "ab \t", "  ab"},
    {"right: ASCII into less room", Encoding::Utf8, MB_RIGHT_ALIGN, "abc  ", "  a", fixedRoom(3)},
    {"right: ASCII, more blanks than room", Encoding::Utf8, MB_RIGHT_ALIGN, "a   ", "  ", fixedRoom(2)},
    {"right: white space to the front", Encoding::Utf8, MB_RIGHT_ALIGN, "é\u3000", "   é"},
    {"right: leading white space stays", Encoding::Utf8, MB_RIGHT_ALIGN, "\u3000é ", " \u3000é"},
    {"right: the text's first character does not fit", Encoding::Utf8, MB_RIGHT_ALIGN, "é\u3000", "    ", fixedRoom(4)},
    {"right: whole characters of the text", Encoding::Utf8, MB_RIGHT_ALIGN, "aé  ", "   a", fixedRoom(4)},
};
// Moved blanks come back as 0x20 bytes, one per byte of the blank, so the length holds: E3 80 80
// 41 left-aligned gives 41 20 20 20. In "right: the text's first character does not fit", three
// blanks go in front of é, but é needs two bytes and only one is left in room 4. So é is dropped
// and a fourth blank fills the gap.
INSTANTIATE_TEST_SUITE_P(Utf8, AlignCaseTest, ::testing::ValuesIn(UTF8));

// Shift_JIS: the double-byte blank is 81 40; 81 is a lead byte, 40 a possible trail byte.
const AlignCase SHIFT_JIS[] = {
    {"trim: double-byte blank", Encoding::ShiftJis, MB_TRIM_TRAILING, hexText("41 8140 20 8140"), "A"},
    {"trim: 81 40 that is no character", Encoding::ShiftJis, MB_TRIM_TRAILING, hexText("8181 40"), hexText("8181 40")},
    {"trim: after an even run of lead bytes", Encoding::ShiftJis, MB_TRIM_TRAILING, hexText("8181 8140"), hexText("8181")},
    {"trim: cut inside a character", Encoding::ShiftJis, MB_TRIM_TRAILING, hexText("41 88A0 8140"), "A ", fixedRoom(2)},
    {"left: double-byte blanks", Encoding::ShiftJis, MB_LEFT_ALIGN, hexText("8140 20 41"), hexText("41 202020")},
    {"left: cut inside a character", Encoding::ShiftJis, MB_LEFT_ALIGN, hexText("20 41 88A0"), "A ", fixedRoom(2)},
    {"right: double-byte blank to the front", Encoding::ShiftJis, MB_RIGHT_ALIGN, hexText("41 8140 20"), "   A"},
    {"right: whole characters only", Encoding::ShiftJis, MB_RIGHT_ALIGN, hexText("41 88A0 20"), hexText("2020 41"),
     fixedRoom(3)},
    {"strip: the double-byte blank stays", Encoding::ShiftJis, MB_STRIP, hexText("20 8140 41 20"), hexText("8140 41")},
    {"strip: cut inside a character", Encoding::ShiftJis, MB_STRIP, hexText("41 88A0"), "A", fixedRoom(2)},
};
// Characters are paired from the start of the value, never by looking back from the end. In 81 81
// 40 the first two bytes form a pair, so the last 81 40 is no blank and stays. In 81 81 81 40 the
// even run pairs cleanly, and the final 81 40 is a blank that goes.
INSTANTIATE_TEST_SUITE_P(ShiftJis, AlignCaseTest, ::testing::ValuesIn(SHIFT_JIS));

// EUC-JP: the double-byte blank is A1 A1, and 8E (the single-shift byte) starts a pair too.
const AlignCase EUC_JP[] = {
    {"trim: double-byte blank", Encoding::EucJp, MB_TRIM_TRAILING, hexText("41 A1A1"), "A"},
    {"trim: A1 A1 across two characters", Encoding::EucJp, MB_TRIM_TRAILING, hexText("A4A1 A1"), hexText("A4A1 A1")},
    {"trim: after a single-shift pair", Encoding::EucJp, MB_TRIM_TRAILING, hexText("8EA1 A1A1"), hexText("8EA1")},
    {"left: double-byte blank", Encoding::EucJp, MB_LEFT_ALIGN, hexText("A1A1 A4A2"), hexText("A4A2 2020")},
    {"right: double-byte blank to the front", Encoding::EucJp, MB_RIGHT_ALIGN, hexText("A4A2 A1A1"), hexText("2020 A4A2")},
};
// The same rule holds for EUC-JP. In A4 A1 A1 the bytes A1 A1 span two characters and stay. In 8E
// A1 A1 A1 the single-shift pair takes the first A1, so the A1 A1 after it is a whole blank that
// goes.
INSTANTIATE_TEST_SUITE_P(EucJp, AlignCaseTest, ::testing::ValuesIn(EUC_JP));

// shift-code: double-byte characters between 0E and 0F; the double-byte blank is 40 40.
const AlignCase SHIFT_CODE[] = {
    {"trim: blanks before the shift-in move it", Encoding::ShiftCode, MB_TRIM_TRAILING,
     hexText("41 0E 4242 4040 0F"), hexText("41 0E 4242 0F")},
    {"trim: a run of blanks goes whole", Encoding::ShiftCode, MB_TRIM_TRAILING, hexText("41 0E 4040 4040 0F 20"), "A"},
    {"trim: an empty pair goes", Encoding::ShiftCode, MB_TRIM_TRAILING, hexText("0E0F 41 0E0F"), hexText("0E0F 41")},
    {"trim: runs and blanks one after the other", Encoding::ShiftCode, MB_TRIM_TRAILING,
     hexText("41 0E A4A2 0F 20 0E 4040 0F 0E0F 20"), hexText("41 0E A4A2 0F")},
    {"trim: blank pairs aligned with the run", Encoding::ShiftCode, MB_TRIM_TRAILING,
     hexText("0E A440 4040 0F"), hexText("0E A440 0F")},
    {"trim: a shift-in that closes nothing stays", Encoding::ShiftCode, MB_TRIM_TRAILING, hexText("4040 0F"),
     hexText("4040 0F")},
    {"trim: a lone shift-in at the start", Encoding::ShiftCode, MB_TRIM_TRAILING, hexText("0F"), hexText("0F")},
    {"trim: the run starts the value", Encoding::ShiftCode, MB_TRIM_TRAILING, hexText("0E 4040 0F"), " "},
    {"trim: an empty pair is all", Encoding::ShiftCode, MB_TRIM_TRAILING, hexText("0E0F"), " "},
    {"trim: an odd run stays", Encoding::ShiftCode, MB_TRIM_TRAILING, hexText("0E 40 4040 0F"), hexText("0E 40 4040 0F")},
    {"trim: cut inside a run is closed", Encoding::ShiftCode, MB_TRIM_TRAILING,
     hexText("0E A4A2 A4A4 0F 41"), hexText("0E A4A2 0F"), fixedRoom(4)},
    {"trim: cut with no byte for the shift-in", Encoding::ShiftCode, MB_TRIM_TRAILING,
     hexText("0E A4A2 A4A4 0F 41"), hexText("0E A4A2 0F 20"), fixedRoom(5)},
    {"trim: cut where the run's only character goes", Encoding::ShiftCode, MB_TRIM_TRAILING,
     hexText("0E A4A2 0F 41"), hexText("202020"), fixedRoom(3)},
    {"trim: the moved shift-in past the room", Encoding::ShiftCode, MB_TRIM_TRAILING,
     hexText("0E A4A2 A4A4 4040 0F"), hexText("0E A4A2 0F 20"), fixedRoom(5)},
    {"left: a run of blanks and an empty pair", Encoding::ShiftCode, MB_LEFT_ALIGN, hexText("0E 4040 0F 0E0F 41"),
     hexText("41 202020202020")},
    {"left: blanks open a run that goes on", Encoding::ShiftCode, MB_LEFT_ALIGN, hexText("0E 4040 A4A2 0F 41"),
     hexText("0E A4A2 0F 41 2020")},
    {"left: reopened run at a varying site", Encoding::ShiftCode, MB_LEFT_ALIGN, hexText("20 0E 4040 A4A2 0F"),
     hexText("0E A4A2 0F"), growable(), VARYING},
    {"left: reopened run cut inside", Encoding::ShiftCode, MB_LEFT_ALIGN, hexText("0E 4040 A4A2 A4A4 0F"),
     hexText("0E A4A2 0F 20"), fixedRoom(5)},
    {"left: reopened run with room for nothing", Encoding::ShiftCode, MB_LEFT_ALIGN, hexText("0E 4040 A4A2 0F"),
     hexText("2020"), fixedRoom(2)},
    {"left: an open run of blanks is all blank", Encoding::ShiftCode, MB_LEFT_ALIGN, hexText("0E 4040"), "   "},
    {"right: blanks to the front", Encoding::ShiftCode, MB_RIGHT_ALIGN, hexText("0E A4A2 4040 0F"),
     hexText("2020 0E A4A2 0F")},
    {"right: the text does not fit in the room", Encoding::ShiftCode, MB_RIGHT_ALIGN, hexText("41 0E A4A2 0F 20"),
     hexText("20202020 41"), fixedRoom(5)},
    {"strip: cut inside a run is closed", Encoding::ShiftCode, MB_STRIP, hexText("20 0E A4A2 A4A4 0F"),
     hexText("0E A4A2 0F"), fixedRoom(5)},
    {"strip: no room for the run's one character", Encoding::ShiftCode, MB_STRIP, hexText("0E A4A2 0F"), "",
     fixedRoom(3)},
};
// A cut inside a run keeps room for the closing 0F. Take 0E A4A2 A4A4 0F 41 in room 5: 0E A4A2
// A4A4 fills all five bytes and leaves no place for 0F. So A4A4 goes, 0F closes the run at four
// bytes, and one blank pads to five. If dropping a character empties the run, the 0E goes too: in
// room 3, 0E A4A2 0F 41 becomes three blanks.
INSTANTIATE_TEST_SUITE_P(ShiftCode, AlignCaseTest, ::testing::ValuesIn(SHIFT_CODE));

// The multi-byte forms in a session that is not multi-byte: mb_left_align and mb_trim_trailing
// hand the call to the single-byte forms; at a varying-length site mb_left_align does the work
// itself, with the blank 0x20 alone and no padding.
const AlignCase NOT_MULTI_BYTE[] = {
    {"mb trim hands over", Encoding::Latin1, MB_TRIM_TRAILING, "ab  ", "ab"},
    {"mb trim hands over: all blank", Encoding::Latin1, MB_TRIM_TRAILING, "  ", " "},
    {"mb trim: empty stays empty", Encoding::Latin1, MB_TRIM_TRAILING, "", ""},
    {"mb left hands over", Encoding::Latin1, MB_LEFT_ALIGN, " \tab", "\tab "},
    {"mb left at a varying site", Encoding::Latin1, MB_LEFT_ALIGN, "  ab ", "ab ", growable(), VARYING},
    {"mb left, no record", Encoding::None, MB_LEFT_ALIGN, "  ab", "ab  "},
    {"mb strip", Encoding::Latin1, MB_STRIP, " a ", "a"},
};
// The hand-over is not total. An empty value stays empty under mb_trim_trailing, where
// trim_trailing gives one blank. mb_left_align moves the tab along with the text, because only
// 0x20 counts as blank here. Encoding::None opens a session with no encoding record, and the call
// still left-aligns.
INSTANTIATE_TEST_SUITE_P(NotMultiByte, AlignCaseTest, ::testing::ValuesIn(NOT_MULTI_BYTE));

// ---- failures ---------------------------------------------------------------------------------

class AlignFailureTest : public qprtest::SlotCallTest {};

TEST_F(AlignFailureTest, AGrowthTheResultPoolRefusesIsReturned) {
    for (Encoding e : {Encoding::Latin1, Encoding::Utf8, Encoding::ShiftCode}) {
        // An encoding the fixture cannot open is passed over, not failed. The loop then checks
        // only the encodings that opened.
        if (!open(e)) continue;
        for (int slot : {TRIM_TRAILING, STRIP, LEFT_ALIGN, RIGHT_ALIGN, MB_TRIM_TRAILING, MB_STRIP, MB_LEFT_ALIGN,
                         MB_RIGHT_ALIGN}) {
            hx::CallOptions o;
            // Set for each call, so every slot meets the refusal on the same seven-byte input "  a
            // b  ". That input has blanks at both ends, so each function has work to do and needs
            // to produce a result.
            o.failResultAt = 1;
            const hx::CallResult r = call(slot, "  a b  ", o);
            // The refusal must come back as this status, not as a success with a short result.
            EXPECT_EQ(r.status, qpr::STATUS_RESULT_NO_ROOM) << slotName(slot) << " in " << hx::encodingName(e);
            // No partial result is handed back once the growth is refused.
            EXPECT_EQ(r.bytes, "");
            // A refused growth must not lead any function to write past the result area it already
            // held.
            EXPECT_FALSE(r.wroteOutsideResult);
        }
    }
}

// Both loop values must make MB_RIGHT_ALIGN fail. So for this 250-byte Shift_JIS text the call has
// to ask the general pool at least twice. If it asked only once, k = 2 would succeed and break the
// expected status.
TEST_F(AlignFailureTest, RightAlignmentWorkAreasThatCannotBeHadAreNoMemory) {
    // Without a Shift_JIS session there is nothing to test, so the whole test is skipped.
    if (!open(Encoding::ShiftJis)) GTEST_SKIP();
    const std::string text = std::string(150, 'a') + std::string(100, ' ');
    for (uint64_t k = 1; k <= 2; ++k) {
        // The pool is set to refuse the k-th allocation before each call.
        host_.generalPool().failAt(k);
        const hx::CallResult r = call(MB_RIGHT_ALIGN, text);
        // Resetting straight after the call means the next round, and the final unfailed call, see
        // a pool that refuses nothing.
        host_.generalPool().failAt(0);
        EXPECT_EQ(r.status, qpr::STATUS_NO_MEMORY) << "allocation " << k;
        // When the second allocation is refused, the first must already have been given back, so
        // no block outlives the failed call.
        EXPECT_EQ(host_.generalPool().liveBlocks(), 0u);
    }
    // With no refusal, the same text proves the work areas were the only obstacle.
    const hx::CallResult r = call(MB_RIGHT_ALIGN, text);
    EXPECT_EQ(r.status, 0u);
    // The 100 trailing blanks move to the front of the 150 letters. The 250-byte length is
    // unchanged, since the default room is not smaller than the value.
    EXPECT_EQ(r.bytes, std::string(100, ' ') + std::string(150, 'a'));
}

}  // namespace
