// Processor dispatch (abi/cpu.h): every dispatched kernel lists its baseline build first under the
// one naming rule, so the tests walking its list run the baseline on any processor, and calls the
// newest build the processor has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abi/cpu.h"
#include "rng/mt/mt_block.h"
#include "strfn/kernels/byte_search.h"
#include "strfn/kernels/compress_core.h"
#include "strfn/kernels/count_core.h"
#include "strfn/kernels/translate_core.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/utf8_translate.h"
#include "tests/unit/cpu_builds.h"

namespace qprtest {
namespace {

namespace cpu = qpr::cpu;

// The build the processor's newest supported level picks: 1 (avx2) or 0 (baseline).
int newestBuild() { return QPR_X86_64 && cpu::supports(cpu::Target::Newer) ? 1 : 0; }

// What a test sees of a kernel: its builds' names and levels in list order, and which one it calls.
struct KernelSeen {
    const char* kernel;
    std::vector<std::string> names;
    std::vector<cpu::Target> targets;
    int chosen = -1;
};

template <typename Fn>
KernelSeen seen(const char* kernel, const cpu::Dispatched<Fn>& dispatched) {
    KernelSeen s{kernel, {}, {}};
    int i = 0;
    for (const cpu::Build<Fn>& b : dispatched.builds) {
        s.names.push_back(b.name);
        s.targets.push_back(b.target);
        if (b.fn == dispatched.chosen) s.chosen = i;
        ++i;
    }
    return s;
}

TEST(CpuDispatch, EveryKernelListsItsBaselineFirstAndCallsTheNewestBuildTheProcessorHas) {
    const KernelSeen kernels[] = {
        seen("countOccurrences", qpr::count::countOccurrences),
        seen("findBytes", qpr::findBytes),
        seen("firstByteOf", qpr::firstByteOf),
        seen("translateBytes", qpr::translateBytes),
        seen("removeByteValues", qpr::compress::removeByteValues),
        seen("utf8CharCount", qpr::mb::utf8CharCount),
        seen("utf8StepTo", qpr::mb::utf8StepTo),
        seen("utf8Translate", qpr::mb::utf8Translate),
        seen("mt32Block", qpr::rng::mt32Block),
        seen("mt64Block", qpr::rng::mt64Block),
    };
#if QPR_X86_64
    const std::vector<std::string> names = {"baseline", "avx2"};
    const std::vector<cpu::Target> targets = {cpu::Target::Baseline, cpu::Target::Newer};
#else
    const std::vector<std::string> names = {"baseline"};
    const std::vector<cpu::Target> targets = {cpu::Target::Baseline};
#endif
    for (const KernelSeen& k : kernels) {
        SCOPED_TRACE(k.kernel);
        EXPECT_EQ(k.names, names);
        EXPECT_EQ(k.targets, targets);
        EXPECT_EQ(k.chosen, newestBuild());
    }
}

// A stand-in kernel whose builds say which of them ran (neither needs the newer processor, so
// both run everywhere).
using StandInFn = int64_t (*)(int64_t value, const std::string& tag);
int64_t standInBaseline(int64_t value, const std::string& tag) { return value + static_cast<int64_t>(tag.size()); }
int64_t standInAvx2(int64_t value, const std::string& tag) { return -(value + static_cast<int64_t>(tag.size())); }
extern const cpu::Dispatched<StandInFn> standIn;
QPR_DISPATCH(standIn);

TEST(CpuDispatch, TheKernelCallsTheChosenBuildWithItsArguments) {
    const int64_t expected = newestBuild() == 1 ? -7 : 7;
    EXPECT_EQ(standIn(4, "abc"), expected);
}

TEST(CpuDispatch, EveryBuildRunsTheBaselineFirstOnAnyProcessor) {
    std::vector<int64_t> answers;
    const int ran = forEachBuild(standIn.builds, [&](StandInFn f) { answers.push_back(f(4, "abc")); });
    ASSERT_GE(ran, 1);
    EXPECT_EQ(answers.front(), 7);
    EXPECT_EQ(ran, newestBuild() + 1);
}

}  // namespace
}  // namespace qprtest
