// SCAN and COUNT beside plain std::string_view code in the same run: the third word of a 64-byte
// value and the last word of a 1 MiB value (default delimiters) against a word splitter, and the
// occurrences of a 4-byte substring in 1 MiB against a loop of std::string_view::find, for COUNT
// through its slot and for each build of its kernel. The figures that matter are the ratios.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "hxhost/hxhost.h"
#include "abi/session_state.h"
#include "strfn/kernels/count_core.h"
#include "strfn/calls/slot_functions.h"

namespace {

using qprbench::asciiText;
using qprbench::DirectCall;
using qprbench::harness;

constexpr int64_t SMALL = 64;
constexpr int64_t LARGE = 1 << 20;
constexpr std::string_view DELIMITERS = qpr::DEFAULT_DELIMITERS;

// ---- SCAN ---------------------------------------------------------------------------------------

// The n-th word from the left, by find_first_not_of / find_first_of, copied out as SCAN copies it.
size_t nthWordFromLeft(std::string_view s, int n, char* out) {
    size_t at = 0;
    for (int k = 1;; ++k) {
        const size_t start = s.find_first_not_of(DELIMITERS, at);
        if (start == std::string_view::npos) return 0;
        size_t end = s.find_first_of(DELIMITERS, start);
        if (end == std::string_view::npos) end = s.size();
        if (k == n) {
            s.copy(out, end - start, start);
            return end - start;
        }
        at = end;
    }
}

// The last word by walking all words from the left.
size_t lastWordFromLeft(std::string_view s, char* out) {
    size_t at = 0, lastStart = 0, lastEnd = 0;
    for (;;) {
        const size_t start = s.find_first_not_of(DELIMITERS, at);
        if (start == std::string_view::npos) break;
        size_t end = s.find_first_of(DELIMITERS, start);
        if (end == std::string_view::npos) end = s.size();
        lastStart = start;
        lastEnd = end;
        at = end;
    }
    s.copy(out, lastEnd - lastStart, lastStart);
    return lastEnd - lastStart;
}

// The last word by find_last_not_of / find_last_of: the mirror image, which reads only the end.
size_t lastWordFromRight(std::string_view s, char* out) {
    const size_t last = s.find_last_not_of(DELIMITERS);
    if (last == std::string_view::npos) return 0;
    const size_t before = s.find_last_of(DELIMITERS, last);
    const size_t start = before == std::string_view::npos ? 0 : before + 1;
    s.copy(out, last + 1 - start, start);
    return last + 1 - start;
}

void BM_ScanThirdWord64(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({asciiText(SMALL)}, {3});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::SCAN>));
}

void BM_SplitterThirdWord64(benchmark::State& state) {
    const std::string s = asciiText(SMALL);
    char out[SMALL];
    for (auto _ : state) benchmark::DoNotOptimize(nthWordFromLeft(s, 3, out));
}

void BM_ScanLastWord1M(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({asciiText(LARGE)}, {-1});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::SCAN>));
}

// The same call in a UTF-8 session: the hand-off test reads the whole value first.
void BM_ScanLastWord1MUtf8Session(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Utf8)) return;
    DirectCall call({asciiText(LARGE)}, {-1});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::SCAN>));
}

void BM_SplitterLastWord1MFromLeft(benchmark::State& state) {
    const std::string s = asciiText(LARGE);
    std::vector<char> out(s.size());
    for (auto _ : state) benchmark::DoNotOptimize(lastWordFromLeft(s, out.data()));
}

void BM_SplitterLastWord1MFromRight(benchmark::State& state) {
    const std::string s = asciiText(LARGE);
    std::vector<char> out(s.size());
    for (auto _ : state) benchmark::DoNotOptimize(lastWordFromRight(s, out.data()));
}

BENCHMARK(BM_ScanThirdWord64);
BENCHMARK(BM_SplitterThirdWord64);
BENCHMARK(BM_ScanLastWord1M);
BENCHMARK(BM_ScanLastWord1MUtf8Session);
BENCHMARK(BM_SplitterLastWord1MFromLeft);
BENCHMARK(BM_SplitterLastWord1MFromRight);

// ---- COUNT --------------------------------------------------------------------------------------

// A 4-byte substring that occurs in the text now and then.
std::string countText() {
    std::string s = asciiText(LARGE);
    for (size_t at = 777; at + 4 < s.size(); at += 4099) s.replace(at, 4, "qrst");
    return s;
}

int64_t findLoop(std::string_view s, std::string_view needle) {
    int64_t n = 0;
    for (size_t p = s.find(needle); p != std::string_view::npos; p = s.find(needle, p + needle.size())) ++n;
    return n;
}

void BM_CountSlot1M(benchmark::State& state) {
    if (!qprbench::inSession(state, state.range(0) ? hx::Encoding::Utf8 : hx::Encoding::Latin1)) return;
    state.SetLabel(state.range(0) ? "utf-8 session" : "latin1 session");
    DirectCall call({countText(), "qrst"});
    for (auto _ : state) benchmark::DoNotOptimize(call.number(qpr::numberSlot<qpr::fn::COUNT>));
    state.SetBytesProcessed(state.iterations() * LARGE);
}

void BM_CountBuild1M(benchmark::State& state) {
    const auto* b = qprbench::buildAt(state, qpr::count::countOccurrences.builds);
    if (b == nullptr) return;
    const std::string s = countText();
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    for (auto _ : state) benchmark::DoNotOptimize(b->fn(p, LARGE, reinterpret_cast<const uint8_t*>("qrst"), 4));
    state.SetBytesProcessed(state.iterations() * LARGE);
}

void BM_FindLoop1M(benchmark::State& state) {
    const std::string s = countText();
    for (auto _ : state) benchmark::DoNotOptimize(findLoop(s, "qrst"));
    state.SetBytesProcessed(state.iterations() * LARGE);
}

BENCHMARK(BM_CountSlot1M)->Arg(0)->Arg(1);
BENCHMARK(BM_CountBuild1M)->DenseRange(0, 1);
BENCHMARK(BM_FindLoop1M);

}  // namespace
