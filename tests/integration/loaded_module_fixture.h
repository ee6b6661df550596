// The fixture of the integration tests: the module loaded as a library into a reference host,
// a session of a chosen encoding with its function vector, calls through the vector's slots, and
// the host's pools and used bytes checked after every test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    // Opens a session and builds its vector; false when the encoding needs ICU the host lacks.
    bool open(hx::Encoding e) {
        if (!hx::haveIcu() && (e == hx::Encoding::ShiftJis || e == hx::Encoding::EucJp || e == hx::Encoding::ShiftCode))
            return false;
        session_ = host_.openSession(e);
        vector_ = module_.buildVector();
        return vector_ != nullptr;
    }
    qpr::SlotFunction slot(int n) const { return reinterpret_cast<qpr::SlotFunction>(vector_[n]); }
    std::vector<hx::CallArg> texts(hx::Encoding e, const std::vector<std::string>& utf8) {
        std::vector<hx::CallArg> out;
        for (const std::string& t : utf8) out.push_back(hx::CallArg::text(hx::toSession(e, t, nullptr)));
        return out;
    }
    // A character result as UTF-8; the call must succeed and stay within its result.
    std::string chr(hx::Encoding e, int n, const std::vector<std::string>& args, const hx::CallOptions& o = {}) {
        return chrArgs(e, n, texts(e, args), o);
    }
    std::string chrArgs(hx::Encoding e, int n, const std::vector<hx::CallArg>& args, const hx::CallOptions& o = {}) {
        const hx::CallResult r = hx::callSlot(host_, slot(n), qpr::ResultKind::Character, args, o);
        EXPECT_EQ(r.status, 0u);
        EXPECT_FALSE(r.wroteOutsideResult);
        return hx::toUtf8(e, r.bytes);
    }
    hx::CallResult num(int n, const std::vector<hx::CallArg>& args) {
        return hx::callSlot(host_, slot(n), qpr::ResultKind::Number, args);
    }

    hx::Host host_;
    hx::Module module_;
    hx::Session* session_ = nullptr;
    void** vector_ = nullptr;
};

}  // namespace qprtest
