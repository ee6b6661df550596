// The fast paths of the case functions and the translations against their host paths, in every
// session kind, over the texts of conversion_fast_paths.h, with roomy, short and fixed results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strfn/calls/slot_functions.h"
#include "tests/unit/conversion_fast_paths.h"

namespace {

using hx::CallArg;
using qprtest::ConversionFastPathTest;

constexpr qpr::SlotFunction UPPER = qpr::characterSlot<qpr::fn::upper_case>;
constexpr qpr::SlotFunction LOWER = qpr::characterSlot<qpr::fn::lower_case>;
constexpr qpr::SlotFunction TRANSLATE = qpr::characterSlot<qpr::fn::translate>;
constexpr qpr::SlotFunction MB_TRANSLATE = qpr::characterSlot<qpr::fn::mb_translate>;
constexpr qpr::SlotFunction COMPRESS = qpr::characterSlot<qpr::fn::COMPRESS>;
constexpr qpr::SlotFunction KCOMPRESS = qpr::characterSlot<qpr::fn::KCOMPRESS>;
constexpr qpr::SlotFunction KCOMPARE = qpr::numberSlot<qpr::fn::KCOMPARE>;

// Roomy, one short growable and one short fixed result per text.
std::vector<hx::CallOptions> roomsFor(const std::string& text) {
    hx::CallOptions roomy, shortGrowable, shortFixed;
    shortGrowable.maxLength = static_cast<int64_t>(text.size() / 2);
    shortFixed.maxLength = static_cast<int64_t>(text.size() > 0 ? text.size() - 1 : 0);
    shortFixed.fixed = true;
    return {roomy, shortGrowable, shortFixed};
}

TEST_F(ConversionFastPathTest, CaseFunctionsGiveTheHostPathsAnswer) {
    for (hx::Encoding e : qprtest::conversionEncodings()) {
        openEncoding(e);
        for (const std::string& text : qprtest::conversionTexts(e, 5)) {
            for (const hx::CallOptions& o : roomsFor(text)) {
                expectSameAnswer(UPPER, qpr::ResultKind::Character, {CallArg::text(text)}, o);
                expectSameAnswer(LOWER, qpr::ResultKind::Character, {CallArg::text(text)}, o);
            }
        }
    }
}

TEST_F(ConversionFastPathTest, TranslationsGiveTheHostPathsAnswer) {
    for (hx::Encoding e : qprtest::conversionEncodings()) {
        openEncoding(e);
        const std::vector<std::string> texts = qprtest::conversionTexts(e, 8, 30);
        for (size_t k = 0; k < texts.size(); ++k) {
            const std::string& text = texts[k];
            const std::string& to = texts[(k * 7 + 3) % texts.size()];
            const std::string& from = texts[(k * 13 + 5) % texts.size()];
            for (const hx::CallOptions& o : roomsFor(text)) {
                for (qpr::SlotFunction f : {TRANSLATE, MB_TRANSLATE}) {
                    expectSameAnswer(f, qpr::ResultKind::Character, {CallArg::text(text), CallArg::text(to), CallArg::text(from)}, o);
                    expectSameAnswer(f, qpr::ResultKind::Character,
                                     {CallArg::text(text), CallArg::text("xy"), CallArg::text("ab"), CallArg::text(to),
                                      CallArg::text(from)},
                                     o);
                }
            }
        }
    }
}

// The blank and list forms; the lists are texts of the same table, so they hold whole and broken
// characters, ASCII and not, and NUL now and then.
TEST_F(ConversionFastPathTest, CompressionsGiveTheHostPathsAnswer) {
    for (hx::Encoding e : qprtest::conversionEncodings()) {
        openEncoding(e);
        const std::vector<std::string> texts = qprtest::conversionTexts(e, 9);
        for (size_t k = 0; k < texts.size(); ++k) {
            const std::string& text = texts[k];
            std::string list = texts[(k * 11 + 7) % texts.size()];
            if (k % 9 == 0) list += std::string(1, '\0');
            for (const hx::CallOptions& o : roomsFor(text)) {
                for (qpr::SlotFunction f : {COMPRESS, KCOMPRESS}) {
                    expectSameAnswer(f, qpr::ResultKind::Character, {CallArg::text(text)}, o);
                    expectSameAnswer(f, qpr::ResultKind::Character, {CallArg::text(text), CallArg::text(list)}, o);
                    expectSameAnswer(f, qpr::ResultKind::Character, {CallArg::text(text), CallArg::text(text)}, o);
                }
                // Through the modifier routine, in both unit forms of the service.
                for (int units : {8, 16}) {
                    host_.setUnicodeUnits(units);
                    // Letters of both cases, blanks, letters the function refuses (a warning
                    // each), a character outside ASCII and a shift byte among the modifiers.
                    for (const char* modifiers : {"k", "t", "kt", "", "q", "s", "ki", " K T ", "kz9", "é", "k\x0e",
                                                  "ÿk"}) {
                        expectSameAnswer(KCOMPRESS, qpr::ResultKind::Character,
                                         {CallArg::text(text), CallArg::text(list), CallArg::text(modifiers)}, o);
                    }
                }
                host_.setUnicodeUnits(8);
                // Arguments not flagged as multi-byte text, with modifiers that count for nothing:
                // the byte path, which fills a short result to its last byte.
                hx::CallOptions unflagged = o;
                unflagged.multiByteFlag = false;
                for (const char* modifiers : {"q", "\x02", "k"}) {
                    expectSameAnswer(KCOMPRESS, qpr::ResultKind::Character,
                                     {CallArg::text(text), CallArg::text(list), CallArg::text(modifiers)}, unflagged);
                }
            }
        }
    }
}

// Pairs that differ anywhere: inside a character, at its first byte, only in trailing blanks,
// one the prefix of the other, and texts against random bytes.
TEST_F(ConversionFastPathTest, KcompareGivesTheHostPathsAnswer) {
    for (hx::Encoding e : qprtest::conversionEncodings()) {
        openEncoding(e);
        const std::vector<std::string> texts = qprtest::conversionTexts(e, 12);
        for (size_t k = 0; k < texts.size(); ++k) {
            const std::string& a = texts[k];
            std::vector<std::string> others = {texts[(k * 5 + 1) % texts.size()], a + "  ", a + " x", a + "\x80"};
            if (!a.empty()) {
                const size_t at = k % a.size();
                std::string changed = a;
                changed[at] = static_cast<char>(changed[at] + 1);
                others.push_back(changed);
                others.push_back(a.substr(0, at));
                others.push_back(a.substr(0, at) + "\xE3\x80\x80" + a.substr(at));
            }
            for (const std::string& b : others) {
                expectSameAnswer(KCOMPARE, qpr::ResultKind::Number, {CallArg::text(a), CallArg::text(b)});
                expectSameAnswer(KCOMPARE, qpr::ResultKind::Number, {CallArg::text(b), CallArg::text(a)});
                // With modifiers: case folded, padded or cut to the shorter, leading blanks off.
                for (const char* modifiers : {"i", ":", "L", "T", "", "x", "lN", "n l", "iz", "é"}) {
                    expectSameAnswer(KCOMPARE, qpr::ResultKind::Number,
                                     {CallArg::text(a), CallArg::text(b), CallArg::text(modifiers)});
                }
            }
        }
    }
}

// A list of many consecutive characters, which once piled up in one cluster of the set.
TEST_F(ConversionFastPathTest, CompressionWithALongListGivesTheHostPathsAnswer) {
    openEncoding(hx::Encoding::Utf8);
    std::string list, text;
    for (uint32_t code = 0x4E00; code < 0x4E00 + 3000; ++code) hx::appendUtf8(code, &list);
    for (uint32_t code = 0x4DF0; code < 0x4E00 + 3010; code += 7) {
        hx::appendUtf8(code, &text);
        text += "a ";
    }
    hx::CallOptions roomy;
    roomy.maxLength = 1 << 16;
    expectSameAnswer(KCOMPRESS, qpr::ResultKind::Character, {CallArg::text(text), CallArg::text(list)}, roomy);
    expectSameAnswer(KCOMPRESS, qpr::ResultKind::Character, {CallArg::text(text), CallArg::text(list + "a")}, roomy);
}

}  // namespace
