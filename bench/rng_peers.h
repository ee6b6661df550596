// Peers of the generators: plain implementations of the published steps, and the common
// yardsticks, each callable through a function pointer the compiler cannot see through. The
// method benchmarks (bench_rng_methods.cpp) and the raw-stream peer writer (tools/raw_peer.cpp)
// measure the module's methods against these:
//   - xorshift64*, xorshift128+, xorshift1024*, xorshift4096*, xorgens xor4096i, the MurmurHash3
//     finalizer, subtraction, the Lehmer step, Random123-style buffered Threefry;
//   - pcg-cpp's oneseq_rxs_m_xs engines for PCG (when pcg-cpp is there);
//   - std::mt19937 and std::mt19937_64.
// The 64-bit form of a 32-bit peer is two draws, the first in the upper half, as next64 of a
// 32-bit method is.
#pragma once

#include <cstdint>
#include <random>

#include "rng/methods/threefry.h"

#if QPR_HAVE_PCG_CPP
#include <pcg_random.hpp>
#endif

namespace qpr::peers {

using Next32 = uint32_t (*)(void*);
using Next64 = uint64_t (*)(void*);

constexpr uint64_t SEED = 0x9E3779B97F4A7C15ull;

// ---- plain published steps ----------------------------------------------------------------------

struct Words64 {
    uint64_t s[64];
    unsigned p;
    uint64_t w;
};

inline Words64 spread(unsigned n, uint64_t seed) {
    Words64 st{};
    std::seed_seq seq{uint32_t(seed), uint32_t(seed >> 32)};
    std::mt19937_64 fill(seq);
    for (unsigned i = 0; i < n; ++i) st.s[i] = fill();
    st.p = n == 64 ? 63 : 0;
    st.w = seed;
    return st;
}

// A start and a stride, for the subtraction steps.
inline Words64 withStride() {
    Words64 st = spread(1, SEED);
    st.s[1] = 3;
    return st;
}

__attribute__((noinline)) inline uint64_t xorshift64star(void* v) {
    uint64_t& x = static_cast<Words64*>(v)->s[0];
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return x * 0x2545F4914F6CDD1Dull;
}

__attribute__((noinline)) inline uint64_t xorshift128plus(void* v) {
    uint64_t* s = static_cast<Words64*>(v)->s;
    uint64_t s1 = s[0];
    const uint64_t s0 = s[1];
    s[0] = s0;
    s1 ^= s1 << 23;
    s[1] = s1 ^ s0 ^ (s1 >> 17) ^ (s0 >> 26);
    return s[1] + s0;
}

__attribute__((noinline)) inline uint64_t xorshift1024star(void* v) {
    Words64* st = static_cast<Words64*>(v);
    const uint64_t s0 = st->s[st->p];
    st->p = (st->p + 1) & 15;
    uint64_t s1 = st->s[st->p];
    s1 ^= s1 << 31;
    st->s[st->p] = s1 ^ s0 ^ (s1 >> 11) ^ (s0 >> 30);
    return st->s[st->p] * 0x106689D45497FDB5ull;
}

__attribute__((noinline)) inline uint64_t xorshift4096star(void* v) {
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
__attribute__((noinline)) inline uint64_t xorgens4096i(void* v) {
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

__attribute__((noinline)) inline uint64_t murmurIterate(void* v) {
    uint64_t& h = static_cast<Words64*>(v)->s[0];
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

__attribute__((noinline)) inline uint64_t subtract64(void* v) {
    Words64* st = static_cast<Words64*>(v);
    return st->s[0] -= st->s[1];
}

__attribute__((noinline)) inline uint32_t subtract32(void* v) {
    Words64* st = static_cast<Words64*>(v);
    const uint32_t x = uint32_t(st->s[0]) - uint32_t(st->s[1]);
    st->s[0] = x;
    return x;
}

__attribute__((noinline)) inline uint64_t subtract32Pair(void* v) {
    Words64* st = static_cast<Words64*>(v);
    uint32_t x = uint32_t(st->s[0]);
    const uint32_t k = uint32_t(st->s[1]);
    const uint64_t hi = x -= k;
    const uint64_t lo = x -= k;
    st->s[0] = x;
    return hi << 32 | lo;
}

// x → 397204094·x mod (2^31 − 1), written with the remainder operator.
__attribute__((noinline)) inline uint32_t lehmer(void* v) {
    uint64_t& x = static_cast<Words64*>(v)->s[0];
    x = x * 397204094u % 2147483647u;
    return uint32_t(x);
}

__attribute__((noinline)) inline uint64_t lehmerPair(void* v) {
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
    static uint32_t next32(void* v) { return uint32_t(static_cast<Buffered*>(v)->draw()); }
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

// ---- engines of the standard library and of pcg-cpp ---------------------------------------------

inline uint32_t mt32(void* v) { return (*static_cast<std::mt19937*>(v))(); }
inline uint64_t mt64(void* v) { return (*static_cast<std::mt19937_64*>(v))(); }

#if QPR_HAVE_PCG_CPP
using Pcg32Engine = pcg_engines::oneseq_rxs_m_xs_32_32;
using Pcg64Engine = pcg_engines::oneseq_rxs_m_xs_64_64;
inline uint32_t pcg32Engine(void* v) { return (*static_cast<Pcg32Engine*>(v))(); }
inline uint64_t pcg64Engine(void* v) { return (*static_cast<Pcg64Engine*>(v))(); }
inline uint64_t pcg32EnginePair(void* v) {
    auto& e = *static_cast<Pcg32Engine*>(v);
    const uint64_t hi = e();
    return hi << 32 | e();
}
#endif

}  // namespace qpr::peers
