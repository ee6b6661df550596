// Reversal, trailing-blank trimming and lengths beside plain peers in the same run:
// - reverse of 1 MiB beside std::reverse_copy; mb_reverse of 1 MiB of mixed UTF-8 beside a
//   byte loop that copies each character to its mirrored place;
// - trim_trailing, length and mb_length of 1 MiB ending in 64 KiB of blanks beside a byte loop
//   from the end (trim_trailing's peer copies the text as well, as the function must);
// - strip of a 16-byte value beside COMPARE of two 16-byte values, per call.
// The figures that matter are the ratios within one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_peers.h"
#include "bench/bench_support.h"
#include "hxhost/arg_block.h"
#include "hxhost/hxhost.h"
#include "strfn/calls/slot_functions.h"

namespace {

using qprbench::DirectCall;

constexpr int64_t MIB = 1 << 20;
constexpr int64_t TRAILING_BLANKS = 64 << 10;

// Random printable ASCII without blanks.
std::string printable(int64_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(static_cast<size_t>(n), 'a');
    for (char& c : s) c = static_cast<char>('!' + rng() % 94);
    return s;
}

// UTF-8 words of one- to four-byte characters between blanks.
std::string mixedUtf8(int64_t n) {
    std::mt19937 rng(9);
    const char* pieces[] = {"word ", "é", "日本", "語 ", "x", "\u3000", "ab", "€", "😀"};
    std::string s;
    while (static_cast<int64_t>(s.size()) < n) s += pieces[rng() % 9];
    while (static_cast<int64_t>(s.size()) > n) s.pop_back();
    while (!s.empty() && (static_cast<uint8_t>(s.back()) & 0xC0) == 0x80) s.pop_back();  // whole characters
    while (!s.empty() && static_cast<uint8_t>(s.back()) >= 0xC0) s.pop_back();
    return s;
}

std::string withTrailingBlanks(std::string text) {
    text.resize(static_cast<size_t>(MIB - TRAILING_BLANKS));
    return text + std::string(static_cast<size_t>(TRAILING_BLANKS), ' ');
}

// ---- reversal ---------------------------------------------------------------------------------

void BM_Reverse(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({printable(MIB, 1)});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::reverse>));
    state.SetBytesProcessed(state.iterations() * MIB);
}

void BM_ReverseCopyPeer(benchmark::State& state) {
    const std::string s = printable(MIB, 1);
    std::vector<char> out(s.size());
    for (auto _ : state) {
        std::reverse_copy(s.begin(), s.end(), out.begin());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * MIB);
}

void BM_MbReverseUtf8(benchmark::State& state) {
    const std::string s = mixedUtf8(MIB);
    if (!qprbench::inSession(state, hx::Encoding::Utf8)) return;
    DirectCall call({s});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::mb_reverse>));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}

// Each character, by its first byte's sequence length, copied to its mirrored place.
void BM_CharacterLoopReversePeer(benchmark::State& state) {
    const std::string s = mixedUtf8(MIB);
    const auto* src = reinterpret_cast<const uint8_t*>(s.data());
    const size_t n = s.size();
    std::vector<uint8_t> out(n);
    for (auto _ : state) {
        for (size_t i = 0; i < n;) {
            const uint8_t b = src[i];
            size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            if (len > n - i) len = n - i;
            for (size_t k = 0; k < len; ++k) out[n - i - len + k] = src[i + k];
            i += len;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

// ---- trailing blanks --------------------------------------------------------------------------

int64_t trimByteLoop(const uint8_t* p, int64_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    return n;
}

void BM_TrimTrailing(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({withTrailingBlanks(printable(MIB, 2))});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::trim_trailing>));
    state.SetBytesProcessed(state.iterations() * MIB);
}

// The byte loop from the end, then the copy of the text any trim has to make.
void BM_TrimTrailingByteLoopPeer(benchmark::State& state) {
    const std::string s = withTrailingBlanks(printable(MIB, 2));
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    std::vector<uint8_t> out(s.size());
    for (auto _ : state) {
        const int64_t n = trimByteLoop(p, MIB);
        std::memcpy(out.data(), p, static_cast<size_t>(n));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * MIB);
}

void BM_Length(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({withTrailingBlanks(printable(MIB, 3))});
    for (auto _ : state) benchmark::DoNotOptimize(call.number(qpr::numberSlot<qpr::fn::length>));
    state.SetBytesProcessed(state.iterations() * MIB);
}

void BM_TrimByteLoopPeer(benchmark::State& state) {
    const std::string s = withTrailingBlanks(printable(MIB, 3));
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(trimByteLoop(p, MIB));
    }
    state.SetBytesProcessed(state.iterations() * MIB);
}

void BM_MbLengthUtf8(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Utf8)) return;
    DirectCall call({withTrailingBlanks(mixedUtf8(MIB))});
    for (auto _ : state) benchmark::DoNotOptimize(call.number(qpr::numberSlot<qpr::fn::mb_length>));
    state.SetBytesProcessed(state.iterations() * MIB);
}

// The trailing blanks found from the end, then the characters counted with AVX2.
void BM_MbLengthAvx2Peer(benchmark::State& state) {
    const std::string s = withTrailingBlanks(mixedUtf8(MIB));
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(qprbench::utf8Count(p, qprbench::trimmedLength(p, MIB)));
    }
    state.SetBytesProcessed(state.iterations() * MIB);
}

// ---- a short value per call -------------------------------------------------------------------

void BM_Strip16(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    DirectCall call({"   a short text "});
    for (auto _ : state) benchmark::DoNotOptimize(call.run(qpr::characterSlot<qpr::fn::strip>));
}

void BM_Compare16(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    hx::ArgBlockBuilder args;  // plain character values, a null session
    args.addText("   a short text ");
    args.addText("   a short text!");
    qpr::ArgBlock* block = args.block();
    for (auto _ : state) {
        double d = 0;
        qpr::fn::COMPARE(block, &d);
        benchmark::DoNotOptimize(d);
    }
}

}  // namespace

BENCHMARK(BM_Reverse);
BENCHMARK(BM_ReverseCopyPeer);
BENCHMARK(BM_MbReverseUtf8);
BENCHMARK(BM_CharacterLoopReversePeer);
BENCHMARK(BM_TrimTrailing);
BENCHMARK(BM_TrimTrailingByteLoopPeer);
BENCHMARK(BM_Length);
BENCHMARK(BM_TrimByteLoopPeer);
BENCHMARK(BM_MbLengthUtf8);
BENCHMARK(BM_MbLengthAvx2Peer);
BENCHMARK(BM_Strip16);
BENCHMARK(BM_Compare16);
