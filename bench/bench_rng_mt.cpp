// The Mersenne Twister methods per draw, called through the method record as the host calls them,
// beside the standard library's engines drawing the same count in the same run, both inlined and
// through a function pointer; and the block regeneration in its two builds.
//
// The *_Ratio benchmarks time ours and the peer alternately inside one benchmark and report
//   ratio = our time per draw / the peer's time per draw  (≤ 1.0: we are at least as fast)
// and for the block regeneration
//   speedup = baseline time / AVX2 time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bench/bench_host.h"
#include "bench/bench_ratio.h"
#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "rng/method.h"
#include "rng/method_inits.h"
#include "rng/mt/mt_block.h"

namespace {

using qpr::rng::RngMethod;

constexpr int kDraws = qprbench::kBatch;  // draws per timed batch: several whole blocks

// The program's host with the module started (bench/bench_host.h), so init functions and seeds run
// as they do in a session; a host of this file's own would take the module's host handle from
// every other benchmark.
void environment() {
    qprbench::useSession(hx::Encoding::Latin1);
    if (!qprbench::sessionIs(hx::Encoding::Latin1)) std::abort();
}

struct Method {
    RngMethod record;
    alignas(64) uint8_t state[2512];
    explicit Method(qpr::rng::InitFn init) {
        environment();
        std::memset(state, 0, sizeof state);
        init(&record, 0);
        reinterpret_cast<qpr::rng::Seed32Fn>(record.slots[qpr::rng::SLOT_SEED32])(state, 5489);
    }
    template <typename Fn>
    Fn slot(int n) const {
        return qprbench::opaque(reinterpret_cast<Fn>(record.slots[n]));
    }
    // The object's generator: uniformNative where the method has one, else uniform.
    qpr::rng::UniformFn generator() const {
        return slot<qpr::rng::UniformFn>(record.slots[qpr::rng::SLOT_UNIFORM_NATIVE] ? qpr::rng::SLOT_UNIFORM_NATIVE
                                                                                      : qpr::rng::SLOT_UNIFORM);
    }
};

// The standard engines called as the host calls ours: through a pointer to a function that is
// not inlined.
std::mt19937 g_std32(5489);
std::mt19937_64 g_std64(5489);
__attribute__((noinline)) uint32_t std32Next(void*) { return static_cast<uint32_t>(g_std32()); }
__attribute__((noinline)) uint64_t std64Next(void*) { return g_std64(); }
__attribute__((noinline)) double std32Uniform(void*) { return static_cast<double>(g_std32()) * 0x1p-32; }
__attribute__((noinline)) double std64Uniform(void*) {
    return static_cast<double>(g_std64() >> 11) * 0x1p-53;
}


// ---- per draw -------------------------------------------------------------------------------

template <qpr::rng::InitFn Init>
void BM_Next32(benchmark::State& st) {
    Method m(Init);
    auto fn = m.slot<qpr::rng::Next32Fn>(qpr::rng::SLOT_NEXT32);
    for (auto _ : st) {
        uint32_t sum = 0;
        for (int i = 0; i < kDraws; ++i) sum += fn(m.state);
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * kDraws);
}

template <qpr::rng::InitFn Init>
void BM_Next64(benchmark::State& st) {
    Method m(Init);
    auto fn = m.slot<qpr::rng::Next64Fn>(qpr::rng::SLOT_NEXT64);
    for (auto _ : st) {
        uint64_t sum = 0;
        for (int i = 0; i < kDraws; ++i) sum += fn(m.state);
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * kDraws);
}

template <qpr::rng::InitFn Init>
void BM_Generator(benchmark::State& st) {
    Method m(Init);
    auto fn = m.generator();
    for (auto _ : st) {
        double sum = 0;
        for (int i = 0; i < kDraws; ++i) sum += fn(m.state);
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * kDraws);
}

void BM_StdMt19937_Inlined(benchmark::State& st) {
    std::mt19937 eng(5489);
    for (auto _ : st) {
        uint32_t sum = 0;
        for (int i = 0; i < kDraws; ++i) sum += static_cast<uint32_t>(eng());
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * kDraws);
}

void BM_StdMt19937_64_Inlined(benchmark::State& st) {
    std::mt19937_64 eng(5489);
    for (auto _ : st) {
        uint64_t sum = 0;
        for (int i = 0; i < kDraws; ++i) sum += eng();
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * kDraws);
}

template <typename R, R (*Draw)(void*)>
void BM_StdThroughPointer(benchmark::State& st) {
    auto fn = qprbench::opaque(Draw);
    for (auto _ : st) {
        R sum = 0;
        for (int i = 0; i < kDraws; ++i) sum += fn(nullptr);
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * kDraws);
}

// ---- ratios in one run ------------------------------------------------------------------------

// Ours against the standard engine through a pointer, in one run (bench_ratio.h).
template <typename R>
void timeAgainst(benchmark::State& st, R (*ours)(void*), void* state, R (*peer)(void*)) {
    qprbench::timeAgainst<R>(st, ours, state, peer, nullptr);
}

template <qpr::rng::InitFn Init>
void BM_Ratio_Next32(benchmark::State& st) {
    Method m(Init);
    timeAgainst<uint32_t>(st, m.slot<qpr::rng::Next32Fn>(qpr::rng::SLOT_NEXT32), m.state, &std32Next);
}

template <qpr::rng::InitFn Init>
void BM_Ratio_Next64(benchmark::State& st) {
    Method m(Init);
    timeAgainst<uint64_t>(st, m.slot<qpr::rng::Next64Fn>(qpr::rng::SLOT_NEXT64), m.state, &std64Next);
}

template <qpr::rng::InitFn Init, bool Wide>
void BM_Ratio_Generator(benchmark::State& st) {
    Method m(Init);
    timeAgainst<double>(st, m.generator(), m.state, Wide ? &std64Uniform : &std32Uniform);
}

// ---- block regeneration -----------------------------------------------------------------------

template <typename Word, int N, void (*Block)(Word*)>
void BM_Block(benchmark::State& st) {
    alignas(64) Word mt[N];
    std::mt19937_64 fill(1);
    for (Word& w : mt) w = static_cast<Word>(fill());
    auto fn = qprbench::opaque(Block);
    for (auto _ : st) {
        fn(mt);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * N);
}

template <typename Word, int N>
void blockSpeedup(benchmark::State& st, void (*baseline)(Word*), void (*avx2)(Word*)) {
    if (!qpr::cpu::supports(qpr::cpu::Target::Newer)) {
        st.SkipWithError("no AVX2 on this processor");
        return;
    }
    alignas(64) Word a[N], b[N];
    std::mt19937_64 fill(1);
    for (int i = 0; i < N; ++i) a[i] = b[i] = static_cast<Word>(fill());
    baseline = qprbench::opaque(baseline);
    avx2 = qprbench::opaque(avx2);
    constexpr int kBlocks = 64;
    double baseNs = 0, avxNs = 0;
    for (auto _ : st) {
        auto t0 = qprbench::ThreadClock::now();
        for (int k = 0; k < kBlocks; ++k) baseline(a);
        auto t1 = qprbench::ThreadClock::now();
        for (int k = 0; k < kBlocks; ++k) avx2(b);
        auto t2 = qprbench::ThreadClock::now();
        benchmark::ClobberMemory();
        baseNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        avxNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    if (std::memcmp(a, b, sizeof a) != 0) st.SkipWithError("the two builds disagree");
    const double blocks = static_cast<double>(st.iterations()) * kBlocks;
    st.counters["baseline_ns"] = baseNs / blocks;
    st.counters["avx2_ns"] = avxNs / blocks;
    st.counters["speedup"] = avxNs > 0 ? baseNs / avxNs : 0;
}

void BM_Ratio_Mt32Block(benchmark::State& st) {
    blockSpeedup<uint32_t, 624>(st, qpr::rng::mt32BlockBaseline, qpr::rng::mt32BlockAvx2);
}
void BM_Ratio_Mt64Block(benchmark::State& st) {
    blockSpeedup<uint64_t, 312>(st, qpr::rng::mt64BlockBaseline, qpr::rng::mt64BlockAvx2);
}

using qpr::rng::initMt32;
using qpr::rng::initMt64;
using qpr::rng::initMthybrid;

BENCHMARK(BM_Next32<initMthybrid>)->Name("MTHYBRID/next32");
BENCHMARK(BM_Next32<initMt32>)->Name("MT32/next32");
BENCHMARK(BM_Next32<initMt64>)->Name("MT64/next32");
BENCHMARK(BM_Next64<initMthybrid>)->Name("MTHYBRID/next64");
BENCHMARK(BM_Next64<initMt32>)->Name("MT32/next64");
BENCHMARK(BM_Next64<initMt64>)->Name("MT64/next64");
BENCHMARK(BM_Generator<initMthybrid>)->Name("MTHYBRID/generator");
BENCHMARK(BM_Generator<initMt32>)->Name("MT32/generator");
BENCHMARK(BM_Generator<initMt64>)->Name("MT64/generator");
BENCHMARK(BM_StdMt19937_Inlined)->Name("std::mt19937/inlined");
BENCHMARK(BM_StdThroughPointer<uint32_t, std32Next>)->Name("std::mt19937/through_pointer");
BENCHMARK(BM_StdMt19937_64_Inlined)->Name("std::mt19937_64/inlined");
BENCHMARK(BM_StdThroughPointer<uint64_t, std64Next>)->Name("std::mt19937_64/through_pointer");

BENCHMARK(BM_Ratio_Next32<initMthybrid>)->Name("Ratio/MTHYBRID_next32_vs_std_mt19937");
BENCHMARK(BM_Ratio_Next32<initMt32>)->Name("Ratio/MT32_next32_vs_std_mt19937");
BENCHMARK(BM_Ratio_Next64<initMt64>)->Name("Ratio/MT64_next64_vs_std_mt19937_64");
BENCHMARK(BM_Ratio_Generator<initMthybrid, false>)->Name("Ratio/MTHYBRID_generator_vs_std_mt19937");
BENCHMARK(BM_Ratio_Generator<initMt32, false>)->Name("Ratio/MT32_generator_vs_std_mt19937");
BENCHMARK(BM_Ratio_Generator<initMt64, true>)->Name("Ratio/MT64_generator_vs_std_mt19937_64");

BENCHMARK(BM_Block<uint32_t, 624, qpr::rng::mt32BlockBaseline>)->Name("Block/MT32_baseline");
BENCHMARK(BM_Block<uint32_t, 624, qpr::rng::mt32BlockAvx2>)->Name("Block/MT32_avx2");
BENCHMARK(BM_Block<uint64_t, 312, qpr::rng::mt64BlockBaseline>)->Name("Block/MT64_baseline");
BENCHMARK(BM_Block<uint64_t, 312, qpr::rng::mt64BlockAvx2>)->Name("Block/MT64_avx2");
BENCHMARK(BM_Ratio_Mt32Block)->Name("Ratio/MT32_block_avx2_vs_baseline");
BENCHMARK(BM_Ratio_Mt64Block)->Name("Ratio/MT64_block_avx2_vs_baseline");

}  // namespace
