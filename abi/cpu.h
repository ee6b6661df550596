// Processor dispatch: what the processor can do, asked once, and the one way a kernel that exists
// in more than one build gets the build for this processor.
//
// A dispatched kernel is one object, named as the function the rest of the code calls. Its
// header gives the function's type (the kernel's name, capitalised, with Fn) and declares it:
//
//     using CountOccurrencesFn = int64_t (*)(const uint8_t* text, int64_t n, ...);
//     extern const cpu::Dispatched<CountOccurrencesFn> countOccurrences;
//
// Its source writes the builds under the kernel's name with the level as suffix, the newer one
// marked with its target, and defines the kernel from them with one line:
//
//     int64_t countOccurrencesBaseline(const uint8_t* text, int64_t n, ...) { ... }
//     QPR_NEWER_TARGET int64_t countOccurrencesAvx2(const uint8_t* text, int64_t n, ...) { ... }
//     QPR_DISPATCH(countOccurrences);
//
// which lists the builds baseline first, chooses one when the module loads, and makes
// countOccurrences(text, n, ...) a call of the chosen build. Tests and benchmarks run every build
// the processor has through countOccurrences.builds (see tests/unit/cpu_builds.h), so a build
// that is never chosen on the test machine is still checked wherever it can run. All builds of a
// kernel give identical results; only speed differs.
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
// Such a function may only run when cpu::supports(cpu::Target::Newer); reach it through its
// kernel (QPR_DISPATCH), never directly.
#if QPR_X86_64
#define QPR_NEWER_TARGET __attribute__((target("avx2,popcnt")))
#else
#define QPR_NEWER_TARGET
#endif

// QPR_DISPATCH(kernel): defines the kernel declared in its header as
// `extern const cpu::Dispatched<...> kernel;` from the builds kernelBaseline and, on x86-64,
// kernelAvx2 (elsewhere the newer build is not compiled and not named). Write it at namespace
// scope, in the kernel's namespace, after both builds.
#define QPR_DISPATCH(kernel)                                                                     \
    constexpr ::qpr::cpu::Build<decltype(kernel)::Fn> kernel##Builds[] = {QPR_BUILD_ROWS(kernel)}; \
    decltype(kernel) kernel{::qpr::cpu::buildList(kernel##Builds)}
#if QPR_X86_64
#define QPR_BUILD_ROWS(kernel)                                    \
    {"baseline", ::qpr::cpu::Target::Baseline, kernel##Baseline}, \
    {"avx2", ::qpr::cpu::Target::Newer, kernel##Avx2}
#else
#define QPR_BUILD_ROWS(kernel) {"baseline", ::qpr::cpu::Target::Baseline, kernel##Baseline}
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

// A kernel's builds, baseline first: the list the choice is made from, and the one tests and
// benchmarks walk.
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

// A kernel with more than one build (defined by QPR_DISPATCH): every build, the one chosen for
// this processor when the module loads, and a call of the chosen one.
template <typename Fn>
class Dispatched;

template <typename R, typename... Args>
class Dispatched<R (*)(Args...)> {
public:
    using Fn = R (*)(Args...);

    explicit Dispatched(BuildList<Fn> list) : builds(list), chosen(chooseBuild(list)) {}

    R operator()(Args... args) const { return chosen(args...); }

    const BuildList<Fn> builds;  // baseline first
    const Fn chosen;
};

// The processor's RDRAND instruction, asked until it delivers (it reports a momentary lack of
// entropy by a clear carry flag). 0 on a processor without the instruction, so a caller that was
// told otherwise (the host's processor record is the host's word, not the processor's) gets the
// value a draw that cannot be made counts as, never an illegal instruction.
uint64_t rdrand64();
uint32_t rdrand32();

}  // namespace cpu
}  // namespace qpr
