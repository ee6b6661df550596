// Runs one check against every build of a kernel (abi/cpu.h) the processor can run, so each
// test of a kernel holds for all its builds; a build the processor lacks is reported as skipped,
// never called.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "abi/cpu.h"

namespace qprtest {

// check(fn) is called once per runnable build, inside a trace naming the build. Returns how many
// builds ran.
template <typename Fn, typename Check>
int forEachBuild(const qpr::cpu::BuildList<Fn>& builds, Check check) {
    int ran = 0;
    for (const qpr::cpu::Build<Fn>& b : builds) {
        if (!qpr::cpu::supports(b.target)) {
            ::testing::Test::RecordProperty(std::string("skipped_build_") + b.name, "processor lacks it");
            continue;
        }
        SCOPED_TRACE(std::string("build ") + b.name);
        check(b.fn);
        ++ran;
    }
    return ran;
}

}  // namespace qprtest
