// Search, translation and case slots through the loaded library and the session's vector, in
// single-byte, UTF-8 and double-byte sessions (double-byte only where the host has ICU): the
// slots of both columns, their hand-overs, and the host's pools after every call. Run natively
// and, through the DLL, under Wine, so each processor build the machine chooses is checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "tests/integration/loaded_module_fixture.h"

namespace {

using hx::CallArg;
using hx::Encoding;

class SearchIntegrationTest : public qprtest::LoadedModuleTest {
protected:
    // Records the encoding before opening, so that texts and chr convert arguments and results
    // with this session's encoding; a false result lets the double-byte test skip an encoding.
    bool openSession(Encoding e) {
        encoding_ = e;
        return open(e);
    }
    // Each UTF-8 argument becomes session bytes through encoding_, so openSession must come first,
    // or the conversion uses Encoding::None.
    std::vector<CallArg> texts(const std::vector<std::string>& utf8) const {
        std::vector<CallArg> out;
        for (const std::string& t : utf8) out.push_back(CallArg::text(hx::toSession(encoding_, t, nullptr)));
        return out;
    }
    // A nonzero status fails the test, but the number is still returned so the caller's comparison
    // reports too.
    double num(int slot, const std::vector<std::string>& args) {
        const hx::CallResult r = hx::callSlot(host_, fn(slot), qpr::ResultKind::Number, texts(args));
        EXPECT_EQ(r.status, 0u) << "slot " << slot;
        return r.number;
    }
    // The result must also leave the bytes outside its area untouched; it is converted back to
    // UTF-8 so the expectations can be written as plain text.
    std::string chr(int slot, const std::vector<std::string>& args, int64_t maxLength = 32767) {
        hx::CallOptions o;
        o.maxLength = maxLength;
        const hx::CallResult r = hx::callSlot(host_, fn(slot), qpr::ResultKind::Character, texts(args), o);
        EXPECT_EQ(r.status, 0u) << "slot " << slot;
        EXPECT_FALSE(r.wroteOutsideResult);
        return hx::toUtf8(encoding_, r.bytes);
    }
    qpr::SlotFunction fn(int n) const { return slot(n); }

    Encoding encoding_ = Encoding::None;
};

TEST_F(SearchIntegrationTest, SingleByteSession) {
    ASSERT_TRUE(openSession(Encoding::Latin1));
    EXPECT_EQ(num(4, {"abcabc", "ca"}), 3);
    // The three slots of each group must all give the same answer for the same arguments.
    for (int slot : {5, 11, 12}) EXPECT_EQ(num(slot, {"hello", "xyz", "l"}), 3) << slot;
    for (int slot : {46, 31, 32}) EXPECT_EQ(num(slot, {"aab", "a"}), 3) << slot;
    for (int slot : {9, 10}) EXPECT_EQ(num(slot, {"a b", " "}), 2) << slot;
    for (int slot : {24, 43}) EXPECT_EQ(chr(slot, {"abc", "XY", "ab", "Z", "a"}), "XYc") << slot;
    // é and É lie above the ASCII range in Latin-1, so case mapping must go beyond ASCII letters.
    for (int slot : {27, 45}) EXPECT_EQ(chr(slot, {"aBc1é"}), "ABC1É") << slot;
    for (int slot : {15, 36}) EXPECT_EQ(chr(slot, {"aBc1É"}), "abc1é") << slot;
}

TEST_F(SearchIntegrationTest, Utf8Session) {
    ASSERT_TRUE(openSession(Encoding::Utf8));
    // Positions count characters, not bytes: "b" is at byte 4 of "aéb" but at character 3.
    for (int slot : {4, 9, 10}) EXPECT_EQ(num(slot, {"aéb", "b"}), 3) << slot;
    // € takes three bytes, yet it is found at character 2.
    for (int slot : {5, 11, 12}) EXPECT_EQ(num(slot, {"a€", "€"}), 2) << slot;
    for (int slot : {46, 31, 32}) EXPECT_EQ(num(slot, {"ééx", "é"}), 3) << slot;
    for (int slot : {24, 43}) EXPECT_EQ(chr(slot, {"aé", "e", "é"}), "ae") << slot;
    // Translating "x" gives "é日本語", which is 11 bytes; a limit of 5 keeps exactly é (2 bytes) and
    // 日 (3 bytes), with no part of 本.
    EXPECT_EQ(chr(24, {"x日本語", "é", "x"}, 5), "é日");
    EXPECT_EQ(chr(27, {"aé"}), "AÉ");
    EXPECT_EQ(chr(15, {"AÉ"}), "aé");
    // Long enough for the vector paths of both processor builds.
    std::string longText;
    // Each repeat is 14 bytes and 9 characters, so the text is 2800 bytes and 1800 characters.
    for (int k = 0; k < 200; ++k) longText += "word é日本 ";
    std::string expected = longText;
    // The replacement uses 2 because é is two bytes in UTF-8; searching resumes at `at`, since the
    // single byte written there cannot start another é.
    for (size_t at = expected.find("é"); at != std::string::npos; at = expected.find("é", at)) expected.replace(at, 2, "e");
    EXPECT_EQ(chr(24, {longText, "e", "é"}), expected);
    // 200 repeats of 9 characters put the appended "z" at character 1801.
    EXPECT_EQ(num(9, {longText + "z", "z"}), 200 * 9 + 1);
}

TEST_F(SearchIntegrationTest, DoubleByteSessions) {
    for (Encoding e : {Encoding::ShiftJis, Encoding::EucJp, Encoding::ShiftCode}) {
        // Encodings the host cannot open, such as double-byte ones without ICU, are skipped rather
        // than failed.
        if (!openSession(e)) continue;
        for (int slot : {4, 9, 10}) EXPECT_EQ(num(slot, {"aアb", "b"}), 3) << hx::encodingName(e) << " " << slot;
        for (int slot : {5, 11}) EXPECT_EQ(num(slot, {"aアイ", "イ"}), 3) << hx::encodingName(e) << " " << slot;
        for (int slot : {46, 31, 32}) EXPECT_EQ(num(slot, {"アアb", "ア"}), 3) << hx::encodingName(e) << " " << slot;
        EXPECT_EQ(chr(24, {"アイ", "カ", "イ"}), "アカ") << hx::encodingName(e);
        // Full-width ｂ must be upper-cased as well as the ASCII letter.
        EXPECT_EQ(chr(27, {"aｂ"}), "AＢ") << hx::encodingName(e);
    }
}

}  // namespace
