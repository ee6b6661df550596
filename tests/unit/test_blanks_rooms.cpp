// The blank, alignment and reversal functions as one table: every function × every kind of
// encoding (single-byte, UTF-8, Shift_JIS, EUC-JP, shift-code) × every kind of result room
// (growable, fixed 0, 1, 2 and 3 bytes, fixed at the value's length). Whatever the room, a
// result never holds part of a character (nor, in shift-code, a run left open), holds only the
// value's own characters and blanks, keeps the order of the full result's text, and nothing is
// written past the room. Then every hand-over between a single-byte slot and its multi-byte
// counterpart, in both vectors, and every allocation a call makes failing in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "strfn/kernels/encoding.h"
#include "tests/unit/blanks_fixture.h"

namespace {

namespace mb = qpr::mb;
using hx::Encoding;
using qprtest::fixedRoom;
using qprtest::growable;
using qprtest::Room;

// The character slots of this family, in the vector of the session.
constexpr int CHARACTER_SLOTS[] = {13, 16, 17, 20, 25, 33, 37, 38, 40, 44};
constexpr int NUMBER_SLOTS[] = {8, 14, 34, 35};
constexpr Encoding ENCODINGS[] = {Encoding::Latin1, Encoding::Utf8, Encoding::ShiftJis, Encoding::EucJp,
                                  Encoding::ShiftCode};

// Texts written in UTF-8 and converted to each session's encoding: blanks of every kind at both
// ends and inside, one-, two-, three- and four-byte characters.
const char* const SAMPLES[] = {
    "",
    " ",
    "a",
    "   ",
    "ab  ",
    "  a b  ",
    "é",
    "日本",
    "  日本 語  ",
    "\u3000日\u3000",
    "a\u3000\u3000",
    "\u3000\u3000b",
    "x日y本z",
    " é日€ ",
    "日 ",
    "\u3000",
    "ab\u3000cd日本語\u3000 ",
    "😀a😀",
};

// One character of a result or value: its bytes, by the session's stepping rule.
struct Piece {
    std::string bytes;
    bool truncated;
};

std::vector<Piece> piecesOf(const std::string& s) {
    const mb::SessionEncoding enc = mb::sessionEncoding();
    const auto* data = reinterpret_cast<const uint8_t*>(s.data());
    mb::CharStepper stepper(enc, data, static_cast<int64_t>(s.size()));
    std::vector<Piece> out;
    int64_t start, bytes;
    bool truncated;
    while (stepper.next(&start, &bytes, &truncated)) out.push_back({s.substr(start, bytes), truncated});
    return out;
}

bool isBlankPiece(const std::string& p) { return p == " "; }

// The characters without leading blanks (and without trailing ones when asked).
std::vector<std::string> textOf(const std::vector<Piece>& pieces, bool dropTrailing) {
    std::vector<std::string> out;
    for (const Piece& p : pieces) out.push_back(p.bytes);
    out.erase(out.begin(), std::find_if(out.begin(), out.end(), [](const std::string& p) { return !isBlankPiece(p); }));
    while (dropTrailing && !out.empty() && isBlankPiece(out.back())) out.pop_back();
    return out;
}

class RoomTableTest : public qprtest::SlotCallTest {
protected:
    // The checks every cut result passes against the full (uncut) result of the same call.
    void checkCut(int slot, const std::string& value, const std::string& full, const hx::CallResult& r,
                  const Room& room) {
        SCOPED_TRACE(std::string(slotName(slot)) + " of " + qprtest::showBytes(value) + ", " + room.name() +
                     " in a " + hx::encodingName(session_->encoding) + " session, result " +
                     qprtest::showBytes(r.bytes));
        ASSERT_EQ(r.status, 0u);
        EXPECT_FALSE(r.wroteOutsideResult) << "nothing written past the room";
        EXPECT_LE(r.resultLength, std::min<int64_t>(room.maxLength, static_cast<int64_t>(full.size())));

        const std::vector<Piece> pieces = piecesOf(r.bytes);
        if (session_->encoding == Encoding::ShiftCode) {
            const auto* data = reinterpret_cast<const uint8_t*>(r.bytes.data());
            EXPECT_LT(mb::openShiftOutAt(data, static_cast<int64_t>(r.bytes.size())), 0) << "a shift run left open";
        }
        // Every character is whole and is one of the value's characters or a blank.
        std::set<std::string> known{" "};
        for (const Piece& p : piecesOf(value)) known.insert(p.bytes);
        for (const Piece& p : pieces) {
            EXPECT_FALSE(p.truncated) << "a character cut off at the end";
            EXPECT_TRUE(known.count(p.bytes)) << "a character the value does not hold: " << qprtest::showBytes(p.bytes);
        }
        // Its text is the start of the full result's text.
        const std::vector<std::string> cut = textOf(pieces, true);
        const std::vector<std::string> whole = textOf(piecesOf(full), false);
        ASSERT_LE(cut.size(), whole.size());
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin())) << "not the start of " << qprtest::showBytes(full);
    }
};

TEST_F(RoomTableTest, NoCharacterIsSplitAndNothingIsWrittenPastTheRoom) {
    int calls = 0;
    for (Encoding e : ENCODINGS) {
        if (!open(e)) continue;
        for (const char* sample : SAMPLES) {
            const std::string value = hx::toSession(e, sample, nullptr);
            std::vector<Room> rooms = {growable(), fixedRoom(0), fixedRoom(1), fixedRoom(2), fixedRoom(3),
                                       growable(0), growable(1), growable(2), growable(3),
                                       fixedRoom(static_cast<int64_t>(value.size()))};
            for (int slot : CHARACTER_SLOTS) {
                const hx::CallResult full = call(slot, value);
                ASSERT_EQ(full.status, 0u);
                for (const Room& room : rooms) {
                    checkCut(slot, value, full.bytes, call(slot, value, room.options()), room);
                    ++calls;
                }
            }
            for (int slot : NUMBER_SLOTS) {
                const hx::CallResult r = call(slot, value);
                EXPECT_EQ(r.status, 0u);
                EXPECT_GE(r.number, 0) << slotName(slot);
                EXPECT_LE(r.number, std::max<double>(1, static_cast<double>(value.size()))) << slotName(slot);
            }
        }
    }
    EXPECT_GT(calls, 0);
}

// The lengths agree with the characters the value holds, counted by the stepping rule: mb_length
// is the characters without trailing blanks, count_wide_chars those of more than one byte.
TEST_F(RoomTableTest, LengthsCountTheSteppedCharacters) {
    for (Encoding e : {Encoding::Utf8, Encoding::ShiftJis, Encoding::EucJp, Encoding::ShiftCode}) {
        if (!open(e)) continue;
        for (const char* sample : SAMPLES) {
            const std::string value = hx::toSession(e, sample, nullptr);
            std::string trimmed = value;
            while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
            const std::vector<Piece> pieces = piecesOf(trimmed);
            const double wide = static_cast<double>(
                std::count_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.bytes.size() > 1; }));
            EXPECT_EQ(call(14, value).number, static_cast<double>(pieces.size())) << qprtest::showBytes(value);
            EXPECT_EQ(call(8, value).number, wide) << qprtest::showBytes(value);
            EXPECT_EQ(call(34, value).number, std::max<double>(1, static_cast<double>(pieces.size())));
        }
    }
}

// ---- hand-overs -------------------------------------------------------------------------------

struct HandOver {
    int singleByteSlot;
    int multiByteSlot;
};
constexpr HandOver HAND_OVERS[] = {{44, 25}, {40, 20}, {33, 13}, {38, 17}, {37, 16}, {34, 14}};

// In a multi-byte session a single-byte slot given multi-byte text answers as its counterpart
// (length keeping its "at least 1"), and without the multi-byte flag it stays byte-wise.
TEST_F(RoomTableTest, SingleByteSlotsHandMultiByteTextToTheirCounterparts) {
    for (Encoding e : {Encoding::Utf8, Encoding::ShiftJis, Encoding::ShiftCode}) {
        if (!open(e)) continue;
        for (const char* sample : SAMPLES) {
            const std::string value = hx::toSession(e, sample, nullptr);
            for (const HandOver& h : HAND_OVERS) {
                SCOPED_TRACE(std::string(slotName(h.singleByteSlot)) + " of " + qprtest::showBytes(value) + " in " +
                             hx::encodingName(e));
                for (const Room& room : {growable(), fixedRoom(2)}) {
                    const hx::CallResult single = call(h.singleByteSlot, value, room.options());
                    const hx::CallResult multi = call(h.multiByteSlot, value, room.options());
                    EXPECT_EQ(single.status, multi.status);
                    if (h.singleByteSlot == 34) {
                        EXPECT_EQ(single.number, std::max(1.0, multi.number));
                    } else {
                        EXPECT_EQ(single.bytes, multi.bytes);
                    }
                }
            }
        }
    }
}

TEST_F(RoomTableTest, WithoutTheMultiByteFlagSingleByteSlotsStayByteWise) {
    open(Encoding::Utf8);
    hx::CallOptions o;
    o.multiByteFlag = false;
    const std::string value = "\u3000é ";  // E3 80 80 C3 A9 20
    EXPECT_EQ(call(44, value, o).bytes, "\u3000é");
    EXPECT_EQ(call(33, value, o).bytes, value) << "no 0x20 in front";
    EXPECT_EQ(call(38, value, o).bytes, " \u3000é");
    EXPECT_EQ(call(37, value, o).bytes, std::string(value.rbegin(), value.rend()));
    EXPECT_EQ(call(34, value, o).number, 5);
    // The multi-byte slots do not look at the flag.
    EXPECT_EQ(call(25, value, o).bytes, "\u3000é");
    EXPECT_EQ(call(13, value, o).bytes, "é    ");
}

// The single-byte vector: slots 16 and 17 hold reverse and right_align, and the multi-byte forms
// of slots 13 and 25 hand the call to left_align and trim_trailing.
TEST_F(RoomTableTest, SingleByteVectorHoldsTheSingleByteForms) {
    for (Encoding e : {Encoding::None, Encoding::Latin1}) {
        open(e);
        EXPECT_STREQ(slotName(16), "reverse");
        EXPECT_STREQ(slotName(17), "right_align");
        const std::string value = hx::toSession(e, "  a\xC3\xA9 ", nullptr);
        for (const Room& room : {growable(), fixedRoom(3)}) {
            EXPECT_EQ(call(16, value, room.options()).bytes, call(37, value, room.options()).bytes);
            EXPECT_EQ(call(17, value, room.options()).bytes, call(38, value, room.options()).bytes);
            EXPECT_EQ(call(13, value, room.options()).bytes, call(33, value, room.options()).bytes);
            EXPECT_EQ(call(25, value, room.options()).bytes, call(44, value, room.options()).bytes);
        }
        EXPECT_EQ(call(13, value).bytes, value.substr(2) + "  ");
    }
}

TEST_F(RoomTableTest, MultiByteVectorHoldsTheMultiByteForms) {
    open(Encoding::Utf8);
    EXPECT_STREQ(slotName(16), "mb_reverse");
    EXPECT_STREQ(slotName(17), "mb_right_align");
    EXPECT_EQ(call(16, "aé").bytes, "éa");
    EXPECT_EQ(call(17, "é\u3000").bytes, "   é");
}

// ---- every allocation failing -----------------------------------------------------------------

// Each call fails at its k-th allocation in the general pool and then in the result's pool, for
// k = 1, 2, … until the call makes no more: every failure gives a status of its own and leaves
// the general pool as it was, and the last call gives the full result. Values over 200 bytes put
// the work areas into the pool.
TEST_F(RoomTableTest, EveryAllocationFailingInTurn) {
    int failures = 0;
    for (Encoding e : ENCODINGS) {
        if (!open(e)) continue;
        std::string value;
        while (value.size() < 400) value += hx::toSession(e, " é日\u3000ab ", nullptr);
        for (int slot : CHARACTER_SLOTS) {
            for (const Room& room : {growable(), fixedRoom(50)}) {
                const hx::CallResult expected = call(slot, value, room.options());
                ASSERT_EQ(expected.status, 0u);
                for (bool resultPool : {false, true}) {
                    if (resultPool && room.fixed) continue;
                    for (uint64_t k = 1;; ++k) {
                        ASSERT_LT(k, 20u) << "a call that never stops allocating";
                        hx::CallOptions o = room.options();
                        if (resultPool) {
                            o.failResultAt = k;
                        } else {
                            host_.generalPool().failAt(k);
                        }
                        const hx::CallResult r = call(slot, value, o);
                        host_.generalPool().failAt(0);
                        SCOPED_TRACE(std::string(slotName(slot)) + " in " + hx::encodingName(e) + ", allocation " +
                                     std::to_string(k) + (resultPool ? " of the result" : " of the general pool"));
                        EXPECT_EQ(host_.generalPool().liveBlocks(), 0u);
                        EXPECT_FALSE(r.wroteOutsideResult);
                        if (r.status == 0) {
                            EXPECT_EQ(r.bytes, expected.bytes);
                            break;
                        }
                        EXPECT_TRUE(r.status == qpr::STATUS_NO_MEMORY || r.status == qpr::STATUS_RESULT_NO_ROOM)
                            << r.status;
                        EXPECT_EQ(r.status, resultPool ? qpr::STATUS_RESULT_NO_ROOM : qpr::STATUS_NO_MEMORY);
                        ++failures;
                    }
                }
            }
        }
    }
    // Every growable result is grown once; the decoding paths and the cut UTF-8 reversal take
    // work areas from the general pool.
    EXPECT_GE(failures, 40);
}

}  // namespace
