// Method selection: names and aliases to methods and statuses, letter case and blanks, the
// environment setting, 16-bit names, the processor without RDRAND, and the record left whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rng/method_inits.h"
#include "rng/engine/select.h"
#include "rng_methods_support.h"

namespace {

using qpr::rng::RngMethod;
using qpr::rng::selectMethod;

// Both statuses come with the record falling back to MTHYBRID.
constexpr uint32_t kUnknown = 0x8c7fe80b;
constexpr uint32_t kNoRdrand = 0x8c7fe80c;

class SelectTest : public qprtest::MethodTest {
protected:
    uint32_t select(const char* name, uint64_t options = 0) {
        // Filling the record with 0xA5 first makes any field that selectMethod leaves unwritten
        // show up in the checks. A length of -1 means the name ends at its terminator.
        std::memset(&record_, 0xA5, sizeof record_);
        return selectMethod(name, -1, &record_, options);
    }
    std::string wideName() const {
        std::string s;
        // The name is read up to its first zero unit, with each unit narrowed to char. Method
        // names are ASCII, so nothing is lost.
        for (uint16_t c : record_.wideName) {
            if (!c) break;
            s += static_cast<char>(c);
        }
        return s;
    }
    RngMethod record_;
};

TEST_F(SelectTest, NamesAndAliases) {
    struct Case {
        const char* name;
        const char* method;
        uint32_t status;
    };
    // Names are trimmed at both ends and matched without regard to case, and only whole names or
    // listed aliases count. So "MTH", "MT6" and inner blanks give kUnknown. An empty or all-blank
    // name selects MTHYBRID with status 0.
    const Case cases[] = {
        {"MTHYBRID", "MTHYBRID", 0},
        {"  mthybrid  ", "MTHYBRID", 0},
        {"MT", "MT64", 0},
        {"mt", "MT64", 0},
        {"Mt64", "MT64", 0},
        {"MT2002", "MT32", 0},
        {"mt32", "MT32", 0},
        {"MT1998", "MT1998", 0},
        {"pcg", "PCG64I", 0},
        {"PCG32I", "PCG32I", 0},
        {"tf", "FRY4X64", 0},
        {"threefry", "FRY4X64", 0},
        {"TF4", "FRY4X64", 0},
        {"TF2", "FRY2X64", 0},
        {"threefry2x32", "FRY2X32", 0},
        {"FRY2X64", "FRY2X64", 0},
        {"hard", "RDRAND", 0},
        {"HARDWARE", "RDRAND", 0},
        {"trng", "RDRAND", 0},
        {"RDRAND", "RDRAND", 0},
        {"xor64", "XOR64", 0},
        {"XOR128", "XOR128", 0},
        {"XOR1024", "XOR1024", 0},
        {"XOR4096", "XOR4096", 0},
        {"XORGENS", "XORGENS", 0},
        {"SUBKEY32", "SUBKEY32", 0},
        {"subkey64", "SUBKEY64", 0},
        {"RANUNI", "RANUNI", 0},
        {"MH3", "MH3", 0},
        {"MTHYBRIDX", "MTHYBRID", kUnknown},
        {"MTH", "MTHYBRID", kUnknown},
        {"MT6", "MTHYBRID", kUnknown},
        {"MTHYBRID        X", "MTHYBRID", kUnknown},  // 16 or more characters after trimming
        {"THREEFRY4X64ABCD", "MTHYBRID", kUnknown},
        {"1MT", "MTHYBRID", kUnknown},
        {"Zed", "MTHYBRID", kUnknown},
        {"yarrow", "MTHYBRID", kUnknown},
        {"M T", "MTHYBRID", kUnknown},
        {"", "MTHYBRID", 0},
        {"     ", "MTHYBRID", 0},
    };
    // After every row, success or not, the capacity is 16, the reserved words are zero and the
    // 16-bit name matches the 8-bit one.
    for (const Case& c : cases) {
        uint32_t status = select(c.name);
        EXPECT_EQ(status, c.status) << "'" << c.name << "'";
        EXPECT_STREQ(record_.name, c.method) << "'" << c.name << "'";
        EXPECT_EQ(wideName(), c.method) << "'" << c.name << "'";
        EXPECT_EQ(record_.nameCapacity, 16u);
        EXPECT_EQ(record_.reserved1, 0u);
        EXPECT_EQ(record_.reserved2, 0u);
    }
}

TEST_F(SelectTest, NullNameAndNullRecord) {
    // A null name selects the default with status 0 whatever length is given. A null record still
    // gives 0 for a known name.
    EXPECT_EQ(selectMethod(nullptr, 5, &record_, 0), 0u);
    EXPECT_STREQ(record_.name, "MTHYBRID");
    EXPECT_EQ(selectMethod("MT64", -1, nullptr, 0), 0u);
    // An explicit length counts, not the terminator.
    EXPECT_EQ(selectMethod("MT64xyz", 4, &record_, 0), 0u);
    EXPECT_STREQ(record_.name, "MT64");
}

TEST_F(SelectTest, SixteenBitNames) {
    const char16_t name[] = u"  mt1998 ";
    // Option 1 marks the name as 16-bit. It is trimmed and case-folded like an 8-bit one, and the
    // non-ASCII U+00C9 makes the name unknown.
    EXPECT_EQ(selectMethod(name, -1, &record_, 1), 0u);
    EXPECT_STREQ(record_.name, "MT1998");
    const char16_t other[] = u"MT\u00c9";
    EXPECT_EQ(selectMethod(other, -1, &record_, 1), kUnknown);
    EXPECT_STREQ(record_.name, "MTHYBRID");
}

TEST_F(SelectTest, EnvironmentSettingNamesTheDefault) {
    host_.setText("OSENV.QPR_RNG_METHOD", std::string("xor128"));
    // The environment setting applies only when no name is given, it is matched without regard to
    // case, and it is not trimmed. An empty setting falls through to MTHYBRID without issuing any
    // Rng message.
    EXPECT_EQ(select(""), 0u);
    EXPECT_STREQ(record_.name, "XOR128");
    EXPECT_EQ(select("MT64"), 0u);
    EXPECT_STREQ(record_.name, "MT64") << "a given name wins";
    host_.setText("OSENV.QPR_RNG_METHOD", std::string(" mt64"));
    EXPECT_EQ(select(nullptr), kUnknown) << "the environment value is not trimmed";
    host_.setText("OSENV.QPR_RNG_METHOD", std::string(""));
    host_.clearMessages();
    EXPECT_EQ(select("  "), 0u);
    EXPECT_STREQ(record_.name, "MTHYBRID");
    for (const hx::Message& m : host_.messages()) EXPECT_NE(m.kind, hx::Message::Kind::Rng) << m.text;
}

TEST_F(SelectTest, RdrandNeedsTheInstruction) {
    host_.setRdrand(false);
    // All three RDRAND names fail with kNoRdrand and fall back to MTHYBRID, while methods that do
    // not need the instruction are unaffected.
    for (const char* name : {"RDRAND", "hard", "trng"}) {
        EXPECT_EQ(select(name), kNoRdrand) << name;
        EXPECT_STREQ(record_.name, "MTHYBRID");
    }
    for (const char* name : {"XORGENS", "RANUNI"}) {
        EXPECT_EQ(select(name), 0u) << name;
        EXPECT_STREQ(record_.name, name);
    }
}

TEST_F(SelectTest, NonAsciiNamesAreUnknown) {
    // The session's 8-bit names go through the host transcoder (Latin-1 0xC9 widens to U+00C9).
    EXPECT_EQ(select("MT\xC9"), kUnknown);
    EXPECT_STREQ(record_.name, "MTHYBRID");
}

// Every init function fills the record note 0x8c7fe851, which the default filter hides.
TEST_F(SelectTest, RecordFilledNoteIsIssuedButFiltered) {
    // The "info" setting lets note 0x8c7fe851 through, with severity 2 and the method description
    // as its only insert. Once the setting is unset, the same selection issues no Rng message at
    // all.
    host_.setText("OSENV.QPR_RNG_MESSAGES", std::string("info"));
    host_.clearMessages();
    select("MT64");
    bool seen = false;
    for (const hx::Message& m : host_.messages())
        if (m.kind == hx::Message::Kind::Rng && m.code == 0x8c7fe851) {
            seen = true;
            ASSERT_EQ(m.inserts.size(), 1u);
            EXPECT_EQ(m.inserts[0], "64-bit Mersenne Twister");
            EXPECT_EQ(m.severity, 2);
        }
    EXPECT_TRUE(seen);
    host_.unset("OSENV.QPR_RNG_MESSAGES");
    host_.clearMessages();
    select("MT64");
    for (const hx::Message& m : host_.messages()) EXPECT_NE(m.kind, hx::Message::Kind::Rng) << m.text;
}

}  // namespace
