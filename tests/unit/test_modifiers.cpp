// The modifier parser and the service lookup: flag bytes and order numbers, warnings, the
// letters KCOMPRESS refuses, the list-argument byte, name literals, constant lists in both unit
// forms, and when a call needs the Unicode string service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hxhost/chars.h"
#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "strfn/mb/modifiers.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

namespace mb = qpr::mb;

struct Text {
    explicit Text(const std::string& s) : bytes(s.begin(), s.end()) {
        v.declaredLength = -1;
        v.length = static_cast<int64_t>(bytes.size());
        v.data = bytes.empty() ? nullptr : bytes.data();
    }
    std::vector<uint8_t> bytes;
    qpr::CharValue v;
};

class ModifierTest : public qprtest::LinkedModuleTest, public ::testing::WithParamInterface<int> {
protected:
    ModifierTest() : LinkedModuleTest(hx::Encoding::Utf8, qprtest::CHECK_UNICODE_STRINGS) {}
    void SetUp() override {
        LinkedModuleTest::SetUp();
        host_.setUnicodeUnits(GetParam());
        table_ = mb::unicodeService();
        ASSERT_NE(table_, nullptr);
    }

    mb::ModifierFlags parse(const std::string& modifiers, int kind = mb::CALLER_KCOMPARE, int argc = 3,
                            int* valid = nullptr) {
        Text m(modifiers);
        mb::ModifierFlags f;
        const int v = mb::parseModifiers(table_, kind, argc, &m.v, "FN", &f);
        if (valid) *valid = v;
        return f;
    }

    const void* table_ = nullptr;
};

TEST_P(ModifierTest, OrderNumbersOfLAndN) {
    const mb::ModifierFlags f = parse("iL n");
    EXPECT_EQ(f.b[mb::MOD_I], 1);
    EXPECT_EQ(f.b[mb::MOD_L], 2);
    EXPECT_EQ(f.b[mb::MOD_N], 4);
    EXPECT_EQ(f.b[mb::MOD_L_BEFORE_N], 1);
    const mb::ModifierFlags g = parse("nl");
    EXPECT_EQ(g.b[mb::MOD_L_BEFORE_N], 0);
    EXPECT_EQ(parse("iL n", mb::CALLER_SCAN).b[mb::MOD_L_BEFORE_N], 0) << "only KCOMPARE records the order";
}

TEST_P(ModifierTest, EveryLetterSetsItsByte) {
    struct Case {
        char letter;
        int byte;
    } cases[] = {{'a', mb::MOD_A}, {'b', mb::MOD_B}, {'c', mb::MOD_C}, {'d', mb::MOD_D}, {'f', mb::MOD_F},
                 {'g', mb::MOD_G}, {'h', mb::MOD_H}, {'k', mb::MOD_K}, {'m', mb::MOD_M}, {'o', mb::MOD_O},
                 {'p', mb::MOD_P}, {'q', mb::MOD_Q}, {'s', mb::MOD_S}, {'t', mb::MOD_T}, {'u', mb::MOD_U},
                 {'v', mb::MOD_V}, {'w', mb::MOD_W}, {'x', mb::MOD_X}, {'e', mb::MOD_E}, {'r', mb::MOD_R},
                 {':', mb::MOD_COLON}};
    for (const Case& c : cases) {
        const mb::ModifierFlags f = parse(std::string(1, c.letter));
        for (int b = 0; b < mb::MOD_RECORD_BYTES; ++b) EXPECT_EQ(f.b[b], b == c.byte ? 1 : 0) << c.letter << " byte " << b;
    }
    EXPECT_TRUE(host_.messages().empty());
}

TEST_P(ModifierTest, UnknownLettersWarnOnceEachAndAreSkipped) {
    int valid = -1;
    const mb::ModifierFlags f = parse("zIj", mb::CALLER_KCOMPARE, 3, &valid);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(f.b[mb::MOD_I], 1);
    ASSERT_EQ(host_.messages().size(), 2u);
    EXPECT_EQ(host_.messages()[0].number, 6);
    EXPECT_EQ(host_.messages()[0].inserts, (std::vector<std::string>{"FN", "Z"}));
    EXPECT_EQ(host_.messages()[1].inserts, (std::vector<std::string>{"FN", "J"}));
}

TEST_P(ModifierTest, KcompressRefusesTheLettersItDoesNotKnow) {
    int valid = -1;
    const mb::ModifierFlags f = parse("bEmQrV:k", mb::CALLER_KCOMPRESS, 3, &valid);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(f.b[mb::MOD_K], 1);
    EXPECT_EQ(f.b[mb::MOD_B], 0);
    EXPECT_EQ(host_.messages().size(), 7u);
}

TEST_P(ModifierTest, BlanksAndEmptyStringsSetNothing) {
    int valid = -1;
    mb::ModifierFlags f = parse("   ", mb::CALLER_KCOMPARE, 3, &valid);
    EXPECT_EQ(valid, 0);
    f = parse("", mb::CALLER_KCOMPARE, 3, &valid);
    EXPECT_EQ(valid, 0);
    EXPECT_TRUE(host_.messages().empty());
}

TEST_P(ModifierTest, ListByteFollowsTheCallersKindAndArgumentCount) {
    EXPECT_EQ(parse("i", mb::CALLER_SCAN, 2).b[mb::MOD_NO_LIST], 1);
    EXPECT_EQ(parse("i", mb::CALLER_SCAN, 4).b[mb::MOD_NO_LIST], 0);
    EXPECT_EQ(parse("i", mb::CALLER_SCAN_ROUTINE, 4).b[mb::MOD_NO_LIST], 1);
    EXPECT_EQ(parse("i", mb::CALLER_SCAN_ROUTINE, 6).b[mb::MOD_NO_LIST], 0);
    EXPECT_EQ(parse("i", mb::CALLER_KCOMPARE, 3).b[mb::MOD_NO_LIST], 0);
}

TEST_P(ModifierTest, ConstantListsAreInTheServicesUnits) {
    const qpr::host::UniString s = mb::constantString(table_, mb::LIST_DEFAULT_DELIMITERS);
    EXPECT_EQ(s.units, 17);
    EXPECT_EQ(s.unitBytes, GetParam() == 16 ? 2u : 1u);
    EXPECT_EQ(qpr::host::uniSearch(table_, &s, '|'), 16);
    EXPECT_EQ(qpr::host::uniSearch(table_, &s, '.'), 11);
    const qpr::host::UniString letters = mb::constantString(table_, mb::LIST_NAME_CHARS);
    EXPECT_EQ(qpr::host::uniStringCount(table_, &letters), 63);
    EXPECT_EQ(mb::LIST_LETTERS.length, 53);
    EXPECT_EQ(mb::LIST_PUNCT_EXTRA.length, 9);
    EXPECT_EQ(mb::LIST_QUOTES.length, 2);
}

TEST_P(ModifierTest, ServiceIsNeededOnlyForMultiByteText) {
    struct Case {
        const char* text;
        uint8_t flags;
        bool needed;
    } cases[] = {{"abc", 10, false}, {"日本", 10, true}, {"日本", 2, false}};
    for (const Case& c : cases) {
        Text v(c.text);
        std::vector<uint8_t> storage(qpr::argBlockBytes(1), 0);
        auto* block = reinterpret_cast<qpr::ArgBlock*>(storage.data());
        block->argc = 1;
        block->arg(0).flags = c.flags;
        block->arg(0).value = &v.v;
        EXPECT_EQ(mb::needsUnicodeService(block) != nullptr, c.needed) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Units, ModifierTest, ::testing::Values(8, 16));

TEST(NameLiteral, QuotedTextFollowedByN) {
    struct Case {
        const char* in;
        const char* out;  // null: not a name literal
    } cases[] = {
        {"'a''b'N", "a'b"}, {"\"x y\"n", "x y"}, {"'ab'", nullptr}, {"'a'b'N", nullptr},
        {"abc", nullptr},   {"''n", ""},         {"'a\"N", nullptr},
    };
    for (const Case& c : cases) {
        const std::string in = c.in;
        std::vector<uint8_t> out(in.size() + 1, 0xEE);
        const int64_t n = mb::unquoteNameLiteral(reinterpret_cast<const uint8_t*>(in.data()),
                                                 static_cast<int64_t>(in.size()), out.data());
        if (c.out == nullptr) {
            EXPECT_EQ(n, -1) << c.in;
            EXPECT_EQ(out[0], 0xEE) << "nothing written for " << c.in;
        } else {
            ASSERT_EQ(n, static_cast<int64_t>(std::string(c.out).size())) << c.in;
            EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.out);
        }
    }
}

TEST(ServiceLookup, CachedWordAndLookupGiveTheSameTable) {
    hx::Host host;
    hx::Module module;
    module.useLinked(mcn_main, hxvercn1);
    module.start(host);
    host.openSession(hx::Encoding::ShiftJis);
    const void* looked = mb::unicodeService();
    ASSERT_NE(looked, nullptr);
    EXPECT_NE(qpr::host::uniEncoding(looked), qpr::host::UNI_ENCODING_UTF8);
    hx::cacheUnicodeServiceTable(host, true);
    EXPECT_EQ(mb::unicodeService(), looked);
    hx::setUnicodeServiceAvailable(host, false);
    EXPECT_FALSE(qpr::host::uniAvailable(mb::unicodeService()));
}

}  // namespace
