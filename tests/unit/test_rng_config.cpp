// The RNG message filter and the name-value functions over the host registry: thresholds,
// severity override, note and error limits (integer and text counters), unknown words, registry
// failures and the trace lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rng/config.h"
#include "rng_methods_support.h"

namespace {

using namespace qpr::rng;

// Message code issued by the tests below and counted with count(). Only equality with it matters.
constexpr uint32_t kCode = 0x8c7fe817;

// One registry setting: a non-null text is stored as text, otherwise the integer is stored.
struct Setting {
    const char* key;
    const char* text;  // null: the integer below
    int64_t integer;
};

class ConfigTest : public qprtest::MethodTest {
protected:
    // Settings are written in list order, and each goes to the host registry under its key.
    void apply(const std::vector<Setting>& settings) {
        for (const Setting& s : settings) {
            if (s.text)
                host_.setText(s.key, std::string(s.text));
            else
                host_.setInteger(s.key, s.integer);
        }
    }
    // Counts only RNG messages with the given code. Trace and dump lines have another kind and are
    // skipped.
    int count(uint32_t code) const {
        int n = 0;
        for (const hx::Message& m : host_.messages())
            if (m.kind == hx::Message::Kind::Rng && m.code == code) ++n;
        return n;
    }
    // Texts of the plain lines at one level. The tests below read dumps at level 0, trace lines at
    // level 1 and registry failures at level 4.
    std::vector<std::string> lines(int level) const {
        std::vector<std::string> out;
        for (const hx::Message& m : host_.messages())
            if (m.kind == hx::Message::Kind::Line && m.level == level) out.push_back(m.text);
        return out;
    }
};

// Each case issues a number of messages at one severity. It then checks how many were shown, the
// severity they carry, and how many limit-reached, bad-counter and unknown-word messages came with
// them.
TEST_F(ConfigTest, FilterAndLimitsTable) {
    struct Case {
        const char* what;
        std::vector<Setting> settings;
        int32_t severity;
        int issued;
        int shown;
        int shownSeverity;
        int limitNotes;
        int counterErrors;
        int wordErrors;
    };
    // By default only errors (severity 4) show: of 105 issued, 101 are shown and one limit note
    // follows. Words ignore case and trailing blanks ("notes  "). A note limit of 3 shows 3 of 6
    // notes plus one note. "5.000" is read as 5, while "5.5", "12abc" and values at or below -2^53
    // each give one bad-counter message and the default limit. Limits of -1 and 0 show nothing and
    // add no note, and a limit of 1 shows one message and then the note.
    const std::vector<Case> cases = {
        {"notes hidden by default", {}, 2, 5, 0, 0, 0, 0, 0},
        {"warnings hidden by default", {}, 3, 5, 0, 0, 0, 0, 0},
        {"errors: 101 at most", {}, 4, 105, 101, 4, 1, 0, 0},
        {"notes shown", {{"OSENV.QPR_RNG_MESSAGES", "notes  ", 0}}, 2, 3, 3, 2, 0, 0, 0},
        {"information shown as notes", {{"OSENV.QPR_RNG_MESSAGES", "ALL", 0}}, 1, 2, 2, 2, 0, 0, 0},
        {"nothing shown", {{"OSENV.QPR_RNG_MESSAGES", "NONE", 0}}, 4, 3, 0, 0, 0, 0, 0},
        {"no", {{"OSENV.QPR_RNG_MESSAGES", "no", 0}}, 4, 3, 0, 0, 0, 0, 0},
        {"unknown word", {{"OSENV.QPR_RNG_MESSAGES", "VERBOSE", 0}}, 4, 2, 2, 4, 0, 0, 1},
        {"severity override",
         {{"OSENV.QPR_RNG_SEVERITY", "WARNING", 0}, {"OSENV.QPR_RNG_MESSAGES", "warn", 0}},
         1, 2, 2, 3, 0, 0, 0},
        {"override leaves warnings alone",
         {{"OSENV.QPR_RNG_SEVERITY", "ERROR", 0}, {"OSENV.QPR_RNG_MESSAGES", "warn", 0}},
         3, 1, 1, 3, 0, 0, 0},
        {"note limit 3",
         {{"OSENV.QPR_RNG_NOTE_LIMIT", nullptr, 3}, {"OSENV.QPR_RNG_MESSAGES", "notes", 0}},
         2, 6, 3, 2, 1, 0, 0},
        {"note limit as text 5.000",
         {{"OSENV.QPR_RNG_NOTE_LIMIT", "5.000", 0}, {"OSENV.QPR_RNG_MESSAGES", "notes", 0}},
         2, 8, 5, 2, 1, 0, 0},
        {"limit 5.5 is invalid", {{"OSENV.QPR_RNG_ERROR_LIMIT", "5.5", 0}}, 4, 3, 3, 4, 0, 1, 0},
        {"limit 12abc is invalid", {{"OSENV.QPR_RNG_ERROR_LIMIT", "12abc", 0}}, 4, 3, 3, 4, 0, 1, 0},
        {"limit below -2^53", {{"OSENV.QPR_RNG_ERROR_LIMIT", "-9007199254740993", 0}}, 4, 1, 1, 4, 0, 1, 0},
        {"limit -2^53", {{"OSENV.QPR_RNG_ERROR_LIMIT", "-9007199254740992", 0}}, 4, 1, 1, 4, 0, 1, 0},
        {"limit above 2^53 is capped", {{"OSENV.QPR_RNG_ERROR_LIMIT", " +9007199254740993 ", 0}}, 4, 2, 2, 4, 0, 0, 0},
        {"limit used up", {{"OSENV.QPR_RNG_ERROR_LIMIT", nullptr, -1}}, 4, 2, 0, 0, 0, 0, 0},
        {"limit 0", {{"OSENV.QPR_RNG_ERROR_LIMIT", nullptr, 0}}, 4, 2, 0, 0, 0, 0, 0},
        {"limit 1", {{"OSENV.QPR_RNG_ERROR_LIMIT", nullptr, 1}}, 4, 2, 1, 4, 1, 0, 0},
        // Every 64-bit integer is a defined limit: counting down from the lowest never wraps.
        {"limit -2^63", {{"OSENV.QPR_RNG_ERROR_LIMIT", nullptr, INT64_MIN}}, 4, 3, 0, 0, 0, 0, 0},
        {"note limit -2^63",
         {{"OSENV.QPR_RNG_NOTE_LIMIT", nullptr, INT64_MIN}, {"OSENV.QPR_RNG_MESSAGES", "notes", 0}},
         2, 3, 0, 0, 0, 0, 0},
        {"limit 2^63 - 1", {{"OSENV.QPR_RNG_ERROR_LIMIT", nullptr, INT64_MAX}}, 4, 3, 3, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The four keys are cleared for each case so that no setting from an earlier case carries
        // over.
        for (const char* key : {"OSENV.QPR_RNG_MESSAGES", "OSENV.QPR_RNG_SEVERITY", "OSENV.QPR_RNG_NOTE_LIMIT",
                                "OSENV.QPR_RNG_ERROR_LIMIT"})
            host_.unset(key);
        apply(c.settings);
        // Only messages produced by the issuing loop are counted, not any produced while the
        // settings were written.
        host_.clearMessages();
        for (int i = 0; i < c.issued; ++i) rngMessageOf(c.severity, kCode, qpr::host::sinkDouble(1.5));
        EXPECT_EQ(count(kCode), c.shown);
        // Each shown message must carry the severity after any override, for example information
        // (1) shown as a note (2).
        for (const hx::Message& m : host_.messages()) {
            if (m.code == kCode) {
                EXPECT_EQ(m.severity, c.shownSeverity);
            }
        }
        EXPECT_EQ(count(RNG_MSG_LIMIT_REACHED), c.limitNotes);
        EXPECT_EQ(count(RNG_MSG_COUNTER_BAD), c.counterErrors);
        EXPECT_EQ(count(RNG_MSG_WORD_UNKNOWN), c.wordErrors);
    }
}

// The filter keeps the note counter in the registry. The first note stores 100 and the second 99,
// so the counter drops by one per shown note.
TEST_F(ConfigTest, LimitsCountDownInTheRegistry) {
    host_.setText("OSENV.QPR_RNG_MESSAGES", std::string("all"));
    rngMessageOf(RNG_NOTE, kCode);
    int64_t left = 0;
    ASSERT_TRUE(host_.lookupInteger("OSENV.QPR_RNG_NOTE_LIMIT", &left));
    EXPECT_EQ(left, 100);
    rngMessageOf(RNG_NOTE, kCode);
    host_.lookupInteger("OSENV.QPR_RNG_NOTE_LIMIT", &left);
    EXPECT_EQ(left, 99);
    // The lowest 64-bit value is used up at once and stays at -1.
    host_.setInteger("OSENV.QPR_RNG_NOTE_LIMIT", INT64_MIN);
    for (int i = 0; i < 2; ++i) {
        rngMessageOf(RNG_NOTE, kCode);
        ASSERT_TRUE(host_.lookupInteger("OSENV.QPR_RNG_NOTE_LIMIT", &left));
        EXPECT_EQ(left, -1);
    }
    // A counter the user wrote as text stays text: it is written back as its decimal text.
    host_.setText("OSENV.QPR_RNG_ERROR_LIMIT", std::string("7"));
    rngMessageOf(RNG_ERROR, kCode);
    std::u16string text;
    ASSERT_TRUE(host_.lookupText("OSENV.QPR_RNG_ERROR_LIMIT", &text));
    EXPECT_EQ(text, u"6");
    // An unknown word is reported once: the key is emptied.
    host_.setText("OSENV.QPR_RNG_MESSAGES", std::string("VERBOSE"));
    host_.clearMessages();
    rngMessageOf(RNG_ERROR, kCode);
    rngMessageOf(RNG_ERROR, kCode);
    EXPECT_EQ(count(RNG_MSG_WORD_UNKNOWN), 1);
    ASSERT_TRUE(host_.lookupText("OSENV.QPR_RNG_MESSAGES", &text));
    EXPECT_EQ(text, u"");
}

// Setting OSENV.QPR_HXNR_DEBUG to "1" turns on the level-1 trace lines that are compared at the
// end.
TEST_F(ConfigTest, TraceLines) {
    host_.setText("OSENV.QPR_HXNR_DEBUG", std::string("1"));
    host_.setText("OSENV.QPR_RNG_MESSAGES", std::string("errors"));
    host_.setNumber("hxbug.RNGSEED", 0);
    host_.clearMessages();
    // The stored number 0 is returned rather than the default 3.0.
    EXPECT_EQ(hxnrdget(u"hxbug.RNGSEED", 0, 3.0), 0.0);
    rngMessageOf(RNG_ERROR, kCode);
    char16_t buffer[4];
    host_.setText("SOME.KEY", std::string("abcdef"));
    // With room for 4 characters, three are copied and the returned count is 3. The remaining
    // place is taken by the terminator that std::u16string(buffer) relies on.
    EXPECT_EQ(hxnrtget(u"SOME.KEY", 0, buffer, 4), 3);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    // The upper-cased word "ERRORS" is compared with the known words in turn until it matches and
    // the threshold 4 is traced. The error limit is then stored as 100 and read back as 100, and
    // the text lookup comes last.
    const std::vector<std::string> expected = {
        "hxnrdget(hxbug.RNGSEED)=                   0",
        "hxnrlook(OSENV.QPR_RNG_MESSAGES) 'ERRORS' != 'NO' 9",
        "hxnrlook(OSENV.QPR_RNG_MESSAGES) 'ERRORS' != 'NONE' 9",
        "hxnrlook(OSENV.QPR_RNG_MESSAGES) 'ERRORS' != 'ERROR' 4",
        "hxnrlook(OSENV.QPR_RNG_MESSAGES) 'ERRORS' == 'ERRORS' 4",
        "hxnrlook(OSENV.QPR_RNG_MESSAGES)=4 'ERRORS'",
        "hxnrlset(OSENV.QPR_RNG_ERROR_LIMIT)=100",
        "hxnrlimit(OSENV.QPR_RNG_ERROR_LIMIT)=100",
        "hxnrtget(SOME.KEY)='abc'",
    };
    // The whole sequence and order of trace lines must match exactly.
    EXPECT_EQ(lines(1), expected);
}

TEST_F(ConfigTest, RegistryFailuresAreReportedAndDefaultsUsed) {
    // A nonzero code makes reads of this key fail with that code. The code is then issued as a
    // message of its own, and a level-4 line names the key and the function.
    host_.failRegistry("OSENV.QPR_RNG_MESSAGES", 0x803fc100);
    host_.clearMessages();
    rngMessageOf(RNG_ERROR, kCode);
    EXPECT_EQ(count(kCode), 1) << "the default threshold 4 is used";
    EXPECT_EQ(count(0x803fc100), 1);
    ASSERT_FALSE(lines(4).empty());
    EXPECT_EQ(lines(4)[0], "hxNameValueGet failed for OSENV.QPR_RNG_MESSAGES in hxnrlook");
    // Code 0 ends the failure, so the later part of the test reads this key normally.
    host_.failRegistry("OSENV.QPR_RNG_MESSAGES", 0);

    // A limit that cannot be read counts as 100; with tracing the extra line says why.
    host_.setText("OSENV.QPR_HXNR_DEBUG", std::string("yes"));
    // The message is still shown once, because the unreadable limit counts as 100.
    host_.failRegistry("OSENV.QPR_RNG_ERROR_LIMIT", 0x803fc100);
    host_.clearMessages();
    rngMessageOf(RNG_ERROR, kCode);
    EXPECT_EQ(count(kCode), 1);
    bool explained = false;
    for (const std::string& l : lines(4))
        if (l == "hxNameValueGet failed for OSENV.QPR_RNG_ERROR_LIMIT in hxnrlimit. The existing value may not be a "
                 "HXChar string or QPRLONG.")
            explained = true;
    EXPECT_TRUE(explained);
}

TEST_F(ConfigTest, CaseFoldingOfWordsAboveAscii) {
    // Characters above 127 go through the host's case service: é upper-cases to É, which is no
    // word, so the value is unknown (and not matched by accident).
    host_.setText("OSENV.QPR_RNG_MESSAGES", std::u16string(u"not\u00e9"));
    host_.clearMessages();
    rngMessageOf(RNG_ERROR, kCode);
    // Exactly one unknown-word report must come for the value.
    ASSERT_EQ(count(RNG_MSG_WORD_UNKNOWN), 1);
    for (const hx::Message& m : host_.messages()) {
        if (m.code == RNG_MSG_WORD_UNKNOWN) {
            // The second insert is the value after case folding, so É must come from the host's
            // case service.
            EXPECT_EQ(m.inserts[1], "NOT\u00c9");
        }
    }
}

// The third argument is how many elements are printed. Words print four to a line as a six-wide
// index, a colon and lowercase hex padded to 8 or 16 digits. Five of five 32-bit words take two
// lines, while two of three 64-bit words are followed by the omission line.
TEST_F(ConfigTest, DumpFormats) {
    const uint32_t words32[5] = {0x1, 0xABCDEF01, 0x22, 0x333, 0xFFFFFFFF};
    host_.clearMessages();
    dumpWords32(words32, 5, 5);
    const std::vector<std::string> expected32 = {
        "     0:        1    1: abcdef01    2:       22    3:      333",
        "     4: ffffffff",
    };
    EXPECT_EQ(lines(0), expected32);
    const uint64_t words64[3] = {0x1, 0xFEDCBA9876543210ull, 0x42};
    host_.clearMessages();
    dumpWords64(words64, 3, 2);
    const std::vector<std::string> expected64 = {
        "     0:                1    1: fedcba9876543210",
        "        Further elements omitted.",
    };
    EXPECT_EQ(lines(0), expected64);
}

}  // namespace
