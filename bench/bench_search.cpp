// Searching and translating 1 MiB, each beside its peer in the same run:
// - find_string with an 8-byte excerpt that is absent, and one that stands near the end, beside
//   std::string_view::find;
// - find_any_char with a 5-byte list and find_first_not_in with a 40-byte list beside strcspn and
//   strspn on the same (NUL-free) bytes;
// - translate with three pairs beside a 256-entry table loop;
// - mb_find_string on mixed UTF-8 text beside memmem, mb_translate beside a table loop, and every processor
//   build of the UTF-8 translation kernel (the newer build is meant to be at least twice the
//   baseline's speed).
// The figures that matter are the ratios within one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_peers.h"
#include "bench/bench_support.h"
#include "strfn/kernels/byte_search.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/utf8_translate.h"
#include "strfn/calls/slot_functions.h"

namespace {

using qprbench::asciiText;
using qprbench::buildAt;
using qprbench::DirectCall;
using qprbench::harness;
using qprbench::LARGE;
using qprbench::mixedText;

const char ABSENT_EXCERPT[] = "zq-xj,vk";  // eight bytes of the alphabet, in no place of the text
const char FIVE_BYTE_LIST[] = "#@!%&";  // none of them in the text: the whole text is searched
// Every byte of the text and more: find_first_not_in and strspn search the whole text.
const char FORTY_BYTE_LIST[] = "abcdefghij klmnopq-rstu,vwxyz0123456789.";
static_assert(sizeof FORTY_BYTE_LIST == 41, "forty bytes");

// The ASCII text with the excerpt written 100 bytes before its end.
std::string textWithExcerptNearEnd() {
    std::string s = asciiText(LARGE);
    s.replace(static_cast<size_t>(LARGE) - 100, 8, ABSENT_EXCERPT);
    return s;
}

void setBytes(benchmark::State& state, int64_t n) { state.SetBytesProcessed(state.iterations() * n); }

// ---- find_string ------------------------------------------------------------------------------

void BM_FindStringAbsent(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({asciiText(LARGE), ABSENT_EXCERPT});
    for (auto _ : state) benchmark::DoNotOptimize(call.number(qpr::numberSlot<qpr::fn::find_string>));
    setBytes(state, LARGE);
}

void BM_StringViewFindAbsent(benchmark::State& state) {
    const std::string s = asciiText(LARGE);
    const std::string_view view(s);
    for (auto _ : state) benchmark::DoNotOptimize(view.find(ABSENT_EXCERPT));
    setBytes(state, LARGE);
}

void BM_FindStringNearEnd(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({textWithExcerptNearEnd(), ABSENT_EXCERPT});
    for (auto _ : state) benchmark::DoNotOptimize(call.number(qpr::numberSlot<qpr::fn::find_string>));
    setBytes(state, LARGE);
}

void BM_StringViewFindNearEnd(benchmark::State& state) {
    const std::string s = textWithExcerptNearEnd();
    const std::string_view view(s);
    for (auto _ : state) benchmark::DoNotOptimize(view.find(ABSENT_EXCERPT));
    setBytes(state, LARGE);
}

// ---- byte lists -------------------------------------------------------------------------------

void BM_FindAnyChar5(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({asciiText(LARGE), FIVE_BYTE_LIST});
    for (auto _ : state) benchmark::DoNotOptimize(call.number(qpr::numberSlot<qpr::fn::find_any_char>));
    setBytes(state, LARGE);
}

void BM_Strcspn5(benchmark::State& state) {
    const std::string s = asciiText(LARGE);
    for (auto _ : state) benchmark::DoNotOptimize(std::strcspn(s.c_str(), FIVE_BYTE_LIST));
    setBytes(state, LARGE);
}

void BM_FindFirstNotIn40(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({asciiText(LARGE), FORTY_BYTE_LIST});
    for (auto _ : state) benchmark::DoNotOptimize(call.number(qpr::numberSlot<qpr::fn::find_first_not_in>));
    setBytes(state, LARGE);
}

void BM_Strspn40(benchmark::State& state) {
    const std::string s = asciiText(LARGE);
    for (auto _ : state) benchmark::DoNotOptimize(std::strspn(s.c_str(), FORTY_BYTE_LIST));
    setBytes(state, LARGE);
}

// ---- translate --------------------------------------------------------------------------------

void BM_Translate3(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({asciiText(LARGE), "x", "a", "y", "b", "z", "c"});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::translate>));
    setBytes(state, LARGE);
}

// The table loop (bench/bench_peers.h), left to the compiler.
using qprbench::tableLoop;

void BM_TableLoop3(benchmark::State& state) {
    const std::string s = asciiText(LARGE);
    uint8_t table[256];
    for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b);
    table['a'] = 'x';
    table['b'] = 'y';
    table['c'] = 'z';
    std::vector<uint8_t> out(static_cast<size_t>(LARGE));
    for (auto _ : state) {
        tableLoop(table, reinterpret_cast<const uint8_t*>(s.data()), LARGE, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, LARGE);
}

// ---- mixed UTF-8 ------------------------------------------------------------------------------

const char MIXED_EXCERPT[] = "語x€";  // never in the mixed text: the whole text is searched

void BM_MbFindString(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Utf8)) return;
    DirectCall call({mixedText(LARGE), MIXED_EXCERPT});
    for (auto _ : state) benchmark::DoNotOptimize(call.number(qpr::numberSlot<qpr::fn::mb_find_string>));
    setBytes(state, LARGE);
}

// The excerpt 100 bytes before the end: the characters before it are counted.
void BM_MbFindStringNearEnd(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Utf8)) return;
    std::string text = mixedText(LARGE - 100);
    // Whole characters before the excerpt, so that it stands on a character boundary.
    text.resize(static_cast<size_t>(
        qpr::mb::utf8WholePrefix(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size()))));
    text += MIXED_EXCERPT;
    text.resize(static_cast<size_t>(LARGE), 'x');
    DirectCall call({text, MIXED_EXCERPT});
    if (call.number(qpr::numberSlot<qpr::fn::mb_find_string>) == 0) state.SkipWithError("the excerpt was not found");
    for (auto _ : state) benchmark::DoNotOptimize(call.number(qpr::numberSlot<qpr::fn::mb_find_string>));
    setBytes(state, LARGE);
}

// glibc memmem on the bytes: the same search without characters.
void BM_MemmemFind(benchmark::State& state) {
    const std::string s = mixedText(LARGE);
    for (auto _ : state) benchmark::DoNotOptimize(memmem(s.data(), s.size(), MIXED_EXCERPT, sizeof MIXED_EXCERPT - 1));
    setBytes(state, LARGE);
}

// é becomes e and € becomes E: two characters of the eight pieces the text is made of.
void BM_MbTranslate(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Utf8)) return;
    DirectCall call({mixedText(LARGE), "eE", "é€"});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::mb_translate>));
    setBytes(state, LARGE);
}

void BM_MbTranslateBuild(benchmark::State& state) {
    const auto* b = buildAt(state, qpr::mb::utf8Translate.builds);
    if (b == nullptr) return;
    const std::string s = mixedText(LARGE);
    static const uint8_t E_ACUTE[] = {0xC3, 0xA9}, EURO[] = {0xE2, 0x82, 0xAC};
    qpr::mb::Utf8TranslationMap map;
    map.clear();
    map.add(E_ACUTE, 2, reinterpret_cast<const uint8_t*>("e"), 1);
    map.add(EURO, 3, reinterpret_cast<const uint8_t*>("E"), 1);
    std::vector<uint8_t> out(static_cast<size_t>(LARGE));
    for (auto _ : state) {
        benchmark::DoNotOptimize(b->fn(map, reinterpret_cast<const uint8_t*>(s.data()), LARGE, out.data(), LARGE));
    }
    setBytes(state, LARGE);
}

// The table loop: every byte through a 256-entry table that changes the text's letters, the least
// any translation does.
void BM_ByteLoopTranslate(benchmark::State& state) {
    const std::string s = mixedText(LARGE);
    uint8_t table[256];
    for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b);
    table['o'] = 'e';
    table['x'] = 'E';
    std::vector<uint8_t> out(static_cast<size_t>(LARGE));
    for (auto _ : state) {
        tableLoop(table, reinterpret_cast<const uint8_t*>(s.data()), LARGE, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, LARGE);
}

}  // namespace

BENCHMARK(BM_FindStringAbsent);
BENCHMARK(BM_StringViewFindAbsent);
BENCHMARK(BM_FindStringNearEnd);
BENCHMARK(BM_StringViewFindNearEnd);
BENCHMARK(BM_FindAnyChar5);
BENCHMARK(BM_Strcspn5);
BENCHMARK(BM_FindFirstNotIn40);
BENCHMARK(BM_Strspn40);
BENCHMARK(BM_Translate3);
BENCHMARK(BM_TableLoop3);
BENCHMARK(BM_MbFindString);
BENCHMARK(BM_MbFindStringNearEnd);
BENCHMARK(BM_MemmemFind);
BENCHMARK(BM_MbTranslate);
BENCHMARK(BM_MbTranslateBuild)->DenseRange(0, 1);
BENCHMARK(BM_ByteLoopTranslate);
