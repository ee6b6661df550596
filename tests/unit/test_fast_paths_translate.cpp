// The fast paths of the case functions and the translations against their host paths, in every
// session kind, over the texts of fast_path_pairs.h, with roomy, short and fixed results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strfn/calls/slot_functions.h"
#include "tests/unit/fast_path_pairs.h"

namespace {

using hx::CallArg;
using qprtest::FastPathTest;

constexpr qpr::SlotFunction UPPER = qpr::characterSlot<qpr::fn::upper_case>;
constexpr qpr::SlotFunction LOWER = qpr::characterSlot<qpr::fn::lower_case>;
constexpr qpr::SlotFunction TRANSLATE = qpr::characterSlot<qpr::fn::translate>;
constexpr qpr::SlotFunction MB_TRANSLATE = qpr::characterSlot<qpr::fn::mb_translate>;

// Roomy, one short growable and one short fixed result per text.
std::vector<hx::CallOptions> roomsFor(const std::string& text) {
    hx::CallOptions roomy, shortGrowable, shortFixed;
    shortGrowable.maxLength = static_cast<int64_t>(text.size() / 2);
    shortFixed.maxLength = static_cast<int64_t>(text.size() > 0 ? text.size() - 1 : 0);
    shortFixed.fixed = true;
    return {roomy, shortGrowable, shortFixed};
}

TEST_F(FastPathTest, CaseFunctionsGiveTheHostPathsAnswer) {
    for (hx::Encoding e : qprtest::fastPathEncodings()) {
        openEncoding(e);
        for (const std::string& text : qprtest::fastPathTexts(e, 5)) {
            for (const hx::CallOptions& o : roomsFor(text)) {
                expectSameAnswer(UPPER, qpr::ResultKind::Character, {CallArg::text(text)}, o);
                expectSameAnswer(LOWER, qpr::ResultKind::Character, {CallArg::text(text)}, o);
            }
        }
    }
}

TEST_F(FastPathTest, TranslationsGiveTheHostPathsAnswer) {
    for (hx::Encoding e : qprtest::fastPathEncodings()) {
        openEncoding(e);
        const std::vector<std::string> texts = qprtest::fastPathTexts(e, 8, 30);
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

}  // namespace
