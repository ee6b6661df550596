// The search, scan and count slots in the multi-byte sessions: every slot of the family on
// 16 bytes and on 1 MiB of text with about a third of its characters multi-byte, in a UTF-8 and
// in a Shift_JIS session. The excerpts and sets are absent (or the counted substring frequent), so
// a call reads its whole text; each benchmark takes the program's session it names and checks
// the module sees it before it starts.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "abi/nls.h"
#include "bench/bench_support.h"
#include "strfn/calls/slot_functions.h"

namespace {

using qprbench::DirectCall;

struct EncodingTexts {
    hx::Encoding encoding;
    const char* label;
    std::vector<std::string> pieces;  // words, blanks and multi-byte characters
    std::string excerpt;              // found nowhere
    std::string counted;              // found often
    std::string absentSet;            // no character of the text
    std::string everySet;             // every character of the text
};

const EncodingTexts& texts(int64_t which) {
    static const EncodingTexts utf8{hx::Encoding::Utf8,
                                    "utf-8",
                                    {"word ", "é", "日本", "語 ", "x", "\u3000", "ab", "€"},
                                    "日語",
                                    "日本",
                                    "#@ü",
                                    "word éx日本語\u3000ab€"};
    static const EncodingTexts sjis{hx::Encoding::ShiftJis,
                                    "shift_jis",
                                    {"word ", "\x83\x41", "\x93\xfa\x96\x7b", "\x8c\xea ", "x", "\x81\x40", "ab", "\xb1"},
                                    "\x93\xfa\x8c\xea",
                                    "\x93\xfa\x96\x7b",
                                    "#@\x83\x42",
                                    "word \x83\x41\x93\xfa\x96\x7b\x8c\xeax\x81\x40\x61\x62\xb1"};
    return which == 0 ? utf8 : sjis;
}

// n bytes of whole pieces, filled up with 'x'.
std::string textOf(const EncodingTexts& t, int64_t n) {
    std::mt19937 rng(9);
    std::string s;
    for (;;) {
        const std::string& p = t.pieces[rng() % t.pieces.size()];
        if (static_cast<int64_t>(s.size() + p.size()) > n) break;
        s += p;
    }
    s.resize(static_cast<size_t>(n), 'x');
    return s;
}

// Opens the session, labels the run and sets its byte count; the text of the run.
std::string setUp(benchmark::State& state, const EncodingTexts& t) {
    // The program's session of the encoding, checked as the module sees it (a skip stops the loop).
    if (qprbench::inSession(state, t.encoding) && !qpr::sessionIsMultiByte())
        state.SkipWithError("the session is not multi-byte");
    state.SetLabel(t.label);
    return textOf(t, state.range(0));
}

void done(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * state.range(0)); }

template <qpr::SlotFunction Fn, int Second>
void numberCall(benchmark::State& state) {
    const EncodingTexts& t = texts(state.range(1));
    const std::string s = setUp(state, t);
    const std::string rare = "#%";  // no byte of the text at all
    const std::string& other = Second == 0   ? t.excerpt
                               : Second == 1 ? t.counted
                               : Second == 2 ? t.absentSet
                               : Second == 3 ? t.everySet
                                             : rare;
    DirectCall call({s, other});
    for (auto _ : state) benchmark::DoNotOptimize(call.number(Fn));
    done(state);
}

void countFolded(benchmark::State& state) {
    const EncodingTexts& t = texts(state.range(1));
    const std::string s = setUp(state, t);
    DirectCall call({s, t.counted, "I"});
    for (auto _ : state) benchmark::DoNotOptimize(call.number(qpr::numberSlot<qpr::fn::COUNT>));
    done(state);
}

template <qpr::SlotFunction Fn>
void wordCall(benchmark::State& state) {
    const EncodingTexts& t = texts(state.range(1));
    const std::string s = setUp(state, t);
    DirectCall call({s}, {static_cast<double>(state.range(2))});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(Fn));
    done(state);
}

constexpr int EXCERPT = 0, COUNTED = 1, ABSENT_SET = 2, EVERY_SET = 3, RARE_SET = 4;
constexpr int64_t SIXTEEN = 16, MEBIBYTE = 1 << 20;

void sizesAndEncodings(benchmark::internal::Benchmark* b) {
    for (int64_t e : {0, 1}) {
        for (int64_t n : {SIXTEEN, MEBIBYTE}) b->Args({n, e});
    }
}

void wordArgs(benchmark::internal::Benchmark* b) {
    for (int64_t e : {0, 1}) {
        for (int64_t n : {SIXTEEN, MEBIBYTE}) {
            b->Args({n, e, 2});
            b->Args({n, e, -1});
        }
    }
}

using qpr::numberSlot;
namespace f = qpr::fn;

BENCHMARK_TEMPLATE(numberCall, numberSlot<f::COUNT>, COUNTED)->Name("COUNT")->Apply(sizesAndEncodings);
BENCHMARK(countFolded)->Name("COUNT_I")->Apply(sizesAndEncodings);
BENCHMARK_TEMPLATE(numberCall, numberSlot<f::find_string>, EXCERPT)->Name("find_string")->Apply(sizesAndEncodings);
BENCHMARK_TEMPLATE(numberCall, numberSlot<f::mb_find_string>, EXCERPT)->Name("mb_find_string")->Apply(sizesAndEncodings);
BENCHMARK_TEMPLATE(numberCall, numberSlot<f::cursor_find_string>, EXCERPT)
    ->Name("cursor_find_string")
    ->Apply(sizesAndEncodings);
BENCHMARK_TEMPLATE(numberCall, numberSlot<f::find_any_char>, ABSENT_SET)->Name("find_any_char")->Apply(sizesAndEncodings);
BENCHMARK_TEMPLATE(numberCall, numberSlot<f::mb_find_any_char>, ABSENT_SET)
    ->Name("mb_find_any_char")
    ->Apply(sizesAndEncodings);
BENCHMARK_TEMPLATE(numberCall, numberSlot<f::mb_find_any_char>, RARE_SET)
    ->Name("mb_find_any_char_rare")
    ->Apply(sizesAndEncodings);
BENCHMARK_TEMPLATE(numberCall, numberSlot<f::find_first_not_in>, EVERY_SET)
    ->Name("find_first_not_in")
    ->Apply(sizesAndEncodings);
BENCHMARK_TEMPLATE(numberCall, numberSlot<f::mb_find_first_not_in>, EVERY_SET)
    ->Name("mb_find_first_not_in")
    ->Apply(sizesAndEncodings);
BENCHMARK_TEMPLATE(numberCall, numberSlot<f::mb_find_first_not_in_utf8>, EVERY_SET)
    ->Name("mb_find_first_not_in_utf8")
    ->Apply(sizesAndEncodings);
BENCHMARK_TEMPLATE(wordCall, qpr::characterSlot<f::SCAN>)->Name("SCAN")->Apply(wordArgs);
BENCHMARK_TEMPLATE(wordCall, qpr::characterSlot<f::mb_scan_word>)->Name("mb_scan_word")->Apply(wordArgs);

// find_string and COUNT in a single-byte session where the excerpt's first byte is rare (it
// occurs once in 64 KiB), beside std::string_view::find over the same text.
std::string rareFirstText() {
    std::string s = qprbench::asciiText(MEBIBYTE);
    for (size_t at = 4099; at + 3 < s.size(); at += 65536) s[at] = 'Z';
    return s;
}
const std::string RARE_FIRST_EXCERPT = "Zzq";

void findStringRareFirst(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({rareFirstText(), RARE_FIRST_EXCERPT});
    for (auto _ : state) benchmark::DoNotOptimize(call.number(numberSlot<f::find_string>));
    state.SetBytesProcessed(state.iterations() * MEBIBYTE);
}

void countRareFirst(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({rareFirstText(), RARE_FIRST_EXCERPT});
    for (auto _ : state) benchmark::DoNotOptimize(call.number(numberSlot<f::COUNT>));
    state.SetBytesProcessed(state.iterations() * MEBIBYTE);
}

void stringViewFindRareFirst(benchmark::State& state) {
    const std::string s = rareFirstText();
    const std::string_view view(s);
    for (auto _ : state) benchmark::DoNotOptimize(view.find(RARE_FIRST_EXCERPT));
    state.SetBytesProcessed(state.iterations() * MEBIBYTE);
}

BENCHMARK(findStringRareFirst)->Name("find_string_rare_first_byte");
BENCHMARK(countRareFirst)->Name("COUNT_rare_first_byte");
BENCHMARK(stringViewFindRareFirst)->Name("string_view_find_rare_first_byte");

}  // namespace
