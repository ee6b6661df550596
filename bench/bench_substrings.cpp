// Substrings and concatenation beside their peers, in one run: CAT and KSTRCAT of ten 8-byte
// pieces beside std::string appends into a reserved string; KSUBSTR of 100 characters from the
// middle of 1 MiB of mixed UTF-8 beside a loop that walks the characters byte by byte; and
// substring of 16 bytes beside COMPARE of 16 bytes, per call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "hxhost/hxhost.h"
#include "strfn/mb/utf8.h"
#include "strfn/slot_functions.h"

namespace {

using qprbench::DirectCall;
using qprbench::harness;
using qprbench::mixedText;

constexpr int64_t MIB = 1 << 20;
constexpr int64_t PART_CHARACTERS = 100;

std::vector<std::string> tenPieces(bool mixed) {
    std::vector<std::string> pieces;
    for (int i = 0; i < 10; ++i) {
        std::string p = mixed ? "ab\xC3\xA9" "c\xE2\x82\xAC" : "abcdefgh";
        p[0] = static_cast<char>('a' + i);
        pieces.push_back(p);
    }
    return pieces;
}

void BM_Cat10x8(benchmark::State& state) {
    harness().host.openSession(hx::Encoding::Latin1);
    DirectCall call(tenPieces(false));
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::fn::CAT));
}

void BM_Kstrcat10x8(benchmark::State& state) {
    harness().host.openSession(hx::Encoding::Utf8);
    DirectCall call(tenPieces(state.range(0) != 0));
    state.SetLabel(state.range(0) ? "mixed UTF-8" : "ASCII");
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::fn::KSTRCAT));
}

void BM_StringAppend10x8(benchmark::State& state) {
    const std::vector<std::string> pieces = tenPieces(false);
    std::string out;
    out.reserve(128);
    for (auto _ : state) {
        out.clear();
        for (const std::string& p : pieces) out.append(p);
        benchmark::DoNotOptimize(out.data());
    }
}

// The middle character of the text and the byte offset where it starts.
int64_t middleCharacter(const std::string& s) {
    return qpr::mb::utf8CharCount(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int64_t>(s.size())) / 2;
}

void BM_KsubstrMiddleOfMiB(benchmark::State& state) {
    harness().host.openSession(hx::Encoding::Utf8);
    const std::string text = mixedText(MIB);
    DirectCall call({text}, {static_cast<double>(middleCharacter(text)), static_cast<double>(PART_CHARACTERS)});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::fn::KSUBSTR));
}

// The peer: find the part by walking the characters byte by byte (a character is its first byte
// and the continuation bytes after it), then copy it.
__attribute__((noinline, optimize("no-tree-vectorize"))) int64_t walkBytes(const uint8_t* d, int64_t n, int64_t start,
                                                                          int64_t count, uint8_t* out) {
    int64_t i = 0;
    for (int64_t c = 0; c < start && i < n; ++c) {
        ++i;
        while (i < n && (d[i] & 0xC0) == 0x80) ++i;
    }
    int64_t j = i;
    for (int64_t c = 0; c < count && j < n; ++c) {
        ++j;
        while (j < n && (d[j] & 0xC0) == 0x80) ++j;
    }
    std::memcpy(out, d + i, static_cast<size_t>(j - i));
    return j - i;
}

void BM_WalkBytesMiddleOfMiB(benchmark::State& state) {
    const std::string text = mixedText(MIB);
    const int64_t start = middleCharacter(text) - 1;
    std::vector<uint8_t> out(1024);
    const auto* d = reinterpret_cast<const uint8_t*>(text.data());
    for (auto _ : state) benchmark::DoNotOptimize(walkBytes(d, MIB, start, PART_CHARACTERS, out.data()));
}

void BM_Substring16(benchmark::State& state) {
    harness().host.openSession(hx::Encoding::Latin1);
    DirectCall call({"the quick brown fox jumps over the lazy dog, twice"}, {5, 16});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::fn::substring));
}

void BM_Compare16(benchmark::State& state) {
    harness().host.openSession(hx::Encoding::Latin1);
    DirectCall call({"the quick brown ", "the quick brown!"});
    for (auto _ : state) benchmark::DoNotOptimize(call.runNumber(qpr::fn::COMPARE));
}

}  // namespace

BENCHMARK(BM_StringAppend10x8);
BENCHMARK(BM_Cat10x8);
BENCHMARK(BM_Kstrcat10x8)->Arg(0)->Arg(1);
BENCHMARK(BM_WalkBytesMiddleOfMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KsubstrMiddleOfMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compare16);
BENCHMARK(BM_Substring16);
