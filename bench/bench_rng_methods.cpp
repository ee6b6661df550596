// The generators outside the Mersenne Twister family, one raw 64-bit draw at a time through the
// method record's next64 slot, as the host draws. Each sits beside a peer measured in the same run
// and called the same way, through a function pointer the compiler cannot see through, so the
// ratio compares the generators and not the calls:
//   - a plain implementation of the published step (xorshift64*, xorshift128+, xorshift1024*,
//     xorshift4096*, xorgens xor4096i, the MurmurHash3 finalizer, subtraction, the Lehmer step,
//     Random123-style buffered Threefry);
//   - pcg-cpp's oneseq_rxs_m_xs engines for PCG;
//   - std::mt19937_64, the common yardstick.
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
#include <cstring>
#include <random>

#include "bench/bench_ratio.h"
#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "rng/method.h"
#include "rng/methods/methods.h"
#include "rng/methods/threefry.h"

#if QPR_HAVE_PCG_CPP
#include <pcg_random.hpp>
#endif

#include "module/cpu.h"

#if QPR_X86_64
#include <immintrin.h>
#endif

namespace {

using qpr::rng::InitFn;
using qpr::rng::Next64Fn;
using qpr::rng::RngMethod;

// The init functions and set-up issue RNG messages, so a host with the module started must exist.
void ensureHost() {
    struct Started {
        hx::Host host;
        hx::Module module;
        Started() {
            module.useLinked(mcn_main, hxvercn1);
            module.start(host);
            host.openSession(hx::Encoding::Latin1);
        }
    };
    static Started started;
}

constexpr uint64_t SEED = 0x9E3779B97F4A7C15ull;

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

// ---- plain published steps ----------------------------------------------------------------------

struct Words64 {
    uint64_t s[64];
    unsigned p;
    uint64_t w;
};
Words64 spread(unsigned n, uint64_t seed) {
    Words64 st{};
    std::seed_seq seq{uint32_t(seed), uint32_t(seed >> 32)};
    std::mt19937_64 fill(seq);
    for (unsigned i = 0; i < n; ++i) st.s[i] = fill();
    st.p = n == 64 ? 63 : 0;
    st.w = seed;
    return st;
}

__attribute__((noinline)) uint64_t xorshift64star(void* v) {
    uint64_t& x = static_cast<Words64*>(v)->s[0];
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return x * 0x2545F4914F6CDD1Dull;
}

__attribute__((noinline)) uint64_t xorshift128plus(void* v) {
    uint64_t* s = static_cast<Words64*>(v)->s;
    uint64_t s1 = s[0];
    const uint64_t s0 = s[1];
    s[0] = s0;
    s1 ^= s1 << 23;
    s[1] = s1 ^ s0 ^ (s1 >> 17) ^ (s0 >> 26);
    return s[1] + s0;
}

__attribute__((noinline)) uint64_t xorshift1024star(void* v) {
    Words64* st = static_cast<Words64*>(v);
    const uint64_t s0 = st->s[st->p];
    st->p = (st->p + 1) & 15;
    uint64_t s1 = st->s[st->p];
    s1 ^= s1 << 31;
    st->s[st->p] = s1 ^ s0 ^ (s1 >> 11) ^ (s0 >> 30);
    return st->s[st->p] * 0x106689D45497FDB5ull;
}

__attribute__((noinline)) uint64_t xorshift4096star(void* v) {
    Words64* st = static_cast<Words64*>(v);
    uint64_t s0 = st->s[st->p];
    st->p = (st->p + 1) & 63;
    uint64_t s1 = st->s[st->p];
    s1 ^= s1 << 25;
    s1 ^= s1 >> 3;
    s0 ^= s0 >> 49;
    st->s[st->p] = s0 ^ s1;
    return st->s[st->p] * 0x74321163EEC4A005ull;
}

// xor4096i of xorgens 3.05.
__attribute__((noinline)) uint64_t xorgens4096i(void* v) {
    Words64* st = static_cast<Words64*>(v);
    st->p = (st->p + 1) & 63;
    uint64_t t = st->s[st->p];
    uint64_t u = st->s[(st->p + 11) & 63];
    t ^= t << 33;
    t ^= t >> 26;
    u ^= u << 27;
    u ^= u >> 29;
    st->s[st->p] = u ^= t;
    st->w += 0x61C8864680B583EBull;
    return u + (st->w ^ (st->w >> 27));
}

__attribute__((noinline)) uint64_t murmurIterate(void* v) {
    uint64_t& h = static_cast<Words64*>(v)->s[0];
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

__attribute__((noinline)) uint64_t subtract64(void* v) {
    Words64* st = static_cast<Words64*>(v);
    return st->s[0] -= st->s[1];
}

__attribute__((noinline)) uint64_t subtract32Pair(void* v) {
    Words64* st = static_cast<Words64*>(v);
    uint32_t x = uint32_t(st->s[0]);
    const uint32_t k = uint32_t(st->s[1]);
    const uint64_t hi = x -= k;
    const uint64_t lo = x -= k;
    st->s[0] = x;
    return hi << 32 | lo;
}

// Two steps of x → 397204094·x mod (2^31 − 1), written with the remainder operator.
__attribute__((noinline)) uint64_t lehmerPair(void* v) {
    uint64_t& x = static_cast<Words64*>(v)->s[0];
    const uint64_t hi = x = x * 397204094u % 2147483647u;
    const uint64_t lo = x = x * 397204094u % 2147483647u;
    return hi << 32 | lo;
}

// Random123-style use of a counter generator: a buffer of one block, refilled when used up.
template <typename Word, int N, void (*Block)(const Word*, const Word*, Word*)>
struct Buffered {
    Word counter[N] = {1};
    Word key[N] = {Word(SEED), Word(SEED >> 7)};
    Word block[N] = {};
    int used = N;

    Word draw() {
        if (used == N) {
            Block(counter, key, block);
            used = 0;
            for (int i = 0; i < N && ++counter[i] == 0; ++i) {
            }
        }
        return block[used++];
    }
    static uint64_t next64(void* v) {
        Buffered* b = static_cast<Buffered*>(v);
        if (sizeof(Word) == 8) return b->draw();
        const uint64_t hi = b->draw();
        return hi << 32 | b->draw();
    }
    // Without the buffer: every draw computes a whole block and uses one word of it.
    static uint64_t blockPerDraw(void* v) {
        Buffered* b = static_cast<Buffered*>(v);
        Block(b->counter, b->key, b->block);
        for (int i = 0; i < N && ++b->counter[i] == 0; ++i) {
        }
        if (sizeof(Word) == 8) return b->block[0];
        // A 64-bit draw from 32-bit words takes two draws, so two blocks.
        const uint64_t hi = b->block[0];
        Block(b->counter, b->key, b->block);
        for (int i = 0; i < N && ++b->counter[i] == 0; ++i) {
        }
        return hi << 32 | b->block[0];
    }
};
using Tf2x64 = Buffered<uint64_t, 2, qpr::rng::threefry::block2x64>;
using Tf4x64 = Buffered<uint64_t, 4, qpr::rng::threefry::block4x64>;
using Tf2x32 = Buffered<uint32_t, 2, qpr::rng::threefry::block2x32>;

uint64_t mt64(void* v) { return (*static_cast<std::mt19937_64*>(v))(); }

#if QPR_HAVE_PCG_CPP
uint64_t pcg64Engine(void* v) { return (*static_cast<pcg_engines::oneseq_rxs_m_xs_64_64*>(v))(); }
uint64_t pcg32EnginePair(void* v) {
    auto& e = *static_cast<pcg_engines::oneseq_rxs_m_xs_32_32*>(v);
    const uint64_t hi = e();
    return hi << 32 | e();
}
#endif

// ---- registrations ------------------------------------------------------------------------------

Words64 withStride() {
    Words64 st = spread(1, SEED);
    st.s[1] = 3;
    return st;
}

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
