// qpr_raw_peer: the peer writer that `qpr rng --format raw` is timed against
// (tools/raw_stream_speed.sh). For one method it writes COUNT words of that method's peer engine
// (bench/rng_peers.h) to standard output exactly as the driver writes draws: 64 KiB blocks filled
// by a loop, then written. The words have the method's width: 32 bits for the 32-bit methods,
// 64 bits for the others.
//
//   qpr_raw_peer METHOD COUNT            the peer engine called through a function pointer, as the
//                                        driver calls a method's slot
//   qpr_raw_peer METHOD COUNT inline     the engine's own call, which the compiler inlines into the
//                                        loop (MT32, MT64, PCG32I, PCG64I: std::mt19937,
//                                        std::mt19937_64 and pcg-cpp's engines)
//
// Exit status 2 for a method it has no peer for, 1 when standard output refuses the words.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "bench/rng_peers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QPR_PEER_RDRAND 1
#endif

namespace {

using namespace qpr::peers;

constexpr size_t BLOCK_BYTES = 1 << 16;  // the driver's block

// Fills blocks with draw() and writes them, COUNT words in all.
template <typename Word, typename Draw>
int writeWords(uint64_t count, Draw draw) {
    constexpr size_t WORDS = BLOCK_BYTES / sizeof(Word);
    std::unique_ptr<Word[]> block(new Word[WORDS]);
    for (uint64_t left = count; left > 0;) {
        const size_t n = left < WORDS ? static_cast<size_t>(left) : WORDS;
        Word* words = block.get();
        for (size_t i = 0; i < n; ++i) words[i] = draw();
        if (std::fwrite(words, sizeof(Word), n, stdout) != n) return 1;
        left -= n;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The peer through a function pointer the compiler cannot see through, as the driver's slot call.
template <typename State>
int throughPointer32(uint64_t count, Next32 next, State state) {
    Next32 volatile hidden = next;
    Next32 fn = hidden;
    return writeWords<uint32_t>(count, [fn, &state] { return fn(&state); });
}

template <typename State>
int throughPointer64(uint64_t count, Next64 next, State state) {
    Next64 volatile hidden = next;
    Next64 fn = hidden;
    return writeWords<uint64_t>(count, [fn, &state] { return fn(&state); });
}

#if QPR_PEER_RDRAND
__attribute__((target("rdrnd"))) uint64_t bareRdrand64(void*) {
    unsigned long long value;
    while (!_rdrand64_step(&value)) {
    }
    return value;
}
#endif

int pointerPeer(const std::string& method, uint64_t count) {
    if (method == "MT32" || method == "MT1998" || method == "MTHYBRID")
        return throughPointer32(count, mt32, std::mt19937(uint32_t(SEED)));
    if (method == "MT64") return throughPointer64(count, mt64, std::mt19937_64(SEED));
    if (method == "XOR64") return throughPointer64(count, xorshift64star, spread(1, SEED));
    if (method == "XOR128") return throughPointer64(count, xorshift128plus, spread(2, SEED));
    if (method == "XOR1024") return throughPointer64(count, xorshift1024star, spread(16, SEED));
    if (method == "XOR4096") return throughPointer64(count, xorshift4096star, spread(64, SEED));
    if (method == "XORGENS") return throughPointer64(count, xorgens4096i, spread(64, SEED));
    if (method == "MH3") return throughPointer64(count, murmurIterate, spread(1, SEED));
    if (method == "SUBKEY64") return throughPointer64(count, subtract64, withStride());
    if (method == "SUBKEY32") return throughPointer32(count, subtract32, withStride());
    if (method == "RANUNI") return throughPointer32(count, lehmer, spread(1, 12345));
    if (method == "FRY2X64") return throughPointer64(count, &Tf2x64::next64, Tf2x64());
    if (method == "FRY4X64") return throughPointer64(count, &Tf4x64::next64, Tf4x64());
    if (method == "FRY2X32") return throughPointer32(count, &Tf2x32::next32, Tf2x32());
#if QPR_HAVE_PCG_CPP
    if (method == "PCG64I") return throughPointer64(count, pcg64Engine, Pcg64Engine(SEED));
    if (method == "PCG32I") return throughPointer32(count, pcg32Engine, Pcg32Engine(uint32_t(SEED)));
#endif
#if QPR_PEER_RDRAND
    if (method == "RDRAND") return throughPointer64(count, bareRdrand64, 0);
#endif
    return 2;
}

int inlinePeer(const std::string& method, uint64_t count) {
    if (method == "MT32") {
        std::mt19937 engine{uint32_t(SEED)};
        return writeWords<uint32_t>(count, [&engine] { return engine(); });
    }
    if (method == "MT64") {
        std::mt19937_64 engine(SEED);
        return writeWords<uint64_t>(count, [&engine] { return engine(); });
    }
#if QPR_HAVE_PCG_CPP
    if (method == "PCG32I") {
        Pcg32Engine engine{uint32_t(SEED)};
        return writeWords<uint32_t>(count, [&engine] { return engine(); });
    }
    if (method == "PCG64I") {
        Pcg64Engine engine(SEED);
        return writeWords<uint64_t>(count, [&engine] { return engine(); });
    }
#endif
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const bool inlined = argc == 4 && std::strcmp(argv[3], "inline") == 0;
    if (argc != 3 && !inlined) {
        std::fprintf(stderr, "usage: qpr_raw_peer METHOD COUNT [inline]\n");
        return 2;
    }
    char* end = nullptr;
    const uint64_t count = std::strtoull(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0') {
        std::fprintf(stderr, "qpr_raw_peer: COUNT must be a whole number\n");
        return 2;
    }
    const int status = inlined ? inlinePeer(argv[1], count) : pointerPeer(argv[1], count);
    if (status == 2) std::fprintf(stderr, "qpr_raw_peer: no %speer for %s\n", inlined ? "inline " : "", argv[1]);
    if (status == 1) std::fprintf(stderr, "qpr_raw_peer: cannot write to standard output\n");
    return status;
}
