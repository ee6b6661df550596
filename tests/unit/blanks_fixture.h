// What the tests of the blank, alignment, reversal and length functions share: a session of any
// encoding with its function vector, calls by slot number with a chosen result room, values
// written as hex, and the room kinds the tables run over.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "module/slot_table.h"
#include "tests/unit/linked_module_fixture.h"
#include "tests/unit/byte_values.h"

namespace qprtest {

inline std::string showBytes(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return "[" + out + "]";
}

// Where a character result goes: a growable buffer (grown only through reserveResult) or a fixed
// area of maxLength bytes.
struct Room {
    bool fixed = false;
    int64_t maxLength = 32767;

    hx::CallOptions options(uint8_t siteKind = 0) const {
        hx::CallOptions o;
        o.fixed = fixed;
        o.maxLength = maxLength;
        o.siteKind = siteKind;
        return o;
    }
    std::string name() const {
        return (fixed ? "fixed " : "growable ") + std::to_string(maxLength);
    }
};
inline Room growable(int64_t maxLength = 32767) { return Room{false, maxLength}; }
inline Room fixedRoom(int64_t maxLength) { return Room{true, maxLength}; }

inline bool encodingNeedsIcu(hx::Encoding e) {
    return e == hx::Encoding::ShiftJis || e == hx::Encoding::EucJp || e == hx::Encoding::ShiftCode;
}

class SlotCallTest : public LinkedModuleTest {
protected:
    SlotCallTest() : LinkedModuleTest(std::nullopt) {}

    // Opens a session of the encoding and builds its vector; false when the host lacks ICU for it.
    bool open(hx::Encoding e) {
        if (encodingNeedsIcu(e) && !hx::haveIcu()) return false;
        session_ = host_.openSession(e);
        vector_ = module_.buildVector();
        return vector_ != nullptr;
    }

    hx::CallResult call(int slot, const std::vector<hx::CallArg>& args, const hx::CallOptions& o = {}) {
        const auto fn = reinterpret_cast<qpr::SlotFunction>(vector_[slot]);
        return hx::callSlot(host_, fn, qpr::slotTable()[slot - 1].result, args, o);
    }
    hx::CallResult call(int slot, const std::string& bytes, const hx::CallOptions& o = {}) {
        return call(slot, std::vector<hx::CallArg>{hx::CallArg::text(bytes)}, o);
    }

    // The function's own name in the session's vector, for messages.
    const char* slotName(int slot) const {
        return qpr::slotImpl(slot, session_ && session_->nls && session_->nls->multiByte,
                             session_ && session_->encoding == hx::Encoding::Utf8)
            .name;
    }

    void** vector_ = nullptr;
};

// One call of a character slot and the bytes it must give.
struct SlotCase {
    const char* what;
    hx::Encoding encoding;
    int slot;
    std::string input;
    std::string expected;
    Room room = growable();
    uint8_t siteKind = 0;
};
inline void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.what; }

// A table of SlotCases: each file derives its own suite from this and runs checkCase.
class SlotCaseTest : public SlotCallTest, public ::testing::WithParamInterface<SlotCase> {
protected:
    void checkCase() {
        const SlotCase& c = GetParam();
        if (!open(c.encoding)) GTEST_SKIP() << "no ICU";
        const hx::CallResult r = call(c.slot, c.input, c.room.options(c.siteKind));
        EXPECT_EQ(r.status, 0u);
        EXPECT_FALSE(r.wroteOutsideResult);
        EXPECT_EQ(showBytes(r.bytes), showBytes(c.expected))
            << slotName(c.slot) << " in a " << hx::encodingName(c.encoding) << " session, " << c.room.name();
    }
};

}  // namespace qprtest
