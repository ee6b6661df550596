// The search, scan and count functions with their fast paths on and off: every call of a table
// (and of a seeded random run over characters of every width, broken sequences and shift bytes
// included) is made twice in every session encoding and both forms of the Unicode string service,
// once down the host-service paths and once down the fast paths, and the two must agree on the
// result, the status, the marked arguments, the outputs and the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/calls/slot_functions.h"
#include "tests/unit/byte_values.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

using hx::CallArg;
using hx::Encoding;
using qpr::ResultKind;

// A function of the family as the host calls it.
struct Slot {
    const char* name;
    qpr::SlotFunction fn;
    ResultKind kind;
    uint8_t callForm;
};

const Slot COUNT{"COUNT", qpr::numberSlot<qpr::fn::COUNT>, ResultKind::Number, 1};
const Slot SCAN{"SCAN", qpr::characterSlot<qpr::fn::SCAN>, ResultKind::Character, 1};
const Slot SCAN_ROUTINE{"SCAN routine", qpr::characterSlot<qpr::fn::SCAN>, ResultKind::Character, 2};
const Slot SCAN_WORD{"mb_scan_word", qpr::characterSlot<qpr::fn::mb_scan_word>, ResultKind::Character, 1};
const Slot FIND_STRING{"find_string", qpr::numberSlot<qpr::fn::find_string>, ResultKind::Number, 1};
const Slot MB_FIND_STRING{"mb_find_string", qpr::numberSlot<qpr::fn::mb_find_string>, ResultKind::Number, 1};
const Slot CURSOR_FIND{"cursor_find_string", qpr::numberSlot<qpr::fn::cursor_find_string>, ResultKind::Number, 1};
const Slot FIND_ANY{"find_any_char", qpr::numberSlot<qpr::fn::find_any_char>, ResultKind::Number, 1};
const Slot MB_FIND_ANY{"mb_find_any_char", qpr::numberSlot<qpr::fn::mb_find_any_char>, ResultKind::Number, 1};
const Slot NOT_IN{"find_first_not_in", qpr::numberSlot<qpr::fn::find_first_not_in>, ResultKind::Number, 1};
const Slot MB_NOT_IN{"mb_find_first_not_in", qpr::numberSlot<qpr::fn::mb_find_first_not_in>, ResultKind::Number, 1};
const Slot MB_NOT_IN_2{"mb_find_first_not_in_2", qpr::numberSlot<qpr::fn::mb_find_first_not_in_2>, ResultKind::Number,
                       1};
const Slot SPAN{"mb_find_first_not_in_utf8", qpr::numberSlot<qpr::fn::mb_find_first_not_in_utf8>, ResultKind::Number, 1};
const Slot BYTE_SPAN{"mb_find_first_not_in_utf8_2", qpr::numberSlot<qpr::fn::mb_find_first_not_in_utf8_2>,
                     ResultKind::Number, 1};

// An argument: text given as UTF-8 (converted to the session's encoding), raw bytes given as hex
// (used as they are in every encoding), a number, a null value or a routine output.
struct Arg {
    enum Kind { Utf8, Hex, Number, Null, Out } kind;
    std::string text;
    double number = 0;
};
Arg u(const char* t) { return {Arg::Utf8, t}; }
Arg h(const char* t) { return {Arg::Hex, t}; }
Arg n(double d) { return {Arg::Number, "", d}; }
Arg null() { return {Arg::Null, ""}; }
Arg out() { return {Arg::Out, ""}; }

struct Case {
    const Slot* slot;
    std::vector<Arg> args;
};

// Everything a call shows its caller.
struct Outcome {
    uint32_t status = 0;
    double number = 0;
    bool numberWritten = false;
    std::string bytes;
    int64_t resultLength = 0;
    std::vector<uint8_t> argStatus;
    std::vector<double> outputs;
    std::vector<std::string> messages;
};

std::string describe(const Outcome& o) {
    std::string s = "status " + std::to_string(o.status) + ", number " + std::to_string(o.number) +
                    (o.numberWritten ? "" : " (unwritten)") + ", bytes [" + qprtest::toHex(o.bytes) + "] length " +
                    std::to_string(o.resultLength) + ", marks";
    for (uint8_t m : o.argStatus) s += " " + std::to_string(m);
    s += ", outputs";
    for (double d : o.outputs) s += " " + std::to_string(d);
    for (const std::string& m : o.messages) s += ", message \"" + m + "\"";
    return s;
}

bool operator==(const Outcome& a, const Outcome& b) {
    const bool sameNumber = a.number == b.number || (std::isnan(a.number) && std::isnan(b.number));
    return a.status == b.status && sameNumber && a.numberWritten == b.numberWritten && a.bytes == b.bytes &&
           a.resultLength == b.resultLength && a.argStatus == b.argStatus && a.outputs == b.outputs &&
           a.messages == b.messages;
}

struct Session {
    Encoding encoding;
    int unicodeUnits;
};
const Session SESSIONS[] = {{Encoding::Latin1, 8},    {Encoding::Utf8, 8},      {Encoding::Utf8, 16},
                            {Encoding::ShiftJis, 8},  {Encoding::ShiftJis, 16}, {Encoding::EucJp, 8},
                            {Encoding::EucJp, 16},    {Encoding::ShiftCode, 8}, {Encoding::ShiftCode, 16}};

class FastPathTest : public qprtest::LinkedModuleTest {
protected:
    FastPathTest() : LinkedModuleTest(std::nullopt, qprtest::CHECK_POOL_AND_VIOLATIONS | qprtest::CHECK_UNICODE_STRINGS) {}
    void TearDown() override {
        qpr::setFastPathsEnabled(true);
        LinkedModuleTest::TearDown();
    }

    void open(const Session& s) {
        host_.setUnicodeUnits(s.unicodeUnits);
        openEncoding(s.encoding);
        encoding_ = s.encoding;
    }

    // The call's arguments in the session; false when the encoding cannot hold a text.
    bool build(const Case& c, std::vector<CallArg>* args) const {
        for (const Arg& a : c.args) {
            switch (a.kind) {
                case Arg::Utf8: {
                    bool ok = false;
                    std::string bytes = hx::toSession(encoding_, a.text, &ok);
                    if (!ok) return false;
                    args->push_back(CallArg::text(std::move(bytes)));
                    break;
                }
                case Arg::Hex: args->push_back(CallArg::text(qprtest::hexText(a.text.c_str()))); break;
                case Arg::Number: args->push_back(CallArg::num(a.number)); break;
                case Arg::Null: args->push_back(CallArg::null()); break;
                case Arg::Out: args->push_back(CallArg::out()); break;
            }
        }
        return true;
    }

    Outcome run(const Slot& slot, const std::vector<CallArg>& args, bool fast) {
        qpr::setFastPathsEnabled(fast);
        host_.clearMessages();
        hx::CallOptions options;
        options.callForm = slot.callForm;
        const hx::CallResult r = hx::callSlot(host_, slot.fn, slot.kind, args, options);
        qpr::setFastPathsEnabled(true);
        Outcome o;
        o.status = r.status;
        o.number = r.number;
        o.numberWritten = r.numberWritten;
        o.bytes = r.bytes;
        o.resultLength = r.resultLength;
        o.argStatus = r.argStatus;
        o.outputs = r.outputs;
        for (const hx::Message& m : host_.messages()) o.messages.push_back(m.text);
        return o;
    }

    // Both paths on one call; returns whether the call could be made in this session.
    bool expectSame(const Case& c, const std::string& what) {
        std::vector<CallArg> args;
        if (!build(c, &args)) return false;
        const Outcome host = run(*c.slot, args, false);
        const Outcome fast = run(*c.slot, args, true);
        EXPECT_TRUE(host == fast) << what << ", " << c.slot->name << " in " << hx::encodingName(encoding_) << "/"
                                  << host_.unicodeUnits() << "\n  host path: " << describe(host)
                                  << "\n  fast path: " << describe(fast);
        return true;
    }

    Encoding encoding_ = Encoding::Latin1;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // COUNT: plain, overlapping candidates, every modifier, broken sequences on either side.
        {&COUNT, {u("日本語の日本と日本"), u("日本")}},
        {&COUNT, {u("ああああ"), u("ああ")}},
        {&COUNT, {u("ああああ"), u("ああ"), u("B")}},
        {&COUNT, {u("aあaあa"), u("A"), u("I")}},
        {&COUNT, {u("aAaAa"), u("aa"), u("I")}},
        {&COUNT, {u("éÉéÉé"), u("ÉÉ"), u("IB")}},
        {&COUNT, {u("ababaabab"), u("ABAB"), u("I")}},
        // Folding: ASCII letters fold in place, others whose upper case is ASCII (long s, dotless
        // i) and the Kelvin sign (already upper case) through the service.
        {&COUNT, {u("ſsSıiIKkk"), u("s"), u("I")}},
        {&COUNT, {u("ſsSıiIKkk"), u("I"), u("I")}},
        {&COUNT, {u("ſsSıiIKkk"), u("k"), u("I")}},
        {&COUNT, {u("[a]{A}@`zZ"), u("a"), u("i")}},
        {&COUNT, {u("日本  "), u("本 "), u("T")}},
        {&COUNT, {u("日本\u3000"), u("本\u3000"), u("T")}},
        {&COUNT, {u("日本 日本 "), u("本 "), u("TB")}},
        {&COUNT, {u("日本"), u("本"), u("q")}},
        {&COUNT, {u("日本"), u("   "), u("T")}},
        {&COUNT, {u("日本"), u("")}},
        {&COUNT, {u("日本"), null()}},
        {&COUNT, {u("日本"), n(3)}},
        {&COUNT, {u("本本本"), u("本本本本")}},
        {&COUNT, {h("E697A5E6"), h("E6")}},
        {&COUNT, {h("E697A5E697"), h("97")}},
        {&COUNT, {h("C0AFC0AF41"), h("C0AF")}},
        {&COUNT, {h("EDA080E697A5"), h("A080")}},
        {&COUNT, {h("E697A5E697A5"), h("E697A5")}},
        {&COUNT, {h("93FA96"), h("96")}},
        {&COUNT, {h("0E3021300F3021"), h("3021")}},
        {&COUNT, {h("0E30210F0E30210F"), h("0E3021")}},
        // The word scans.
        {&SCAN, {u("日本 語の 単語"), n(2)}},
        {&SCAN, {u("日本 語の 単語"), n(-1)}},
        {&SCAN, {u("日本、語の、単語"), n(2), u("、")}},
        {&SCAN, {u("日本 語の 単語"), n(1), u(" "), u("R")}},
        {&SCAN_ROUTINE, {u("日本 語の 単語"), n(2), out(), out()}},
        {&SCAN_WORD, {u("日本 語の 単語"), n(-2)}},
        {&SCAN_WORD, {u("日本*語の*単語"), n(3), u("*")}},
        // ASCII delimiter lists (read in place), with trailing blanks and a zero byte.
        {&SCAN_WORD, {u("日本,語の;;単語  x"), n(-1), u(",; ")}},
        {&SCAN_WORD, {u("日本,語の;;単語  x"), n(2), u(";,   ")}},
        {&SCAN_WORD, {h("41004200E697A5"), n(2), h("2C00")}},
        {&SCAN_WORD, {u("a~b~~c"), n(-2), u("~~")}},
        {&SCAN_WORD, {h("E697A5E620E697A5"), n(1)}},
        // The position searches.
        {&FIND_STRING, {u("日本語の日本"), u("の日")}},
        {&MB_FIND_STRING, {u("日本語の日本"), u("の日")}},
        {&MB_FIND_STRING, {u("日本語の日本  "), u("本 ")}},
        {&CURSOR_FIND, {u("日本語の日本"), u("の日")}},
        {&CURSOR_FIND, {u("日本語の日本"), u("日本")}},
        {&CURSOR_FIND, {u("日本語"), u("x")}},
        {&CURSOR_FIND, {u("日本語"), u("")}},
        {&CURSOR_FIND, {h("E697E697A5"), h("E697A5")}},
        {&CURSOR_FIND, {h("E697E697A5"), h("97")}},
        {&CURSOR_FIND, {h("41C0AF42C0AF"), h("C0AF")}},
        {&CURSOR_FIND, {h("93FA93FA96"), h("FA96")}},
        {&CURSOR_FIND, {h("0E30210F0E3021"), h("0E30210F")}},
        {&FIND_ANY, {u("日本語の日本"), u("の")}},
        {&MB_FIND_ANY, {u("日本語の日本"), u("xの"), u("語")}},
        {&MB_FIND_ANY, {u("日本語の日本"), u("本"), u("x")}},
        {&MB_FIND_ANY, {h("8340834041"), u("@")}},
        {&MB_FIND_ANY, {h("834083404140"), h("40")}},
        {&MB_FIND_ANY, {h("E697A5E697A5E6"), h("E6")}},
        {&MB_FIND_ANY, {h("E697A5E697A597"), h("97")}},
        {&MB_FIND_ANY, {h("E697A5E697A5E697"), h("E697A5")}},
        {&MB_FIND_ANY, {h("41E697E697A5"), h("E697A5")}},
        {&MB_FIND_ANY, {h("9393939341"), h("9341")}},
        {&MB_FIND_ANY, {h("939393934141"), h("41")}},
        {&MB_FIND_ANY, {u("日本日本日本日本日本日本日本日本日本日本日本日本日本日本日本日本日本日本語"), u("語")}},
        {&MB_FIND_ANY, {u("日本日本日本日本日本日本日本日本日本日本日本日本日本日本日本日本日本日本語"), u("日語")}},
        {&MB_FIND_ANY, {u("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa本"), u("本")}},
        {&NOT_IN, {u("日本語の日本"), u("日本")}},
        {&MB_NOT_IN, {u("日本語の日本"), u("日本"), u("語")}},
        {&MB_NOT_IN_2, {u("日本語の日本"), u("日本"), u("語")}},
        {&MB_NOT_IN, {u("日本語"), u("日本語")}},
        {&MB_NOT_IN, {h("E697A5E697"), h("E697A5")}},
        {&MB_NOT_IN_2, {h("E697E697A5E697"), h("E697A5")}},
        {&MB_NOT_IN, {u("éa"), h("E9")}},
        {&MB_NOT_IN_2, {h("E961"), u("é"), u("a")}},
        {&CURSOR_FIND, {u("aé"), h("E9")}},
        {&MB_NOT_IN, {u("日本語"), n(4)}},
        {&SPAN, {u("日本語の日本"), u("日本"), u("語")}},
        {&SPAN, {u("日本語"), u("語本日")}},
        {&SPAN, {u("aé日"), u("a")}},
        {&BYTE_SPAN, {u("日本語の日本"), u("日本"), u("語")}},
        {&BYTE_SPAN, {h("E697A5E697"), h("E697A5E697")}},
        {&BYTE_SPAN, {h("E697A5E697"), h("E697A5")}},
        {&SPAN, {h("F88080804141"), h("F880808042")}},
        {&SPAN, {h("41F880808080"), h("41")}},
        {&SPAN, {h("C3A9E9"), h("E9C3A9")}},
        {&SPAN, {u("日本"), null()}},
        {&SPAN, {u("日本")}},
        {&MB_NOT_IN, {u("日本語")}},
    };
    return table;
}

TEST_F(FastPathTest, EveryTableCallAgreesInEverySession) {
    for (const Session& s : SESSIONS) {
        open(s);
        int made = 0;
        for (size_t i = 0; i < cases().size(); ++i) made += expectSame(cases()[i], "case " + std::to_string(i));
        EXPECT_GT(made, 0);
    }
}

// Long texts, where the set searches jump between candidate bytes: candidates rare and dense,
// the member early, late, last, cut off at the end, and missing.
TEST_F(FastPathTest, LongTextsAgreeInEverySession) {
    std::string rare, dense;
    for (int i = 0; i < 200; ++i) rare += "word 日本 ";
    for (int i = 0; i < 200; ++i) dense += "日本é語";
    const std::vector<std::vector<std::string>> calls = {
        {rare, "語"},         {rare + "語", "語"},      {rare + "語x", "x"},     {dense, "ü"},
        {dense + "ü", "ü"},   {rare + "\xE8", "語"},  {dense, "#@"},          {"語" + rare, "語"},
        {rare, "@本"},        {dense + rare, "o"},      {rare + dense, "é"},     {dense, "語é"},
        {rare, "{"},          {rare + "{", "{"},
    };
    for (const Session& session : SESSIONS) {
        open(session);
        for (const std::vector<std::string>& call : calls) {
            for (const Slot* slot : {&MB_FIND_ANY, &FIND_ANY, &COUNT, &MB_NOT_IN, &SPAN, &CURSOR_FIND, &SCAN_WORD}) {
                Case c{slot, {}};
                for (const std::string& t : call) c.args.push_back(u(t.c_str()));
                if (slot == &SCAN_WORD) c.args[1] = n(-3);
                expectSame(c, std::string("long call ") + slot->name);
            }
        }
    }
}

// Pieces random texts are made of: characters of every width, blanks of both kinds, characters
// that differ only in case, broken and cut-off sequences, lone lead bytes and shift bytes.
const char* const PIECES[] = {"a", "A", "b", " ", "日", "本", "語", "\u3000", "ア", "é", "É",
                              "\xE6\x97", "\xC0\xAF", "\x93", "\x0E", "\x0F", "\xFA", "\xE9", "\xF8\x80"};

std::string randomText(std::mt19937& rng, size_t pieces) {
    std::string s;
    for (size_t i = 0; i < pieces; ++i) s += PIECES[rng() % (sizeof PIECES / sizeof PIECES[0])];
    return s;
}

// Rounds per session and the seed: 400 and 41 unless QPR_FAST_PATH_ROUNDS and QPR_FAST_PATH_SEED
// say otherwise (a long run makes this a fuzz check of the fast paths against the host paths).
uint64_t fromEnvironment(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != 0 ? std::strtoull(v, nullptr, 10) : fallback;
}

TEST_F(FastPathTest, RandomCallsAgreeInEverySession) {
    const uint64_t rounds = fromEnvironment("QPR_FAST_PATH_ROUNDS", 400);
    const uint64_t seed = fromEnvironment("QPR_FAST_PATH_SEED", 41);
    const Slot* const slots[] = {&COUNT, &SCAN, &SCAN_WORD, &MB_FIND_STRING, &CURSOR_FIND, &MB_FIND_ANY, &MB_FIND_ANY, &MB_NOT_IN,
                                 &MB_NOT_IN_2, &SPAN, &BYTE_SPAN};
    const char* const countModifiers[] = {"", "I", "T", "B", "TB"};
    for (const Session& s : SESSIONS) {
        open(s);
        std::mt19937 rng(static_cast<uint32_t>(seed));
        for (uint64_t round = 0; round < rounds; ++round) {
            const Slot* slot = slots[rng() % (sizeof slots / sizeof slots[0])];
            // Raw bytes, so the same text reaches every encoding, broken pieces and all.
            const size_t longest = rng() % 8 == 0 ? 200 : 24;
            const Arg text{Arg::Hex, qprtest::toHex(randomText(rng, rng() % longest))};
            const Arg other{Arg::Hex, qprtest::toHex(randomText(rng, 1 + rng() % 3))};
            Case c{slot, {text}};
            if (slot == &SCAN || slot == &SCAN_WORD) {
                c.args.push_back(n(static_cast<double>(static_cast<int>(rng() % 5) - 2)));
                if (rng() % 2 == 0) c.args.push_back(other);
            } else {
                c.args.push_back(other);
                if (slot == &COUNT) c.args.push_back(u(countModifiers[rng() % 5]));
            }
            expectSame(c, "round " + std::to_string(round));
            if (HasFailure()) return;
        }
    }
}

}  // namespace
