// The module's fast paths against the host paths they stand for: the same call made with the
// fast paths on and off must give the same status, result, marked arguments and messages. The
// inputs are text every session kind meets — letters of both cases and of several widths, blanks
// of every kind, shift runs — cut and joined at every byte, and random bytes that are no text at
// all (broken sequences, lead bytes before low bytes, shift bytes out of place).
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "strfn/calls/fast_paths.h"
#include "tests/unit/byte_values.h"
#include "tests/unit/linked_module_fixture.h"

namespace qprtest {

// Every session kind the fast paths meet; the double-byte and shift-code ones need ICU.
inline std::vector<hx::Encoding> conversionEncodings() {
    std::vector<hx::Encoding> out = {hx::Encoding::Latin1, hx::Encoding::Utf8};
    if (hx::haveIcu()) {
        out.push_back(hx::Encoding::ShiftJis);
        out.push_back(hx::Encoding::EucJp);
        out.push_back(hx::Encoding::ShiftCode);
    }
    return out;
}

// Texts in the session's encoding: written pieces, their joins and cuts, and random bytes.
inline std::vector<std::string> conversionTexts(hx::Encoding e, unsigned seed, int randomCount = 60) {
    const char* pieces[] = {"",      "a",  "Z",     "word ", "Text", " ",  "\t", "é",     "É",   "ß", "ÿ",
                            "日本",  "語", "Ａｂ",  "ｚＹ",  "ア",  "ｱ",  "\u3000", "€",  "Ωω", "ı", "İ",
                            "  x  ", "aé日 ", "\u00a0", "ÀÖØÞ", "àöøþ", "Ⅻⅻ", "\u2002", "\u200b", "\u202f", "\u205f",
                            "\u1680", "\u2028", "\u0085", "\u200c"};
    std::vector<std::string> parts;
    for (const char* p : pieces) {
        bool ok = false;
        const std::string s = hx::toSession(e, p, &ok);
        if (ok) parts.push_back(s);
    }
    // Sequences of the right shape that are still no character: over-long forms, a surrogate,
    // a code above U+10FFFF; and the session's shift bytes around a double-byte blank.
    for (const char* raw : {"\xE0\x80\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x80\x80\xA0",
                            "\xE3\x80\x80", "\x0E\x40\x40\x0F", "\x81\x40", "\xA1\xA1", "\x81\x20", "\x8E\xB1",
                            "\x0E\x61\x0F\x61\x62\x0F", "\x81\x61\x62", "\x0E\x0E\x40\x0F\x0F"}) {
        parts.push_back(raw);
    }
    std::mt19937 rng(seed);
    std::vector<std::string> out = parts;
    for (int k = 0; k < 80; ++k) {
        std::string s;
        const int count = 1 + static_cast<int>(rng() % 8);
        for (int j = 0; j < count; ++j) s += parts[rng() % parts.size()];
        out.push_back(s);
        if (!s.empty()) out.push_back(s.substr(0, rng() % s.size()));  // cut anywhere, inside characters too
    }
    // Bytes that are no text: the shift bytes, low bytes after lead bytes, stray high bytes.
    const uint8_t hazards[] = {0x0E, 0x0F, 0x40, 0x41, 0x61, 0x7A, 0x80, 0x81, 0x8E, 0x8F, 0xA1, 0xC3, 0xE3, 0xFF, 0x20};
    for (int k = 0; k < randomCount; ++k) {
        std::string s;
        const size_t length = rng() % 24;
        for (size_t j = 0; j < length; ++j) {
            s += static_cast<char>(rng() % 2 ? hazards[rng() % sizeof hazards] : rng() % 256);
        }
        out.push_back(s);
    }
    return out;
}

class ConversionFastPathTest : public LinkedModuleTest {
protected:
    ConversionFastPathTest() : LinkedModuleTest(std::nullopt, CHECK_POOL_AND_VIOLATIONS) {}
    void TearDown() override {
        qpr::setFastPathsEnabled(true);
        LinkedModuleTest::TearDown();
    }

    struct Outcome {
        hx::CallResult result;
        std::vector<std::string> messages;
    };
    Outcome run(bool fast, qpr::SlotFunction fn, qpr::ResultKind kind, const std::vector<hx::CallArg>& args,
                const hx::CallOptions& options) {
        qpr::setFastPathsEnabled(fast);
        host_.clearMessages();
        Outcome o{hx::callSlot(host_, fn, kind, args, options), {}};
        qpr::setFastPathsEnabled(true);
        for (const hx::Message& m : host_.messages()) o.messages.push_back(m.text + "#" + std::to_string(m.number));
        return o;
    }

    // The call in the current session with the fast paths on and off: everything it answers
    // must be the same.
    void expectSameAnswer(qpr::SlotFunction fn, qpr::ResultKind kind, const std::vector<hx::CallArg>& args,
                          const hx::CallOptions& options = {}) {
        const Outcome fast = run(true, fn, kind, args, options);
        const Outcome host = run(false, fn, kind, args, options);
        std::string what = hx::encodingName(session_->encoding);
        for (const hx::CallArg& a : args) what += " [" + toHex(a.bytes) + "]";
        what += " max " + std::to_string(options.maxLength);
        EXPECT_EQ(fast.result.status, host.result.status) << what;
        EXPECT_EQ(toHex(fast.result.bytes), toHex(host.result.bytes)) << what;
        EXPECT_EQ(fast.result.numberWritten, host.result.numberWritten) << what;
        if (fast.result.numberWritten && host.result.numberWritten) {
            EXPECT_EQ(fast.result.number, host.result.number) << what;
        }
        EXPECT_EQ(fast.result.argStatus, host.result.argStatus) << what;
        EXPECT_EQ(fast.messages, host.messages) << what;
        EXPECT_FALSE(fast.result.wroteOutsideResult) << what;
    }
};

}  // namespace qprtest
