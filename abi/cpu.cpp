// Processor features and the RDRAND instruction.
#include "abi/cpu.h"

#if QPR_X86_64
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace qpr {
namespace cpu {
namespace {

// Fills the three flags; on a non-x86-64 build they all stay false, so only the baseline build is
// ever chosen.
Features detect() {
    Features f{false, false, false};
#if QPR_X86_64
    // The compiler's feature test also checks that the operating system saves the AVX registers.
    __builtin_cpu_init();
    f.avx2 = __builtin_cpu_supports("avx2") != 0;
    f.popcnt = __builtin_cpu_supports("popcnt") != 0;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // CPUID leaf 1 reports RDRAND in ECX; if the leaf cannot be read, rdrand stays false.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) f.rdrand = (ecx & bit_RDRND) != 0;
#endif
    return f;
}

}  // namespace

const Features& features() {
    // A function-local static is initialised once, thread-safely, so detection runs only on the
    // first call.
    static const Features detected = detect();
    return detected;
}

bool supports(Target target) {
    switch (target) {
        case Target::Baseline: return true;
        // Both features are needed: a processor with AVX2 but no POPCNT gets the baseline build.
        case Target::Newer: return features().avx2 && features().popcnt;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

#if QPR_X86_64

namespace {

__attribute__((target("rdrnd"))) uint64_t rdrand64Step() {
    unsigned long long value = 0;
    while (!_rdrand64_step(&value)) {
    }
    return value;
}

__attribute__((target("rdrnd"))) uint32_t rdrand32Step() {
    unsigned int value = 0;
    while (!_rdrand32_step(&value)) {
    }
    return value;
}

}  // namespace

// The feature check keeps the rdrnd-targeted step from running on a processor without the
// instruction.
uint64_t rdrand64() { return features().rdrand ? rdrand64Step() : 0; }
uint32_t rdrand32() { return features().rdrand ? rdrand32Step() : 0; }

#else

uint64_t rdrand64() { return 0; }
uint32_t rdrand32() { return 0; }

#endif

}  // namespace cpu
}  // namespace qpr
