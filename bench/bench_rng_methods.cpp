// The generators outside the Mersenne Twister family, one raw 64-bit draw at a time through the
// method record's next64 slot, as the host draws. Each sits beside a peer (bench/rng_peers.h)
// measured in the same run and called the same way, through a function pointer the compiler
// cannot see through, so the ratio compares the generators and not the calls; std::mt19937_64 is
// the common yardstick.
// For Threefry also: computing the whole block for every draw, which is what the block buffer in
// the state saves.
//
// Names: <method>/record and <method>/peer; ratio = record time / peer time.
//
// Two sets of ratios are measured inside one benchmark each, on alternate batches (bench_ratio.h):
//   - Yardstick/<method>: every method's next64 through its record against std::mt19937_64 through
//     a pointer, the figure docs/choosing-a-generator.md quotes (32-bit methods make two draws);
//   - Ratio/RDRAND_next64_vs_bare_rdrand64_step: the RDRAND method (which asks the host for the
//     processor-information record before every draw) against a bare loop on the instruction.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bench/bench_host.h"
#include "bench/bench_ratio.h"
#include "bench/rng_peers.h"
#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "rng/method.h"
#include "rng/method_inits.h"

#include "abi/cpu.h"

#if QPR_X86_64
#include <immintrin.h>
#endif

namespace {

using namespace qpr::peers;

using qpr::rng::InitFn;
using qpr::rng::Next64Fn;
using qpr::rng::RngMethod;

// The init functions and set-up issue RNG messages, so the program's host with the module started
// must exist (bench/bench_host.h: never a host of this file's own, which would take the module's
// host handle from every other benchmark), with a session current.
void ensureHost() {
    qprbench::useSession(hx::Encoding::Latin1);
    if (!qprbench::sessionIs(hx::Encoding::Latin1)) std::abort();
}

// The generator through its record: next64 is read from slot 15, as the host reads it.
void recordDraws(benchmark::State& state, InitFn init) {
    ensureHost();
    RngMethod record;
    alignas(8) static uint8_t area[2512];
    std::memset(area, 0, sizeof area);
    init(&record, 0);
    reinterpret_cast<qpr::rng::Seed64Fn>(record.slots[qpr::rng::SLOT_SEED64])(area, SEED);
    reinterpret_cast<qpr::rng::Seed64Fn>(record.slots[qpr::rng::SLOT_KEY64])(area, 3);
    Next64Fn next = reinterpret_cast<Next64Fn>(record.slots[qpr::rng::SLOT_NEXT64]);
    benchmark::DoNotOptimize(next);
    for (auto _ : state) benchmark::DoNotOptimize(next(area));
    state.SetItemsProcessed(state.iterations());
}

// A peer: `next` over `peerState`, through an opaque pointer.
template <typename PeerState>
void peerDraws(benchmark::State& state, Next64Fn next, PeerState peerState) {
    benchmark::DoNotOptimize(next);
    for (auto _ : state) benchmark::DoNotOptimize(next(&peerState));
    state.SetItemsProcessed(state.iterations());
}

// ---- registrations ------------------------------------------------------------------------------

#define QPR_METHOD_BENCH(name, init, peerFn, peerState)                                        \
    BENCHMARK_CAPTURE(recordDraws, name##_record, init);                                      \
    BENCHMARK_CAPTURE(peerDraws, name##_peer, static_cast<Next64Fn>(peerFn), peerState)

QPR_METHOD_BENCH(XOR64, qpr::rng::initXor64, xorshift64star, spread(1, SEED));
QPR_METHOD_BENCH(XOR128, qpr::rng::initXor128, xorshift128plus, spread(2, SEED));
QPR_METHOD_BENCH(XOR1024, qpr::rng::initXor1024, xorshift1024star, spread(16, SEED));
QPR_METHOD_BENCH(XOR4096, qpr::rng::initXor4096, xorshift4096star, spread(64, SEED));
QPR_METHOD_BENCH(XORGENS, qpr::rng::initXorgens, xorgens4096i, spread(64, SEED));
QPR_METHOD_BENCH(MH3, qpr::rng::initMh3, murmurIterate, spread(1, SEED));
QPR_METHOD_BENCH(SUBKEY64, qpr::rng::initSubkey64, subtract64, withStride());
QPR_METHOD_BENCH(SUBKEY32, qpr::rng::initSubkey32, subtract32Pair, withStride());
QPR_METHOD_BENCH(RANUNI, qpr::rng::initRanuni, lehmerPair, spread(1, 12345));
QPR_METHOD_BENCH(FRY2X64, qpr::rng::initFry2x64, &Tf2x64::next64, Tf2x64());
QPR_METHOD_BENCH(FRY4X64, qpr::rng::initFry4x64, &Tf4x64::next64, Tf4x64());
QPR_METHOD_BENCH(FRY2X32, qpr::rng::initFry2x32, &Tf2x32::next64, Tf2x32());
#if QPR_HAVE_PCG_CPP
QPR_METHOD_BENCH(PCG64I, qpr::rng::initPcg64i, pcg64Engine, pcg_engines::oneseq_rxs_m_xs_64_64(SEED));
QPR_METHOD_BENCH(PCG32I, qpr::rng::initPcg32i, pcg32EnginePair, pcg_engines::oneseq_rxs_m_xs_32_32(uint32_t(SEED)));
#endif

BENCHMARK_CAPTURE(peerDraws, FRY2X64_blockPerDraw, static_cast<Next64Fn>(&Tf2x64::blockPerDraw), Tf2x64());
BENCHMARK_CAPTURE(peerDraws, FRY4X64_blockPerDraw, static_cast<Next64Fn>(&Tf4x64::blockPerDraw), Tf4x64());
BENCHMARK_CAPTURE(peerDraws, FRY2X32_blockPerDraw, static_cast<Next64Fn>(&Tf2x32::blockPerDraw), Tf2x32());
BENCHMARK_CAPTURE(peerDraws, mt19937_64_yardstick, static_cast<Next64Fn>(mt64), std::mt19937_64(SEED));
BENCHMARK_CAPTURE(recordDraws, RDRAND_record, qpr::rng::initRdrand);

// ---- ratios in one run --------------------------------------------------------------------------

// A method record and its state, seeded (and keyed, where the method takes keys) as recordDraws does.
struct SeededMethod {
    RngMethod record;
    alignas(64) uint8_t state[2512] = {};
    explicit SeededMethod(InitFn init) {
        ensureHost();
        init(&record, 0);
        reinterpret_cast<qpr::rng::Seed64Fn>(record.slots[qpr::rng::SLOT_SEED64])(state, SEED);
        reinterpret_cast<qpr::rng::Seed64Fn>(record.slots[qpr::rng::SLOT_KEY64])(state, 3);
    }
    Next64Fn next64() const { return reinterpret_cast<Next64Fn>(record.slots[qpr::rng::SLOT_NEXT64]); }
};

void yardstick(benchmark::State& st, InitFn init) {
    SeededMethod method(init);
    std::mt19937_64 engine(SEED);
    qprbench::timeAgainst<uint64_t>(st, method.next64(), method.state, &mt64, &engine);
}

#define QPR_YARDSTICK(name, init) BENCHMARK_CAPTURE(yardstick, name, init)->Name("Yardstick/" #name)
QPR_YARDSTICK(MTHYBRID, qpr::rng::initMthybrid);
QPR_YARDSTICK(MT1998, qpr::rng::initMt1998);
QPR_YARDSTICK(MT32, qpr::rng::initMt32);
QPR_YARDSTICK(MT64, qpr::rng::initMt64);
QPR_YARDSTICK(XOR64, qpr::rng::initXor64);
QPR_YARDSTICK(XOR128, qpr::rng::initXor128);
QPR_YARDSTICK(XOR1024, qpr::rng::initXor1024);
QPR_YARDSTICK(XOR4096, qpr::rng::initXor4096);
QPR_YARDSTICK(XORGENS, qpr::rng::initXorgens);
QPR_YARDSTICK(FRY2X32, qpr::rng::initFry2x32);
QPR_YARDSTICK(FRY2X64, qpr::rng::initFry2x64);
QPR_YARDSTICK(FRY4X64, qpr::rng::initFry4x64);
QPR_YARDSTICK(PCG32I, qpr::rng::initPcg32i);
QPR_YARDSTICK(PCG64I, qpr::rng::initPcg64i);
QPR_YARDSTICK(MH3, qpr::rng::initMh3);
QPR_YARDSTICK(SUBKEY32, qpr::rng::initSubkey32);
QPR_YARDSTICK(SUBKEY64, qpr::rng::initSubkey64);
QPR_YARDSTICK(RANUNI, qpr::rng::initRanuni);
QPR_YARDSTICK(RDRAND, qpr::rng::initRdrand);

#if QPR_X86_64
// The instruction alone, retried while it reports no entropy, as the method does.
__attribute__((target("rdrnd"), noinline)) uint64_t bareRdrand64(void*) {
    unsigned long long value;
    while (!_rdrand64_step(&value)) {
    }
    return value;
}

void rdrandAgainstBareInstruction(benchmark::State& st) {
    if (!qpr::cpu::features().rdrand) {
        st.SkipWithError("no RDRAND on this processor");
        return;
    }
    SeededMethod method(qpr::rng::initRdrand);
    qprbench::timeAgainst<uint64_t>(st, method.next64(), method.state, &bareRdrand64, nullptr);
}
BENCHMARK(rdrandAgainstBareInstruction)->Name("Ratio/RDRAND_next64_vs_bare_rdrand64_step");
#endif

}  // namespace
