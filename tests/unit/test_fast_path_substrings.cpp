// The module's own paths for the substring, splice, alignment, length and blanking functions and
// for the whole-character cut against the host-service paths they stand for: the same calls, on the same
// texts (well-formed and broken, in every kind of session), with the fast paths switched off and
// on, must give the same status, bytes, argument marks and messages, whatever room the result has.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "abi/session_state.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/calls/slot_functions.h"
#include "tests/unit/char_call_cases.h"

namespace {

using namespace qprtest;
using hx::CallArg;

// Texts given as UTF-8 (converted to the session; what it cannot hold becomes '?') ...
const char* const TEXTS[] = {
    "abc",
    "a\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA\x9E",  // aé日本 語
    "\xE3\x80\x80x\xE3\x80\x80 ",                      // blank x blank, then a blank
    "ab \t ",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88",
    "x\xE2\x80\x83\xC2\xA0\xE2\x80\xA8",  // x and multi-byte white space
    "\xF0\x9F\x98\x80z\xE2\x82\xAC",       // a four-byte character, z, the euro sign
};
// ... and byte strings as they are (hex): broken UTF-8, shift runs, lone lead bytes.
const char* const BYTES[] = {
    "61ff62", "c3", "61e382", "eda080", "f4908080", "c0af", "e28082e2", "c3e280", "0e40400f", "0ea4a2", "0ea4a20f61",
    "8140", "81", "8261826282", "a1a1a4a2", "8ea1", "e3808020", "808061", "f8888080808061",
};

// Builds the inputs for one session encoding in a fixed order: the converted texts, then the hex
// byte strings taken unchanged (so they stay broken whatever the session), then one long text.
std::vector<std::string> textsFor(hx::Encoding e) {
    std::vector<std::string> out;
    for (const char* t : TEXTS) out.push_back(hx::toSession(e, t, nullptr));
    for (const char* h : BYTES) out.push_back(fromHex(h));
    // A long one, past every inline work area.
    std::string longText;
    // Each pass adds w, é, a space and 日, so the long text holds 480 characters; its byte length
    // depends on how the session encodes é and 日.
    for (int i = 0; i < 120; ++i) longText += hx::toSession(e, "w\xC3\xA9 \xE6\x97\xA5", nullptr);
    out.push_back(longText);
    return out;
}

// Pairs a slot function with a generator that turns one text into every argument list to try; the
// name only labels failure messages.
struct Shape {
    const char* name;
    qpr::SlotFunction fn;
    std::vector<std::vector<CallArg>> (*args)(const std::string& text);
};

// Seven positions, including negative, zero and far past the end; each gives one call without a
// length and seven with one, fractional 2.5 among them. That makes 7 × 8 = 56 argument lists per
// text.
std::vector<std::vector<CallArg>> positionAndLength(const std::string& t) {
    std::vector<std::vector<CallArg>> out;
    for (double p : {-1.0, 0.0, 1.0, 2.0, 3.0, 7.0, 200.0}) {
        out.push_back({CallArg::text(t), CallArg::num(p)});
        for (double l : {-1.0, 0.0, 1.0, 2.0, 5.0, 1000.0, 2.5}) out.push_back({CallArg::text(t), CallArg::num(p), CallArg::num(l)});
    }
    return out;
}

// Gives 1 text-only form, 4 forms with a single number and 4 × 4 = 16 with position and length, so
// 21 lists per text.
std::vector<std::vector<CallArg>> blankingForms(const std::string& t) {
    std::vector<std::vector<CallArg>> out{{CallArg::text(t)}};
    for (double l : {0.0, 1.0, 3.0, 1000.0}) out.push_back({CallArg::text(t), CallArg::num(l)});
    for (double p : {0.0, 1.0, 2.0, 4.0}) {
        for (double l : {1.0, 2.0, 5.0, 1000.0}) out.push_back({CallArg::text(t), CallArg::num(p), CallArg::num(l)});
    }
    return out;
}

// Each of the 5 positions gives 6 lengths × (1 bare + 6 replacements) = 42 lists, plus 6 forms
// with a replacement and no length: 48 per position, 240 per text.
std::vector<std::vector<CallArg>> spliceForms(const std::string& t) {
    std::vector<std::vector<CallArg>> out;
    // Unlike TEXTS, these replacements are not passed through toSession, so the empty one, the
    // lone bytes and the shift run reach every session as raw bytes.
    const std::string replacements[] = {"X", "\xC3\xA9\xE2\x82\xAC", "", "\x82\xa0", "\x0e\x40\x40\x0f", "\xff"};
    for (double p : {0.0, 1.0, 2.0, 3.0, 6.0}) {
        for (double l : {-1.0, 0.0, 1.0, 2.0, 4.0, 100.0}) {
            out.push_back({CallArg::text(t), CallArg::num(p), CallArg::num(l)});
            for (const std::string& r : replacements) {
                out.push_back({CallArg::text(t), CallArg::num(p), CallArg::num(l), CallArg::text(r)});
            }
        }
        for (const std::string& r : replacements) out.push_back({CallArg::text(t), CallArg::num(p), CallArg::text(r)});
    }
    return out;
}

// A single one-argument call with the text alone.
std::vector<std::vector<CallArg>> textAlone(const std::string& t) { return {{CallArg::text(t)}}; }

// Two forms: the text joined with itself, and a three-argument form with "a" first, the text
// second and the number 12 third.
std::vector<std::vector<CallArg>> twoPieces(const std::string& t) {
    return {{CallArg::text(t), CallArg::text(t)}, {CallArg::text("a"), CallArg::text(t), CallArg::num(12)}};
}

// Every entry is wrapped by characterSlot, so each answers a character result and is tried in
// every room of ROOMS.
const Shape SHAPES[] = {
    {"mb_substring", qpr::characterSlot<qpr::fn::mb_substring>, positionAndLength},
    {"substring", qpr::characterSlot<qpr::fn::substring>, positionAndLength},
    {"substring_strict", qpr::characterSlot<qpr::fn::substring_strict>, positionAndLength},
    {"KSUBSTR", qpr::characterSlot<qpr::fn::KSUBSTR>, positionAndLength},
    {"KSUBSTRB", qpr::characterSlot<qpr::fn::KSUBSTRB>, positionAndLength},
    {"blank_invalid_chars", qpr::characterSlot<qpr::fn::blank_invalid_chars>, blankingForms},
    {"mb_splice", qpr::characterSlot<qpr::fn::mb_splice>, spliceForms},
    {"mb_overlay", qpr::characterSlot<qpr::fn::mb_overlay>, spliceForms},
    {"cursor_splice", qpr::characterSlot<qpr::fn::cursor_splice>, spliceForms},
    {"mb_right_align", qpr::characterSlot<qpr::fn::mb_right_align>, textAlone},
    {"mb_left_align", qpr::characterSlot<qpr::fn::mb_left_align>, textAlone},
    {"mb_trim_trailing", qpr::characterSlot<qpr::fn::mb_trim_trailing>, textAlone},
    {"mb_strip", qpr::characterSlot<qpr::fn::mb_strip>, textAlone},
    {"mb_reverse", qpr::characterSlot<qpr::fn::mb_reverse>, textAlone},
    {"KSTRCAT", qpr::characterSlot<qpr::fn::KSTRCAT>, twoPieces},
};

// The result rooms tried: ample, short enough to cut most texts, a fixed area, and a varying
// site (whose cut results are never blank-padded).
struct Room {
    // Copied to options.maxLength; 32767 leaves room for every text, while 2, 4, 5 and 7 force
    // cuts.
    int64_t maxLength;
    // Copied to options.fixed for the one fixed-area room.
    bool fixed;
    // Either 0 or SITE_VARYING; copied to options.siteKind.
    uint8_t siteKind;
};
const Room ROOMS[] = {{32767, false, 0}, {5, false, 0}, {2, false, 0}, {7, true, 0}, {4, false, qpr::SITE_VARYING}};

// Flattens a result into one string so that a single ASSERT_EQ compares status, hex bytes, each
// argument's mark, the message texts in order, and any write outside the result at once.
std::string describe(const hx::CallResult& r, const std::vector<hx::Message>& messages) {
    std::ostringstream os;
    os << "status " << r.status << " bytes " << toHex(r.bytes) << " marks";
    for (uint8_t s : r.argStatus) os << ' ' << int(s);
    os << " messages";
    for (const hx::Message& m : messages) os << " [" << m.text << ']';
    if (r.wroteOutsideResult) os << " WROTE OUTSIDE";
    return os.str();
}

// Used only in failure output: numbers print as "n:" and texts as "x:" with their hex bytes.
std::string describeArgs(const std::vector<CallArg>& args) {
    std::ostringstream os;
    for (const CallArg& a : args) {
        if (a.kind == CallArg::Kind::Number) {
            os << " n:" << a.number;
        } else {
            os << " x:" << toHex(a.bytes);
        }
    }
    return os.str();
}

class FastPathEqualityTest : public CharCallTest, public ::testing::WithParamInterface<hx::Encoding> {
protected:
    // Turns fast paths back on whatever the test left set, so the switch does not carry into later
    // tests.
    void TearDown() override {
        qpr::setFastPathsEnabled(true);
        CharCallTest::TearDown();
    }

    // Messages are cleared before each call, so what the compared string reports comes from this
    // call alone and the host run's messages never appear in the fast run's answer.
    std::string run(const Shape& shape, const std::vector<CallArg>& args, const Room& room, bool fast) {
        qpr::setFastPathsEnabled(fast);
        host_.clearMessages();
        hx::CallOptions options;
        options.maxLength = room.maxLength;
        options.fixed = room.fixed;
        options.siteKind = room.siteKind;
        const hx::CallResult r = hx::callSlot(host_, shape.fn, qpr::ResultKind::Character, args, options);
        return describe(r, host_.messages());
    }
};

// The host path runs first and the fast path second for every text × shape × argument list × room;
// ASSERT_EQ stops at the first mismatch, since later ones would mostly repeat it.
TEST_P(FastPathEqualityTest, BothPathsGiveTheSameAnswer) {
    const hx::Encoding e = GetParam();
    // Encodings that need ICU are skipped rather than failed.
    if (needsIcu(e)) GTEST_SKIP() << "encoding needs ICU";
    host_.openSession(e);
    int calls = 0;
    for (const std::string& text : textsFor(e)) {
        for (const Shape& shape : SHAPES) {
            for (const std::vector<CallArg>& args : shape.args(text)) {
                for (const Room& room : ROOMS) {
                    const std::string host = run(shape, args, room, false);
                    const std::string fast = run(shape, args, room, true);
                    ++calls;
                    ASSERT_EQ(fast, host) << shape.name << describeArgs(args) << " max " << room.maxLength
                                          << (room.fixed ? " fixed" : "") << (room.siteKind ? " varying" : "");
                }
            }
        }
    }
    // Guards against the nested loops producing nothing and the test passing without a single
    // comparison.
    EXPECT_GT(calls, 0);
}

// The length functions answer a number: the same for both paths, at every site kind.
TEST_P(FastPathEqualityTest, BothPathsCountTheSame) {
    const hx::Encoding e = GetParam();
    if (needsIcu(e)) GTEST_SKIP() << "encoding needs ICU";
    host_.openSession(e);
    // Both length functions go through numberSlot, so the answer arrives in r.number rather than
    // as bytes.
    const qpr::SlotFunction counts[] = {qpr::numberSlot<qpr::fn::mb_length>, qpr::numberSlot<qpr::fn::count_wide_chars>};
    for (const std::string& text : textsFor(e)) {
        for (qpr::SlotFunction fn : counts) {
            // Only site 0 and the varying site are tried; counts do not depend on a result room.
            for (uint8_t site : {uint8_t{0}, static_cast<uint8_t>(qpr::SITE_VARYING)}) {
                hx::CallOptions options;
                options.siteKind = site;
                double answers[2] = {0, 0};
                // Index 0 is the host path and index 1 the fast path, so answers[0] is the
                // reference.
                for (int fast = 0; fast < 2; ++fast) {
                    qpr::setFastPathsEnabled(fast == 1);
                    const hx::CallResult r = hx::callSlot(host_, fn, qpr::ResultKind::Number, {CallArg::text(text)}, options);
                    EXPECT_EQ(r.status, OK);
                    answers[fast] = r.number;
                }
                // The doubles are compared exactly, since both paths must give the same count.
                EXPECT_EQ(answers[1], answers[0]) << toHex(text);
            }
        }
    }
}

// Runs both tests in five sessions; the name generator swaps '-' for '_' because gtest accepts
// only letters, digits and underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(Encodings, FastPathEqualityTest,
                         ::testing::Values(hx::Encoding::Latin1, hx::Encoding::Utf8, hx::Encoding::ShiftJis,
                                           hx::Encoding::EucJp, hx::Encoding::ShiftCode),
                         [](const ::testing::TestParamInfo<hx::Encoding>& info) {
                             std::string name = hx::encodingName(info.param);
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
