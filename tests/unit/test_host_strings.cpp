// The session's string object: made once per session on first use, published in host entry 33
// while its session is current, and its operations' answers over whole and broken UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "linked_module_fixture.h"
#include "abi/host_strings.h"

namespace {

namespace hh = qpr::host;

class HostStringsTest : public qprtest::LinkedModuleTest {
protected:
    HostStringsTest() : LinkedModuleTest(hx::Encoding::Utf8) {}

    void* contextWord() {
        return static_cast<void**>(host_.handle()[hh::HX_ENTRY_STRING_CONTEXT])[hh::STRING_CONTEXT_OBJECT_WORD];
    }
    static const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
};

TEST_F(HostStringsTest, MadeOncePerSessionAndFollowsTheCurrentSession) {
    EXPECT_EQ(contextWord(), nullptr);
    void* first = hh::sessionStringObject(session_->handle());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(contextWord(), first);
    EXPECT_EQ(hh::sessionStringObject(session_->handle()), first);

    hx::Session* other = host_.openSession(hx::Encoding::Utf8);
    EXPECT_EQ(contextWord(), nullptr) << "a new session has no object yet";
    void* second = hh::sessionStringObject(other->handle());
    EXPECT_NE(second, first);

    host_.makeCurrent(session_);
    EXPECT_EQ(contextWord(), first);
    host_.closeSession(session_);
    session_ = nullptr;
    EXPECT_EQ(contextWord(), second);
}

struct SpanCase {
    std::string text, set;
    int64_t index;
};

TEST_F(HostStringsTest, SpanAndByteSpanAgree) {
    const SpanCase cases[] = {
        {"aab", "a", 2},
        {"aaa", "a", -1},
        {"", "a", -1},
        {"abc", "", 0},
        {"\xC3\xA9\xC3\xA9x", "\xC3\xA9", 2},          // characters, not bytes
        {"\xC3\xA9", "\xC3", 0},                       // a broken set byte matches no whole character
        {"a\xE2\x82", "a\xE2\x82", -1},                // a cut-off final sequence is a character of its own
        {"\x85\x85" "b", "\x85", 2},                   // stray continuation bytes are single characters
    };
    void* object = hh::sessionStringObject(session_->handle());
    for (const SpanCase& c : cases) {
        hh::HostString text{bytes(c.text), static_cast<int64_t>(c.text.size())};
        hh::HostString set{bytes(c.set), static_cast<int64_t>(c.set.size())};
        EXPECT_EQ(hh::span(object, &text, &set), c.index) << c.text;
        EXPECT_EQ(hh::byteSpan(object, text.data, text.length, set.data, set.length), c.index) << c.text;
    }
}

struct CopyCase {
    std::string piece;
    int64_t room;
    std::string placed;
};

TEST_F(HostStringsTest, PartialCopyPlacesWholeCharactersOnly) {
    const CopyCase cases[] = {
        {"abc", 2, "ab"},
        {"a\xE2\x82\xAC" "b", 3, "a"},            // the euro sign does not fit in the two bytes left
        {"a\xE2\x82\xAC" "b", 4, "a\xE2\x82\xAC"},
        {"\xAC\xAC" "b", 5, "b"},                 // leading stray continuation bytes are dropped
        {"a\xE2\x82", 9, "a"},                    // a cut-off final character is not placed
        {"abc", 0, ""},
    };
    void* object = hh::sessionStringObject(session_->handle());
    for (const CopyCase& c : cases) {
        std::string out(16, '#');
        int64_t n = hh::partialCopy(object, bytes(c.piece), static_cast<int64_t>(c.piece.size()), c.room,
                                    reinterpret_cast<uint8_t*>(&out[0]));
        EXPECT_EQ(out.substr(0, static_cast<size_t>(n)), c.placed) << c.piece;
        EXPECT_EQ(out[static_cast<size_t>(n)], '#') << "nothing beyond the bytes placed";
    }
}

}  // namespace
