// The module as the host sees it: loaded from the library file, reached only through its two
// exports, the records they lead to and the vectors its builder makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"

namespace {

// memcpy reads a value at any offset, with no alignment or aliasing requirement on the block.
template <typename T>
T at(const uint8_t* p, size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}
// Reads the pointer word at the offset and treats it as a C string.
const char* textAt(const uint8_t* p, size_t offset) { return at<const char*>(p, offset); }

constexpr int SLOTS = 46;
using Vector = std::vector<void*>;  // words 0..46

class ModuleAbiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module_.load(QPR_DEFAULT_MODULE)) << module_.error();
        image_ = module_.start(host_);
        ASSERT_NE(image_, nullptr);
    }
    // Only used-byte violations are checked here; pool blocks are checked by the tests that make
    // them.
    void TearDown() override { EXPECT_EQ(host_.usedViolations(), 0u); }

    // Opens another session of the encoding on each call; a null build gives an empty vector,
    // otherwise its 47 words are copied out.
    Vector vectorFor(hx::Encoding e) {
        host_.openSession(e);
        void** v = module_.buildVector();
        if (v == nullptr) return {};
        return Vector(v, v + SLOTS + 1);
    }

    hx::Host host_;
    hx::Module module_;
    const uint8_t* image_ = nullptr;
};

TEST_F(ModuleAbiTest, ExportsExactlyTheTwoEntryPoints) {
    std::vector<std::string> names = module_.exportedNames();
    // Sorted, so the order in which the library lists its exports does not matter.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hxvercn1", "mcn_main"}));
}

TEST_F(ModuleAbiTest, ImageInformationBlock) {
    // The 22-character marker is zero-filled to 24 bytes, so its NUL and one more zero byte are
    // compared too.
    const char marker[24] = "QPR_Image_Information=";
    EXPECT_EQ(std::memcmp(image_, marker, 24), 0);
    EXPECT_EQ(at<uint32_t>(image_, 24), 0xB0BDEBEDu);
    EXPECT_EQ(at<uint32_t>(image_, 28), 8u);
    EXPECT_EQ(at<char>(image_, 32 + 5), '\0') << "short release NUL-padded";
    EXPECT_GT(std::strlen(reinterpret_cast<const char*>(image_ + 32)), 0u);
    EXPECT_GT(std::strlen(reinterpret_cast<const char*>(image_ + 38)), 0u);
    // The text at 38 has to end before the date field at 58, leaving it at most 19 characters and
    // its NUL.
    EXPECT_LT(std::strlen(reinterpret_cast<const char*>(image_ + 38)), 20u);
    const std::string date(reinterpret_cast<const char*>(image_ + 58));
    ASSERT_EQ(date.size(), 11u) << "Mmm dd yyyy";
    EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(date.substr(0, 3)), std::string::npos);
    // The date field runs from 58 to 88, where the pointer word begins.
    for (size_t i = date.size(); i < 30; ++i) EXPECT_EQ(image_[58 + i], 0) << "build date padding " << i;
    EXPECT_EQ(at<const uint8_t*>(image_, 88), image_ + 112) << "points at its own descriptor word";
    ASSERT_NE(textAt(image_, 96), nullptr);
    EXPECT_GT(std::strlen(textAt(image_, 96)), 0u);
    // "001" is compared with its five zero padding bytes.
    const char text001[8] = "001";
    EXPECT_EQ(std::memcmp(image_ + 104, text001, 8), 0);
    EXPECT_NE(at<const void*>(image_, 112), nullptr);
    EXPECT_EQ(at<uint64_t>(image_, 120), 0u);
    for (size_t i = 336; i < 352; ++i) EXPECT_EQ(image_[i], 0) << "offset " << i;
}

TEST_F(ModuleAbiTest, ModuleDescriptor) {
    const uint8_t* d = module_.descriptor();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(at<uint16_t>(d, 0), 0);
    EXPECT_EQ(at<uint16_t>(d, 2), 0xFFFF);
    EXPECT_EQ(at<uint32_t>(d, 4), 1024u);
    EXPECT_EQ(at<uint32_t>(d, 8), 1024u);
    const char name[12] = "qprwunls";
    EXPECT_EQ(std::memcmp(d + 12, name, 12), 0);
    EXPECT_NE(at<void*>(d, 24), nullptr);
    EXPECT_EQ(at<uint32_t>(d, 32), 1u);
    EXPECT_EQ(at<uint32_t>(d, 36), 9683u);
    EXPECT_EQ(at<uint32_t>(d, 40), 4441548u);
    EXPECT_EQ(at<uint32_t>(d, 44), 15u);
    EXPECT_EQ(at<uint32_t>(d, 72), 3u);

    // Both entries are called with four null pointers and must answer 1.
    for (size_t offset : {size_t{48}, size_t{64}}) {
        auto fn = at<hx::VectorBuilderFn>(d, offset);
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(fn(nullptr, nullptr, nullptr, nullptr)), 1u) << offset;
    }
}

// What the forwarding function hands to group 1 slot 2.
struct ForwardCapture {
    static void* args[4];
    static void* target(void* a, void* b, void* c, void* d) {
        args[0] = a;
        args[1] = b;
        args[2] = c;
        args[3] = d;
        // Runs the host's used-byte check for the forward slot, so TearDown's violation count also
        // covers this call.
        hx::Host::current()->checkUsed(qpr::host::HX_GROUP_FORWARD, qpr::host::HX_SLOT_FORWARD);
        return reinterpret_cast<void*>(uintptr_t{0x5150});
    }
};
void* ForwardCapture::args[4];

TEST_F(ModuleAbiTest, ForwardingFunctionPassesItsArgumentsThrough) {
    // First through the host's own target, then through one that records every argument.
    auto forward = at<hx::VectorBuilderFn>(module_.descriptor(), 56);
    ASSERT_NE(forward, nullptr);
    int a = 0, b = 0, c = 0, d = 0;
    const uint64_t before = host_.forwardCalls();
    forward(&a, &b, &c, &d);
    EXPECT_EQ(host_.forwardCalls(), before + 1);
    // The host's own target counts its calls and keeps the first argument.
    EXPECT_EQ(host_.lastForwardArgument(), &a);

    host_.setSlot(qpr::host::HX_GROUP_FORWARD, qpr::host::HX_SLOT_FORWARD,
                  reinterpret_cast<void*>(&ForwardCapture::target));
    void* answer = forward(&a, &b, &c, &d);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(answer), 0x5150u) << "the answer comes back unchanged";
    EXPECT_EQ(ForwardCapture::args[0], &a);
    EXPECT_EQ(ForwardCapture::args[1], &b);
    EXPECT_EQ(ForwardCapture::args[2], &c);
    EXPECT_EQ(ForwardCapture::args[3], &d);
}

TEST_F(ModuleAbiTest, VersionRecordIsCopiedExactly) {
    constexpr size_t GUARD = 64;
    std::vector<uint8_t> out(hx::VERSION_RECORD_BYTES + GUARD, 0xCC);
    module_.versionRecord(out.data());
    // Words 17 to 25 of the record are zero.
    for (size_t i = 136; i < 208; ++i) EXPECT_EQ(out[i], 0) << "zero word byte " << i;
    // The 0xCC guard bytes show that no more than the record was written.
    for (size_t i = 208; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC) << "written past the record at " << i;
    EXPECT_EQ(std::memcmp(out.data(), image_ + 128, hx::VERSION_RECORD_BYTES), 0) << "the block carries the same record";

    const uint8_t* r = out.data();
    struct TextWord {
        size_t word;
        size_t length;  // 0: any
        const char* exact;
    };
    const TextWord words[] = {
        {0, 0, nullptr}, {1, 0, nullptr}, {2, 0, ""},      {4, 0, "base"}, {5, 8, nullptr},
        {6, 3, nullptr}, {7, 19, nullptr}, {8, 0, ""},     {9, 0, "version"}, {10, 2, nullptr},
        {11, 0, ""},     {12, 65, nullptr}, {13, 259, nullptr}, {14, 65, nullptr}, {15, 5, nullptr},
        {16, 0, nullptr},
    };
    for (const TextWord& w : words) {
        const char* text = textAt(r, 8 * w.word);
        ASSERT_NE(text, nullptr) << "word " << w.word;
        if (w.exact) {
            EXPECT_STREQ(text, w.exact) << "word " << w.word;
        }
        if (w.length) {
            EXPECT_EQ(std::strlen(text), w.length) << "word " << w.word;
        }
    }
    EXPECT_GT(std::strlen(textAt(r, 0)), 0u);
    // Word 12: 26 characters of name and 39 blanks make the 65 checked in the table.
    EXPECT_EQ(std::string(textAt(r, 96)), "QPR_VERSION_HOTFIX_NUMBER=" + std::string(39, ' '));
    // Word 14: 25 characters of name and 40 blanks, again 65.
    EXPECT_EQ(std::string(textAt(r, 112)), "VERCON_IMAGE_DESCRIPTION=" + std::string(40, ' '));
    // A time in seconds since the Unix epoch, bounded on both sides.
    const uint64_t buildTime = at<uint64_t>(r, 24);
    EXPECT_GT(buildTime, 1577836800u) << "after 2020";
    EXPECT_LT(buildTime, 4102444800u) << "before 2100";
}

// ---- the function vector ----------------------------------------------------------------------

// Slots that the single-byte table fills with the same function.
const std::vector<std::pair<int, int>> SINGLE_BYTE_SAME = {
    {4, 9}, {4, 10}, {5, 11}, {5, 12}, {15, 36}, {27, 45}, {16, 37}, {17, 38},
    {24, 43}, {21, 22}, {31, 46}, {32, 46},
};
// Which slots hold different functions is the slot table's data, and the slots of functions not
// written yet all hold the one stand-in; the unit tests check every slot of every kind of vector
// against the table (test_slot_table.cpp). Here, through the loaded library, the vectors must be
// complete and keep the functions the table shares.

TEST_F(ModuleAbiTest, SingleByteVector) {
    Vector v = vectorFor(hx::Encoding::Latin1);
    ASSERT_EQ(v.size(), SLOTS + 1u);
    EXPECT_EQ(v[0], nullptr) << "word 0 left as the host's allocator made it";
    for (int s = 1; s <= SLOTS; ++s) EXPECT_NE(v[s], nullptr) << "slot " << s;
    // Each pair of slots the single-byte table fills with one function must hold the same pointer.
    for (auto [a, b] : SINGLE_BYTE_SAME) EXPECT_EQ(v[a], v[b]) << a << " and " << b;
    // One build, one block in the vector pool.
    EXPECT_EQ(host_.vectorPool().liveBlocks(), 1u);
}

TEST_F(ModuleAbiTest, SessionWithoutNlsRecordGetsTheSingleByteVector) {
    Vector latin1 = vectorFor(hx::Encoding::Latin1);
    Vector none = vectorFor(hx::Encoding::None);
    ASSERT_FALSE(none.empty());
    EXPECT_EQ(none, latin1);
}

TEST_F(ModuleAbiTest, MultiByteVectors) {
    Vector single = vectorFor(hx::Encoding::Latin1);
    for (hx::Encoding e : {hx::Encoding::ShiftJis, hx::Encoding::EucJp, hx::Encoding::ShiftCode, hx::Encoding::Utf8}) {
        Vector v = vectorFor(e);
        ASSERT_EQ(v.size(), SLOTS + 1u);
        EXPECT_EQ(v[0], nullptr);
        for (int s = 1; s <= SLOTS; ++s) EXPECT_NE(v[s], nullptr) << "slot " << s;
        // Slots 11 and 12 hold the same function in multi-byte vectors too, as they do in the
        // single-byte one.
        EXPECT_EQ(v[11], v[12]) << "the second copy of mb_find_any_char";
        EXPECT_EQ(v[15], v[36]);
        EXPECT_EQ(v[27], v[45]);
        // Each listed slot holds the same pointer as in the single-byte vector, so those functions
        // decide at call time how to treat the text.
        for (int s : {1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 18, 20, 23, 25, 26, 27, 28, 29, 30, 33, 34, 35, 36, 37, 38,
                      39, 40, 41, 42, 43, 44, 45, 46})
            EXPECT_EQ(v[s], single[s]) << "slot " << s << " is the same function in every session";
    }
}

// Slots 31 and 32 are left out of the compare; every other slot matches the Shift_JIS vector.
TEST_F(ModuleAbiTest, Utf8VectorDiffersOnlyInSlots31And32) {
    Vector general = vectorFor(hx::Encoding::ShiftJis);
    Vector utf8 = vectorFor(hx::Encoding::Utf8);
    ASSERT_EQ(utf8.size(), SLOTS + 1u);
    for (int s = 1; s <= SLOTS; ++s) {
        if (s == 31 || s == 32) continue;
        EXPECT_EQ(utf8[s], general[s]) << "slot " << s;
    }
}

TEST_F(ModuleAbiTest, EachBuildAllocatesANewVector) {
    host_.openSession(hx::Encoding::Latin1);
    void** first = module_.buildVector();
    void** second = module_.buildVector();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(host_.vectorPool().liveBlocks(), 2u);
    // 47 words of 8 bytes each.
    EXPECT_EQ(host_.vectorPool().blockSize(first), 376u);
}

TEST_F(ModuleAbiTest, VectorPoolFailureGivesNull) {
    host_.openSession(hx::Encoding::Latin1);
    // Only the first request fails; nothing is left allocated after it.
    host_.vectorPool().failAt(1);
    EXPECT_EQ(module_.buildVector(), nullptr);
    EXPECT_EQ(host_.vectorPool().liveBlocks(), 0u);
    EXPECT_NE(module_.buildVector(), nullptr) << "the next request succeeds";
}

TEST_F(ModuleAbiTest, CompareThroughTheVector) {
    for (hx::Encoding e : {hx::Encoding::Latin1, hx::Encoding::Utf8}) {
        Vector v = vectorFor(e);
        ASSERT_FALSE(v.empty());
        auto compare = reinterpret_cast<qpr::SlotFunction>(v[1]);
        struct Case {
            std::vector<hx::CallArg> args;
            double expected;
        };
        // Trailing blanks do not count ("abc" equals "abc   "), and ":" compares only as far as
        // the shorter value, so "abcdef" equals "abc".
        const Case cases[] = {
            {{hx::CallArg::text("abc"), hx::CallArg::text("abc   ")}, 0},
            {{hx::CallArg::text("abc"), hx::CallArg::text("abd")}, -3},
            {{hx::CallArg::text("ABC"), hx::CallArg::text("abd"), hx::CallArg::text("i")}, -3},
            {{hx::CallArg::text("abcdef"), hx::CallArg::text("abc"), hx::CallArg::text(":")}, 0},
        };
        for (const Case& c : cases) {
            hx::CallResult r = hx::callSlot(host_, compare, qpr::ResultKind::Number, c.args);
            EXPECT_EQ(r.status, 0u);
            EXPECT_EQ(r.number, c.expected);
        }
        // The third argument 2.5 is not a whole number: the call fails, writes no number, and sets
        // bit 0 in that argument's status.
        hx::CallResult bad = hx::callSlot(host_, compare, qpr::ResultKind::Number,
                                          {hx::CallArg::text("a"), hx::CallArg::text("b"), hx::CallArg::num(2.5)});
        EXPECT_EQ(bad.status, 0x0001D804u);
        EXPECT_FALSE(bad.numberWritten);
        ASSERT_EQ(bad.argStatus.size(), 3u);
        EXPECT_EQ(bad.argStatus[2] & 1, 1);
        // A failed call still leaves no block in the general pool.
        EXPECT_EQ(host_.generalPool().liveBlocks(), 0u);
    }
}

}  // namespace
