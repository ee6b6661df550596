// Substrings and concatenation beside their peers, timed in alternate batches of the same run
// (bench_ratio.h; the `ratio` counter is ours / peer): CAT and KSTRCAT of ten 8-byte pieces beside
// std::string appends into a reserved string; KSUBSTR of 100 characters from the middle of 1 MiB
// of mixed UTF-8 beside an AVX2 character count and walk; and substring of 16 bytes
// beside COMPARE of 16 bytes, per call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/bench_peers.h"
#include "bench/bench_support.h"
#include "hxhost/hxhost.h"
#include "strfn/kernels/utf8.h"
#include "strfn/calls/slot_functions.h"

namespace {

using qprbench::DirectCall;
using qprbench::linkedHost;
using qprbench::mixedText;

constexpr int64_t MIB = 1 << 20;
constexpr int64_t PART_CHARACTERS = 100;
constexpr int LARGE_BATCH = 8;  // calls per timed batch over 1 MiB

// A slot function and the call it is timed with.
struct SlotCall {
    SlotCall(qpr::SlotFunction f, std::vector<std::string> texts, std::vector<double> numbers = {})
        : fn(f), call(std::move(texts), std::move(numbers)) {}
    qpr::SlotFunction fn;
    DirectCall call;
};
int64_t runCharacterSlot(void* state) {
    auto* s = static_cast<SlotCall*>(state);
    return s->call.run(s->fn);
}
int64_t runNumericSlot(void* state) {
    auto* s = static_cast<SlotCall*>(state);
    return static_cast<int64_t>(s->call.number(s->fn));
}

// ---- ten 8-byte pieces ------------------------------------------------------------------------

std::vector<std::string> tenPieces(bool mixed) {
    std::vector<std::string> pieces;
    for (int i = 0; i < 10; ++i) {
        std::string p = mixed ? "ab\xC3\xA9" "c\xE2\x82\xAC" : "abcdefgh";
        p[0] = static_cast<char>('a' + i);
        pieces.push_back(p);
    }
    return pieces;
}

struct Appends {
    std::vector<std::string> pieces;
    std::string out;
};
int64_t appendPieces(void* state) {
    auto* s = static_cast<Appends*>(state);
    s->out.clear();
    for (const std::string& p : s->pieces) s->out.append(p);
    return static_cast<int64_t>(s->out.size());
}

void timeConcatenation(benchmark::State& state, hx::Encoding e, qpr::SlotFunction fn, bool mixed) {
    if (!qprbench::inSession(state, e)) return;
    SlotCall ours(fn, tenPieces(mixed));
    Appends peer{tenPieces(mixed), {}};
    peer.out.reserve(128);
    qprbench::timeAgainst<int64_t>(state, &runCharacterSlot, &ours, &appendPieces, &peer);
}

void BM_Cat10x8(benchmark::State& state) { timeConcatenation(state, hx::Encoding::Latin1, qpr::characterSlot<qpr::fn::CAT>, false); }

void BM_Kstrcat10x8(benchmark::State& state) {
    const bool mixed = state.range(0) != 0;
    state.SetLabel(mixed ? "mixed UTF-8" : "ASCII");
    timeConcatenation(state, hx::Encoding::Utf8, qpr::characterSlot<qpr::fn::KSTRCAT>, mixed);
}

// ---- 100 characters from the middle of 1 MiB ---------------------------------------------------

struct ByteWalk {
    std::string text;
    int64_t start;
    std::vector<uint8_t> out;
};

// The peer: the part found by the AVX2 character count and walk (bench/bench_peers.h), then
// copied.
int64_t walkBytes(void* state) {
    auto* s = static_cast<ByteWalk*>(state);
    const auto* d = reinterpret_cast<const uint8_t*>(s->text.data());
    const int64_t n = static_cast<int64_t>(s->text.size());
    const int64_t i = qprbench::utf8Skip(d, n, s->start);
    const int64_t j = i + qprbench::utf8Skip(d + i, n - i, PART_CHARACTERS);
    std::memcpy(s->out.data(), d + i, static_cast<size_t>(j - i));
    return j - i;
}

void BM_KsubstrMiddleOfMiB(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Utf8)) return;
    const std::string text = mixedText(MIB);
    const int64_t middle =
        qpr::mb::utf8CharCount(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size())) / 2;
    SlotCall ours(qpr::characterSlot<qpr::fn::KSUBSTR>, {text}, {static_cast<double>(middle), static_cast<double>(PART_CHARACTERS)});
    ByteWalk peer{text, middle - 1, std::vector<uint8_t>(1024)};
    qprbench::timeAgainst<int64_t>(state, &runCharacterSlot, &ours, &walkBytes, &peer, LARGE_BATCH);
}

// ---- substring of 16 bytes beside COMPARE --------------------------------------------------------

void BM_Substring16BesideCompare(benchmark::State& state) {
    if (!qprbench::inSession(state, hx::Encoding::Latin1)) return;
    SlotCall ours(qpr::characterSlot<qpr::fn::substring>, {"the quick brown fox jumps over the lazy dog, twice"}, {5, 16});
    SlotCall peer(qpr::numberSlot<qpr::fn::COMPARE>, {"the quick brown ", "the quick brown!"});
    qprbench::timeAgainst<int64_t>(state, &runCharacterSlot, &ours, &runNumericSlot, &peer);
}

}  // namespace

BENCHMARK(BM_Cat10x8);
BENCHMARK(BM_Kstrcat10x8)->Arg(0)->Arg(1);
BENCHMARK(BM_KsubstrMiddleOfMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Substring16BesideCompare);
