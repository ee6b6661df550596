// The fixture most unit tests start from: a reference host with the module linked in and started,
// optionally a session already open, and the leak checks run after every test.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "hxhost/chars.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "tests/unit/byte_values.h"

namespace qprtest {

// What TearDown verifies. A fixture asks only for what its tests leave clean: some tests keep
// blocks in the general pool on purpose, others never touch the Unicode service.
enum LeakCheck : unsigned {
    CHECK_NOTHING = 0,
    CHECK_GENERAL_POOL = 1u << 0,      // every work area back in the general pool
    CHECK_USED_VIOLATIONS = 1u << 1,   // no host service called without its group's "used" byte set
    CHECK_UNICODE_STRINGS = 1u << 2,   // every service string released
};

constexpr unsigned CHECK_POOL_AND_VIOLATIONS = CHECK_GENERAL_POOL | CHECK_USED_VIOLATIONS;

class LinkedModuleTest : public ::testing::Test {
protected:
    // encoding: the session SetUp opens; std::nullopt leaves opening a session to the test
    // (tests that run across encodings open their own).
    explicit LinkedModuleTest(std::optional<hx::Encoding> encoding = hx::Encoding::Latin1,
                              unsigned checks = CHECK_POOL_AND_VIOLATIONS)
        : encoding_(encoding), checks_(checks) {}

    void SetUp() override {
        module_.useLinked(mcn_main, hxvercn1);
        module_.start(host_);
        if (encoding_) session_ = host_.openSession(*encoding_);
    }

    void TearDown() override {
        if (checks_ & CHECK_GENERAL_POOL) {
            EXPECT_EQ(host_.generalPool().liveBlocks(), 0u) << "work areas returned";
        }
        if (checks_ & CHECK_UNICODE_STRINGS) {
            EXPECT_EQ(hx::liveUnicodeStrings(host_), 0);
        }
        if (checks_ & CHECK_USED_VIOLATIONS) {
            EXPECT_EQ(host_.usedViolations(), 0u);
        }
    }

    // Opens a session of this encoding; it becomes the current one.
    void openEncoding(hx::Encoding e) { session_ = host_.openSession(e); }

    // An argument holding text in the current session's encoding, given as UTF-8; the test fails
    // when the encoding cannot hold it.
    hx::CallArg sessionText(const std::string& utf8) {
        bool ok = false;
        std::string bytes = hx::toSession(session_->encoding, utf8, &ok);
        EXPECT_TRUE(ok) << "the session encoding cannot hold " << utf8;
        return hx::CallArg::text(std::move(bytes));
    }

    hx::Host host_;
    hx::Module module_;
    hx::Session* session_ = nullptr;

private:
    std::optional<hx::Encoding> encoding_;
    unsigned checks_;
};

// An argument holding these bytes, written as hex ("E282AC").
inline hx::CallArg hexArg(const char* h) { return hx::CallArg::text(hexText(h)); }

}  // namespace qprtest
