// The fixture of the integration tests: a reference host with the module loaded from its library
// (the .so natively, the DLL under Wine) and started, a session of the encoding a test asks for
// with the vector the module builds for it, and the host's checks after every test.
#pragma once

#include <gtest/gtest.h>

#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"

namespace qprtest {

class LoadedModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module_.load(QPR_DEFAULT_MODULE)) << module_.error();
        ASSERT_NE(module_.start(host_), nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(host_.generalPool().liveBlocks(), 0u);
        EXPECT_EQ(host_.usedViolations(), 0u);
    }
    // Opens a session and builds its vector; false for a double-byte encoding when the host has
    // no ICU (the test then leaves it out).
    bool open(hx::Encoding e) {
        const bool doubleByte = e == hx::Encoding::ShiftJis || e == hx::Encoding::EucJp || e == hx::Encoding::ShiftCode;
        if (!hx::haveIcu() && doubleByte) return false;
        session_ = host_.openSession(e);
        vector_ = module_.buildVector();
        return vector_ != nullptr;
    }
    qpr::SlotFunction slot(int n) const { return reinterpret_cast<qpr::SlotFunction>(vector_[n]); }

    hx::Host host_;
    hx::Module module_;
    hx::Session* session_ = nullptr;
    void** vector_ = nullptr;
};

}  // namespace qprtest
