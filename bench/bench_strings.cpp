// COMPRESS (one and two arguments) and KCOMPRESS on 64-byte and 1 MiB values beside branch-free
// removal loops (KCOMPRESS: the blank-aware one), every processor build of the byte-removal
// kernel and of the UTF-8 character count beside an AVX2 count, and KCOMPRESS with modifiers over 1 MiB of EUC-JP
// with a long and a one-character list. The figures that matter are the ratios within one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_peers.h"
#include "bench/bench_support.h"
#include "abi/cpu.h"
#include "strfn/kernels/compress_core.h"
#include "strfn/kernels/utf8.h"
#include "strfn/calls/slot_functions.h"

namespace {

using qprbench::asciiText;
using qprbench::DirectCall;
using qprbench::LARGE;
using qprbench::mixedText;
using qprbench::SMALL;
using qprbench::linkedHost;

void BM_Compress1(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({asciiText(state.range(0))});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::COMPRESS>));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The branch-free blank removal a reader would write (every byte stored, the output moving on
// past the kept ones), left to the compiler.
void BM_RemoveBlanksBaseline(benchmark::State& state) {
    const std::string src = asciiText(state.range(0));
    std::vector<uint8_t> out(src.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(qprbench::removeBlanks(reinterpret_cast<const uint8_t*>(src.data()), state.range(0), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Compress2(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({asciiText(state.range(0)), "-, "});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::COMPRESS>));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same with the list's bytes marked in a 256-entry table.
void BM_RemoveListBaseline(benchmark::State& state) {
    const std::string src = asciiText(state.range(0));
    uint8_t marked[256] = {};
    for (unsigned char c : std::string("-, ")) marked[c] = 1;
    std::vector<uint8_t> out(src.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            qprbench::removeMarked(reinterpret_cast<const uint8_t*>(src.data()), state.range(0), marked, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_KcompressAscii(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Utf8)) return;
    DirectCall call({asciiText(state.range(0))});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::KCOMPRESS>));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_KcompressMixed(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Utf8)) return;
    DirectCall call({mixedText(state.range(0))});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::KCOMPRESS>));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// KCOMPRESS's peer: the blank-aware byte loop (U+0020, U+00A0 and U+3000 removed), on the
// ASCII (0) and the mixed (1) text.
void BM_KcompressBlankAwarePeer(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::string src = state.range(1) ? mixedText(n) : asciiText(n);
    std::vector<uint8_t> out(src.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(qprbench::removeUtf8Blanks(reinterpret_cast<const uint8_t*>(src.data()), n, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n);
    state.SetLabel(state.range(1) ? "mixed UTF-8" : "ASCII");
}

void BM_KcompressModifiers(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Utf8)) return;
    DirectCall call({mixedText(state.range(0)), "", "s"});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::KCOMPRESS>));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

using qprbench::buildAt;

void BM_Utf8CountBuild(benchmark::State& state) {
    const auto* b = buildAt(state, qpr::mb::utf8CharCount.builds);
    if (b == nullptr) return;
    const std::string s = mixedText(LARGE);
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    for (auto _ : state) benchmark::DoNotOptimize(b->fn(p, LARGE));
    state.SetBytesProcessed(state.iterations() * LARGE);
}

void BM_CompressRemoveBuild(benchmark::State& state) {
    const auto* b = buildAt(state, qpr::compress::removeByteValues.builds);
    if (b == nullptr) return;
    const std::string s = asciiText(LARGE);
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    std::vector<uint8_t> out(static_cast<size_t>(LARGE));
    for (auto _ : state) benchmark::DoNotOptimize(b->fn(p, LARGE, ' ', ' ', out.data(), LARGE));
    state.SetBytesProcessed(state.iterations() * LARGE);
}

// EUC-JP text: kana and kanji with ASCII words and blanks between them.
std::string eucJpText(int64_t n) {
    std::mt19937 rng(17);
    const char* pieces[] = {"\xA4\xA2", "\xA4\xA4", "\xC6\xFC", "\xCB\xDC", "abc ", "\xB8\xEC", "x", " "};
    std::string s;
    while (static_cast<int64_t>(s.size()) < n) s += pieces[rng() % 8];
    s.resize(static_cast<size_t>(n) - static_cast<size_t>(n) % 2);
    return s;
}

// A list of `characters` distinct two-byte EUC-JP characters (row 0xB0 onwards).
std::string eucJpList(int64_t characters) {
    std::string s;
    for (int64_t i = 0; i < characters; ++i) {
        s += static_cast<char>(0xB0 + i / 94);
        s += static_cast<char>(0xA1 + i % 94);
    }
    return s;
}

// KCOMPRESS with modifiers (k: keep the list's characters) over 1 MiB of EUC-JP: the time must
// grow with source + list, so a 2,000-character list stays close to a one-character one.
void BM_KcompressListEucJp(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::EucJp)) return;
    DirectCall call({eucJpText(LARGE), eucJpList(state.range(0)), "k"});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::KCOMPRESS>));
    state.SetBytesProcessed(state.iterations() * LARGE);
    state.SetLabel(std::to_string(state.range(0)) + "-character list");
}

// The UTF-8 character count written with AVX2 (bench/bench_peers.h): 32 bytes a step.
void BM_Utf8CountAvx2Peer(benchmark::State& state) {
    const std::string s = mixedText(LARGE);
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    for (auto _ : state) benchmark::DoNotOptimize(qprbench::utf8Count(p, LARGE));
    state.SetBytesProcessed(state.iterations() * LARGE);
}

}  // namespace

BENCHMARK(BM_Compress1)->Arg(SMALL)->Arg(LARGE);
BENCHMARK(BM_RemoveBlanksBaseline)->Arg(SMALL)->Arg(LARGE);
BENCHMARK(BM_Compress2)->Arg(SMALL)->Arg(LARGE);
BENCHMARK(BM_RemoveListBaseline)->Arg(SMALL)->Arg(LARGE);
BENCHMARK(BM_KcompressAscii)->Arg(SMALL)->Arg(LARGE);
BENCHMARK(BM_KcompressMixed)->Arg(SMALL)->Arg(LARGE);
BENCHMARK(BM_KcompressBlankAwarePeer)->Args({SMALL, 0})->Args({LARGE, 0})->Args({SMALL, 1})->Args({LARGE, 1});
BENCHMARK(BM_KcompressModifiers)->Arg(SMALL)->Arg(LARGE);
BENCHMARK(BM_Utf8CountAvx2Peer);
BENCHMARK(BM_Utf8CountBuild)->DenseRange(0, 1);
BENCHMARK(BM_CompressRemoveBuild)->DenseRange(0, 1);
BENCHMARK(BM_KcompressListEucJp)->Arg(1)->Arg(2000)->Unit(benchmark::kMillisecond);
