// Table-driven calls of character slot functions: a case names the session encoding, the
// function, its arguments (text converted to the session encoding, raw bytes, numbers, null
// values), the result place, and what must come back: status, result bytes, which arguments are
// marked and which host messages were issued. The fixture checks that every work area went back
// to the general pool and that no host service was called without its group's used byte.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "hxhost/chars.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "abi/callframe.h"
#include "module/slot_table.h"
#include "tests/unit/byte_values.h"
#include "tests/unit/linked_module_fixture.h"

namespace qprtest {

// One argument as a case writes it.
struct A {
    enum Kind { Text, Hex, Number, Null } kind = Text;
    std::string text;  // Text: UTF-8, converted to the session encoding; Hex: the bytes in hex
    double number = 0;
    int64_t declared = -1;
};
inline A tx(const std::string& s) { return {A::Text, s, 0, -1}; }
inline A x(const std::string& hexBytes) { return {A::Hex, hexBytes, 0, -1}; }
inline A n(double d) { return {A::Number, {}, d, -1}; }
inline A nul() { return {A::Null, {}, 0, -1}; }
inline A declared(A a, int64_t length) {
    a.declared = length;
    return a;
}

// The sessions, short, so the tables stay readable.
constexpr hx::Encoding L1 = hx::Encoding::Latin1;
constexpr hx::Encoding U8 = hx::Encoding::Utf8;
constexpr hx::Encoding SJ = hx::Encoding::ShiftJis;
constexpr hx::Encoding EJ = hx::Encoding::EucJp;
constexpr hx::Encoding SC = hx::Encoding::ShiftCode;

// Numbers the tables try again and again.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
const double MISSING = qpr::missingValue();
const double TWO53 = 9007199254740992.0;

using MessageId = std::pair<int, int>;  // set, number
constexpr MessageId M110{935, 110};
constexpr MessageId M111{935, 111};
constexpr MessageId M28{744, 28};
constexpr MessageId M29{744, 29};

constexpr uint32_t OK = 0;
constexpr uint32_t INVALID = qpr::STATUS_INVALID_ARGUMENT;
constexpr uint32_t NO_MEMORY = qpr::STATUS_NO_MEMORY;
constexpr uint32_t NO_ROOM = qpr::STATUS_RESULT_NO_ROOM;

// Marked arguments as a bit set: bit i-1 for argument i.
constexpr unsigned ARG1 = 1, ARG2 = 2, ARG3 = 4, ARG4 = 8;

struct CallCase {
    const char* what;
    hx::Encoding encoding;
    qpr::SlotFunction fn;
    std::vector<A> args;
    uint32_t status;
    std::string result;  // expected result bytes, hex
    unsigned marked = 0;
    std::vector<MessageId> messages = {};
    int64_t maxLength = 32767;
    bool fixed = false;
};
inline void PrintTo(const CallCase& c, std::ostream* os) { *os << c.what << " (" << hx::encodingName(c.encoding) << ")"; }

inline std::string fromHex(const std::string& hexBytes) {
    std::string out;
    std::string digits;
    for (char c : hexBytes) {
        if (c != ' ') digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

inline bool needsIcu(hx::Encoding e) {
    return (e == hx::Encoding::ShiftJis || e == hx::Encoding::EucJp || e == hx::Encoding::ShiftCode) && !hx::haveIcu();
}

class CharCallTest : public LinkedModuleTest {
protected:
    CharCallTest() : LinkedModuleTest(std::nullopt, CHECK_POOL_AND_VIOLATIONS) {}

    std::vector<hx::CallArg> build(hx::Encoding e, const std::vector<A>& args) {
        std::vector<hx::CallArg> out;
        for (const A& a : args) {
            hx::CallArg c;
            switch (a.kind) {
                case A::Text: c = hx::CallArg::text(hx::toSession(e, a.text, nullptr)); break;
                case A::Hex: c = hx::CallArg::text(fromHex(a.text)); break;
                case A::Number: c = hx::CallArg::num(a.number); break;
                case A::Null: c = hx::CallArg::null(); break;
            }
            c.declaredLength = a.declared;
            out.push_back(c);
        }
        return out;
    }

    hx::CallResult call(const CallCase& c, hx::CallOptions options = {}) {
        host_.openSession(c.encoding);
        host_.clearMessages();
        options.maxLength = c.maxLength;
        options.fixed = c.fixed;
        return hx::callSlot(host_, c.fn, qpr::ResultKind::Character, build(c.encoding, c.args), options);
    }

    std::vector<MessageId> messageIds() const {
        std::vector<MessageId> out;
        for (const hx::Message& m : host_.messages()) {
            if (m.kind == hx::Message::Kind::Numbered) out.emplace_back(m.set, m.number);
        }
        return out;
    }

    // Runs a case and checks everything it states.
    void check(const CallCase& c) {
        if (needsIcu(c.encoding)) GTEST_SKIP() << "encoding needs ICU";
        const hx::CallResult r = call(c);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(toHex(r.bytes), toHex(fromHex(c.result)));
        EXPECT_FALSE(r.wroteOutsideResult);
        unsigned marked = 0;
        for (size_t i = 0; i < r.argStatus.size(); ++i) {
            if (r.argStatus[i] & 1) marked |= 1u << i;
        }
        EXPECT_EQ(marked, c.marked) << "marked arguments (bit i-1 = argument i)";
        EXPECT_EQ(messageIds(), c.messages);
    }
};

// The base of a table of cases: a test file derives its own suite from it (one TEST_P calling
// check(GetParam())) and instantiates it with its tables.
class CallCaseTest : public CharCallTest, public ::testing::WithParamInterface<CallCase> {};

// Runs the call `fn` makes with every allocation of the general pool failing in turn: each
// failure gives STATUS_NO_MEMORY (or the call did not need that allocation and succeeds as it
// would have), and every work area still goes back to the pool.
inline void sweepGeneralPoolFailures(hx::Host& host, hx::Encoding e, qpr::SlotFunction fn,
                                     const std::vector<hx::CallArg>& args, uint32_t statusWhenAllGo) {
    host.openSession(e);
    for (uint64_t k = 1; k <= 8; ++k) {
        host.generalPool().failAt(k);
        const hx::CallResult r = hx::callSlot(host, fn, qpr::ResultKind::Character, args);
        host.generalPool().failAt(0);
        EXPECT_TRUE(r.status == NO_MEMORY || r.status == statusWhenAllGo) << "allocation " << k;
        EXPECT_EQ(host.generalPool().liveBlocks(), 0u) << "allocation " << k;
        EXPECT_FALSE(r.wroteOutsideResult);
    }
}

}  // namespace qprtest
