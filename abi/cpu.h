// Processor dispatch: what the processor can do, asked once, and the one way a kernel that exists
// in more than one build gets the build for this processor.
//
// A kernel with a second build lists its builds as data, baseline first:
//
//     QPR_NEWER_TARGET int64_t countNewer(const uint8_t*, int64_t);   // compiled for the newer target
//     constexpr cpu::Build<CountFn> BUILDS[] = QPR_BASELINE_AND_NEWER(countBaseline, countNewer);
//     const cpu::BuildList<CountFn> COUNT_BUILDS = cpu::buildList(BUILDS);  // published in the header
//     const CountFn g_count = cpu::chooseBuild(COUNT_BUILDS);  // chosen once, when the module loads
//
// and tests run every build the processor has on the same inputs through the list (see
// tests/unit/cpu_builds.h), so a build that is never chosen on the test machine is still
// checked wherever it can run. All builds of a kernel give identical results; only speed differs.
#pragma once

#include <cstddef>
#include <cstdint>

// QPR_X86_64: 1 when compiling for x86-64, where the newer-processor builds and RDRAND exist.
#if defined(__x86_64__) || defined(_M_X64)
#define QPR_X86_64 1
#else
#define QPR_X86_64 0
#endif

// QPR_NEWER_TARGET: marks a function compiled for the newer processor level (AVX2 with POPCNT).
// Such a function may only run when cpu::supports(cpu::Target::Newer); reach it through a build
// list, never directly.
#if QPR_X86_64
#define QPR_NEWER_TARGET __attribute__((target("avx2,popcnt")))
#else
#define QPR_NEWER_TARGET
#endif

// The build list of a kernel with a baseline build and, on x86-64, a build for the newer target
// (elsewhere the newer build is not compiled and not named).
#if QPR_X86_64
#define QPR_BASELINE_AND_NEWER(baseline, newer) \
    { {"baseline", ::qpr::cpu::Target::Baseline, baseline}, {"avx2", ::qpr::cpu::Target::Newer, newer} }
#else
#define QPR_BASELINE_AND_NEWER(baseline, newer) { {"baseline", ::qpr::cpu::Target::Baseline, baseline} }
#endif

namespace qpr {
namespace cpu {

enum class Target : uint8_t {
    Baseline,  // any x86-64 processor (or any processor elsewhere)
    Newer,     // AVX2 and POPCNT, with the operating system saving the vector registers
};

// The processor's features, read once on first use and kept for the life of the module.
struct Features {
    bool avx2;
    bool popcnt;
    bool rdrand;
};
const Features& features();

bool supports(Target target);

// One build of a kernel: its name (for tests and benchmarks), the processor level it needs and
// the function.
template <typename Fn>
struct Build {
    const char* name;
    Target target;
    Fn fn;
};

// A kernel's builds, baseline first. Kernels publish theirs so tests and benchmarks reach every
// build through the same list the choice is made from.
template <typename Fn>
struct BuildList {
    const Build<Fn>* first;
    size_t count;
    const Build<Fn>* begin() const { return first; }
    const Build<Fn>* end() const { return first + count; }
};
template <typename Fn, size_t N>
constexpr BuildList<Fn> buildList(const Build<Fn> (&builds)[N]) {
    return BuildList<Fn>{builds, N};
}

// The last build of the list the processor supports (the baseline build when it supports no
// other).
template <typename Fn>
Fn chooseBuild(const BuildList<Fn>& builds) {
    Fn chosen = builds.first[0].fn;
    for (const Build<Fn>& b : builds) {
        if (supports(b.target)) chosen = b.fn;
    }
    return chosen;
}

// The processor's RDRAND instruction, asked until it delivers (it reports a momentary lack of
// entropy by a clear carry flag). 0 on a processor without the instruction, so a caller that was
// told otherwise (the host's processor record is the host's word, not the processor's) gets the
// value a draw that cannot be made counts as, never an illegal instruction.
uint64_t rdrand64();
uint32_t rdrand32();

}  // namespace cpu
}  // namespace qpr
