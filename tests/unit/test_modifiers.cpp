// Both modifier readers (the byte-wise one and the service parser) and the service lookup: flag
// bytes and order numbers, warnings, the letters COMPRESS and KCOMPRESS refuse, the bytes the
// class letters stand for, the list-argument byte, name literals, constant lists in both unit
// forms, and when a call needs the Unicode string service.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hxhost/chars.h"
#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "abi/session_state.h"
#include "strfn/service/service_modifiers.h"
#include "strfn/service/unicode_service.h"
#include "strfn/calls/modifiers.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

namespace mb = qpr::mb;

// Wraps a std::string as a qpr::CharValue whose data points into the vector it owns. A copied Text
// keeps the source's data pointer, so each test builds one and uses it in place.
struct Text {
    explicit Text(const std::string& s) : bytes(s.begin(), s.end()) {
        v.declaredLength = -1;
        v.length = static_cast<int64_t>(bytes.size());
        // Empty text is passed as a null pointer with length 0, so the readers below are also run
        // on a null data pointer.
        v.data = bytes.empty() ? nullptr : bytes.data();
    }
    std::vector<uint8_t> bytes;
    qpr::CharValue v;
};

// Each test runs once per unit width given to INSTANTIATE_TEST_SUITE_P, here 8 and 16. It runs in
// a UTF-8 session with the Unicode string checks on.
class ModifierTest : public qprtest::LinkedModuleTest, public ::testing::WithParamInterface<int> {
protected:
    ModifierTest() : LinkedModuleTest(hx::Encoding::Utf8, qprtest::CHECK_UNICODE_STRINGS) {}
    void SetUp() override {
        LinkedModuleTest::SetUp();
        // The width is set before the service is looked up. ConstantListsAreInTheServicesUnits
        // sees it in unitBytes, 2 for 16 and 1 for 8.
        host_.setUnicodeUnits(GetParam());
        table_ = mb::unicodeService();
        ASSERT_NE(table_, nullptr);
    }

    qpr::ModifierFlags parse(const std::string& modifiers, int kind = mb::CALLER_KCOMPARE, int argc = 3,
                            int* valid = nullptr) {
        Text m(modifiers);
        qpr::ModifierFlags f;
        // The tests below see 1 when some letter was accepted and 0 for blank or empty text.
        const int v = mb::parseModifiers(table_, kind, argc, &m.v, "FN", &f);
        if (valid) *valid = v;
        return f;
    }

    const void* table_ = nullptr;
};

// Each order byte holds the letter's 1-based position, blanks counted. In "iL n", i is 1, L is 2
// and n is 4. Upper and lower case are read alike. MOD_L_BEFORE_N is set only when l comes before
// n in a KCOMPARE call.
TEST_P(ModifierTest, OrderNumbersOfLAndN) {
    const qpr::ModifierFlags f = parse("iL n");
    EXPECT_EQ(f.b[qpr::MOD_I], 1);
    EXPECT_EQ(f.b[qpr::MOD_L], 2);
    EXPECT_EQ(f.b[qpr::MOD_N], 4);
    EXPECT_EQ(f.b[qpr::MOD_L_BEFORE_N], 1);
    const qpr::ModifierFlags g = parse("nl");
    EXPECT_EQ(g.b[qpr::MOD_L_BEFORE_N], 0);
    EXPECT_EQ(parse("iL n", mb::CALLER_SCAN).b[qpr::MOD_L_BEFORE_N], 0) << "only KCOMPARE records the order";
}

// Each letter alone must set its own byte to 1 and leave every other record byte at 0, with no
// warning.
TEST_P(ModifierTest, EveryLetterSetsItsByte) {
    struct Case {
        char letter;
        int byte;
    } cases[] = {{'a', qpr::MOD_A}, {'b', qpr::MOD_B}, {'c', qpr::MOD_C}, {'d', qpr::MOD_D}, {'f', qpr::MOD_F},
                 {'g', qpr::MOD_G}, {'h', qpr::MOD_H}, {'k', qpr::MOD_K}, {'m', qpr::MOD_M}, {'o', qpr::MOD_O},
                 {'p', qpr::MOD_P}, {'q', qpr::MOD_Q}, {'s', qpr::MOD_S}, {'t', qpr::MOD_T}, {'u', qpr::MOD_U},
                 {'v', qpr::MOD_V}, {'w', qpr::MOD_W}, {'x', qpr::MOD_X}, {'e', qpr::MOD_E}, {'r', qpr::MOD_R},
                 {':', qpr::MOD_COLON}};
    for (const Case& c : cases) {
        const qpr::ModifierFlags f = parse(std::string(1, c.letter));
        // Checking all MOD_RECORD_BYTES bytes also catches a letter that sets a second byte, such
        // as an order or list byte.
        for (int b = 0; b < qpr::MOD_RECORD_BYTES; ++b) EXPECT_EQ(f.b[b], b == c.byte ? 1 : 0) << c.letter << " byte " << b;
    }
    EXPECT_TRUE(host_.messages().empty());
}

TEST_P(ModifierTest, UnknownLettersWarnOnceEachAndAreSkipped) {
    int valid = -1;
    const qpr::ModifierFlags f = parse("zIj", mb::CALLER_KCOMPARE, 3, &valid);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(f.b[qpr::MOD_I], 1);
    ASSERT_EQ(host_.messages().size(), 2u);
    EXPECT_EQ(host_.messages()[0].number, 6);
    EXPECT_EQ(host_.messages()[0].inserts, (std::vector<std::string>{"FN", "Z"}));
    EXPECT_EQ(host_.messages()[1].inserts, (std::vector<std::string>{"FN", "J"}));
}

// Eight letters go to KCOMPRESS: k is taken and the other seven are refused with one warning each.
// A refused letter such as b leaves its byte at 0.
TEST_P(ModifierTest, KcompressRefusesTheLettersItDoesNotKnow) {
    int valid = -1;
    const qpr::ModifierFlags f = parse("bEmQrV:k", mb::CALLER_KCOMPRESS, 3, &valid);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(f.b[qpr::MOD_K], 1);
    EXPECT_EQ(f.b[qpr::MOD_B], 0);
    EXPECT_EQ(host_.messages().size(), 7u);
}

// Text of blanks only and empty text both return 0 without a warning.
TEST_P(ModifierTest, BlanksAndEmptyStringsSetNothing) {
    int valid = -1;
    qpr::ModifierFlags f = parse("   ", mb::CALLER_KCOMPARE, 3, &valid);
    EXPECT_EQ(valid, 0);
    f = parse("", mb::CALLER_KCOMPARE, 3, &valid);
    EXPECT_EQ(valid, 0);
    EXPECT_TRUE(host_.messages().empty());
}

// The no-list byte depends on the caller's kind and argument count. SCAN sets it with 2 arguments
// but not 4. SCAN_ROUTINE sets it with 4 but not 6.
TEST_P(ModifierTest, ListByteFollowsTheCallersKindAndArgumentCount) {
    EXPECT_EQ(parse("i", mb::CALLER_SCAN, 2).b[qpr::MOD_NO_LIST], 1);
    EXPECT_EQ(parse("i", mb::CALLER_SCAN, 4).b[qpr::MOD_NO_LIST], 0);
    EXPECT_EQ(parse("i", mb::CALLER_SCAN_ROUTINE, 4).b[qpr::MOD_NO_LIST], 1);
    EXPECT_EQ(parse("i", mb::CALLER_SCAN_ROUTINE, 6).b[qpr::MOD_NO_LIST], 0);
    EXPECT_EQ(parse("i", mb::CALLER_KCOMPARE, 3).b[qpr::MOD_NO_LIST], 0);
}

// constantString hands the list back in the service's own units. There are 17 units, each 2 bytes
// wide at 16-bit width and 1 byte otherwise.
TEST_P(ModifierTest, ConstantListsAreInTheServicesUnits) {
    const qpr::host::UniString s = mb::constantString(table_, mb::LIST_DEFAULT_DELIMITERS);
    EXPECT_EQ(s.units, 17);
    EXPECT_EQ(s.unitBytes, GetParam() == 16 ? 2u : 1u);
    // The same list, in the same order, as the library state's default delimiter table.
    for (size_t i = 0; i < sizeof qpr::DEFAULT_DELIMITERS - 1; ++i) {
        EXPECT_EQ(qpr::host::uniSearch(table_, &s, static_cast<uint8_t>(qpr::DEFAULT_DELIMITERS[i])),
                  static_cast<int64_t>(i));
    }
    const qpr::host::UniString letters = mb::constantString(table_, mb::LIST_NAME_CHARS);
    // uniStringCount counts the list through the service, while the other three lists have their
    // lengths read directly.
    EXPECT_EQ(qpr::host::uniStringCount(table_, &letters), 63);
    EXPECT_EQ(mb::LIST_LETTERS.length, 53);
    EXPECT_EQ(mb::LIST_PUNCT_EXTRA.length, 9);
    EXPECT_EQ(mb::LIST_QUOTES.length, 2);
}

// Only the second case needs the service. Multi-byte text alone is not enough, because the same
// text with flags 2 needs no service, and neither does ASCII with flags 10.
TEST_P(ModifierTest, ServiceIsNeededOnlyForMultiByteText) {
    struct Case {
        const char* text;
        uint8_t flags;
        bool needed;
    } cases[] = {{"abc", 10, false}, {"日本", 10, true}, {"日本", 2, false}};
    for (const Case& c : cases) {
        Text v(c.text);
        // The block is built in zeroed storage of argBlockBytes(1) bytes. Its one argument points
        // at v, which lives until the end of the loop pass.
        std::vector<uint8_t> storage(qpr::argBlockBytes(1), 0);
        auto* block = reinterpret_cast<qpr::ArgBlock*>(storage.data());
        block->argc = 1;
        block->arg(0).flags = c.flags;
        block->arg(0).value = &v.v;
        EXPECT_EQ(mb::needsUnicodeService(block) != nullptr, c.needed) << c.text;
    }
}

// Runs every ModifierTest at 8-bit and at 16-bit Unicode units.
INSTANTIATE_TEST_SUITE_P(Units, ModifierTest, ::testing::Values(8, 16));

// A name literal is quoted text followed by N or n, with a doubled quote standing for one quote.
// On any other shape the function returns -1 and writes nothing: a missing suffix, mismatched
// quote marks or a lone inner quote. For example, "'a'''N" gives "a'".
TEST(NameLiteral, QuotedTextFollowedByN) {
    struct Case {
        const char* in;
        const char* out;  // null: not a name literal
    } cases[] = {
        {"'a''b'N", "a'b"}, {"\"x y\"n", "x y"}, {"'ab'", nullptr}, {"'a'b'N", nullptr}, {"abc", nullptr},
        {"''n", ""},        {"'a\"N", nullptr},  {"'''N", nullptr}, {"'a'''N", "a'"},   {"'ab''N", nullptr},
    };
    for (const Case& c : cases) {
        const std::string in = c.in;
        // Filling out with 0xEE shows whether a rejected literal wrote anything.
        std::vector<uint8_t> out(in.size() + 1, 0xEE);
        const int64_t n = qpr::unquoteNameLiteral(reinterpret_cast<const uint8_t*>(in.data()),
                                                  static_cast<int64_t>(in.size()), out.data(),
                                                  static_cast<int64_t>(out.size()));
        if (c.out == nullptr) {
            EXPECT_EQ(n, -1) << c.in;
            EXPECT_EQ(out[0], 0xEE) << "nothing written for " << c.in;
        } else {
            ASSERT_EQ(n, static_cast<int64_t>(std::string(c.out).size())) << c.in;
            EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.out);
        }
    }
}

// The limit is the output room. With room 32, 32 x's give 32, and 33 x's give -1 with out
// untouched.
TEST(NameLiteral, TooLongForTheRoomIsLeftAlone) {
    const std::string in = "'" + std::string(32, 'x') + "'n";
    uint8_t out[33];
    std::memset(out, 0xEE, sizeof out);
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    EXPECT_EQ(qpr::unquoteNameLiteral(p, static_cast<int64_t>(in.size()), out, 32), 32);
    const std::string longer = "'" + std::string(33, 'x') + "'n";
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(qpr::unquoteNameLiteral(reinterpret_cast<const uint8_t*>(longer.data()),
                                      static_cast<int64_t>(longer.size()), out, 32),
              -1);
    EXPECT_EQ(out[0], 0xEE);
}

// Input and output may share a buffer. This works here because the leading quote is dropped and
// each doubled quote shrinks to one, so each byte is written at or before the place it is read
// from.
TEST(NameLiteral, UnquotesInPlace) {
    std::string in = "'a''b''c'N";
    auto* p = reinterpret_cast<uint8_t*>(&in[0]);
    const int64_t n = qpr::unquoteNameLiteral(p, static_cast<int64_t>(in.size()), p, static_cast<int64_t>(in.size()));
    EXPECT_EQ(in.substr(0, static_cast<size_t>(n)), "a'b'c");
}

// ---- the byte-wise reader ---------------------------------------------------------------------

class ByteModifierTest : public qprtest::LinkedModuleTest {
protected:
    // Runs in a Latin-1 session without the Unicode string checks.
    ByteModifierTest() : LinkedModuleTest(hx::Encoding::Latin1) {}

    // Runs the byte-wise reader against a list of accepted letters. A null list is used below when
    // only the class letters matter.
    qpr::ModifierFlags read(const std::string& modifiers, const char* accepted, int* valid = nullptr) {
        Text m(modifiers);
        qpr::ModifierFlags f;
        const int v = qpr::readModifierBytes(&m.v, accepted, "FN", &f);
        if (valid) *valid = v;
        return f;
    }
};

// Letters are upper-cased and blanks skipped. Letters outside the list warn in text order, so ':'
// comes before Z, and set no byte. Here valid is 3, one for each of K, T and O.
TEST_F(ByteModifierTest, UpperCasesSkipsBlanksAndWarnsAboutTheRest) {
    int valid = -1;
    const qpr::ModifierFlags f = read("k t:zO", qpr::COMPRESS_MODIFIERS, &valid);
    EXPECT_EQ(valid, 3);
    EXPECT_TRUE(f.has(qpr::MOD_K));
    EXPECT_TRUE(f.has(qpr::MOD_T));
    EXPECT_TRUE(f.has(qpr::MOD_O));
    EXPECT_FALSE(f.has(qpr::MOD_COLON));
    ASSERT_EQ(host_.messages().size(), 2u);
    EXPECT_EQ(host_.messages()[0].inserts, (std::vector<std::string>{"FN", ":"}));
    EXPECT_EQ(host_.messages()[1].inserts, (std::vector<std::string>{"FN", "Z"}));
}

// Walks A to Z one letter at a time. The nine letters in the string give 0 and one warning each,
// nine warnings in all, and every other letter gives 1.
TEST_F(ByteModifierTest, CompressLettersAreThoseKcompressTakes) {
    // The letters COMPRESS warns about are exactly those KCOMPRESS's service parser refuses.
    for (char c = 'A'; c <= 'Z'; ++c) {
        int valid = -1;
        read(std::string(1, c), qpr::COMPRESS_MODIFIERS, &valid);
        const bool refused = std::string("BEJMQRVYZ").find(c) != std::string::npos;
        EXPECT_EQ(valid, refused ? 0 : 1) << c;
    }
    EXPECT_EQ(host_.messages().size(), 9u);
}

// Each case reads the letters with no accepted list and fills a 256-entry byte set from the flags.
// The input is filtered through that set. For example, n keeps "a1B_" from "a1B_-".
TEST_F(ByteModifierTest, ClassLettersAddTheirBytes) {
    struct Case {
        const char* letters;
        const char* in;
        const char* out;
    } cases[] = {
        {"d", "a1b2", "12"},   {"a", "a1B_", "aB"},   {"f", "a1B_", "aB_"}, {"n", "a1B_-", "a1B_"},
        {"u", "aBcD", "BD"},   {"l", "aBcD", "ac"},   {"h", "a\tb", "\t"},  {"x", "0xfg", "0f"},
        {"p", "a,b.", ",."},   {"s", "a b\n", " \n"}, {"c", "a\x01", "\x01"},
    };
    for (const Case& c : cases) {
        const qpr::ModifierFlags f = read(c.letters, nullptr);
        uint8_t set[256] = {};
        qpr::addModifierClasses(f, set);
        std::string kept;
        for (const char* p = c.in; *p; ++p) {
            if (set[static_cast<uint8_t>(*p)]) kept += *p;
        }
        EXPECT_EQ(kept, c.out) << c.letters;
    }
}

// Starts the module itself in a Shift-JIS session, with no fixture. The looked-up table must not
// report UTF-8. Caching the table must not change the pointer that lookup returns. Marking the
// service unavailable must show through uniAvailable on that pointer.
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
