// The decoder's rule for UTF-8 as the module reads it (strfn/kernels/utf8_strict.h): each
// character the module reads is the one the host's decoder reads, and every build of the count
// gives the decoder's count, over text, broken sequences cut and joined at every place, and
// stretches long enough for the 32-byte blocks, with the count started at every character start.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hxhost/encoding.h"
#include "strfn/kernels/utf8_strict.h"
#include "tests/unit/cpu_builds.h"

namespace {

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The host decoder's characters of s[from, to), from a character start.
int64_t decoderCount(const std::string& s, size_t from, size_t to) {
    hx::CharDecoder decoder(hx::Encoding::Utf8);
    int64_t count = 0;
    for (size_t i = from; i < to; ++count) i += decoder.next(bytesOf(s), s.size(), i).length;
    return count;
}

std::string mixedBytes(std::mt19937& rng, size_t length) {
    const char* pieces[] = {"a",        "word ",    "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xE0\xA0\x80",
                            "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF", "\xC3",  "\xE2\x82", "\x80", "\xBF\xBF",
                            "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF0\x80\x80\x80",
                            "\xF4\x90\x80\x80", "\xF5\x80", "\xFF", "\xF8\x88\x80\x80\x80", "\xE2\x41"};
    std::string s;
    while (s.size() < length) {
        if (rng() % 3 == 0) {
            s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        } else {
            // Long clean stretches, so that whole blocks pass.
            const char* clean[] = {"plain ascii text ", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "caf\xC3\xA9 "};
            for (int k = static_cast<int>(rng() % 6); k >= 0; --k) s += clean[rng() % 3];
        }
    }
    s.resize(length);
    return s;
}

TEST(Utf8WellFormed, EachCharacterIsTheDecodersCharacter) {
    std::mt19937 rng(31);
    for (int round = 0; round < 300; ++round) {
        const std::string s = mixedBytes(rng, rng() % 200);
        hx::CharDecoder decoder(hx::Encoding::Utf8);
        for (size_t i = 0; i < s.size();) {
            const hx::CharStep step = decoder.next(bytesOf(s), s.size(), i);
            const qpr::mb::Utf8Char c = qpr::mb::utf8CharAt(bytesOf(s), static_cast<int64_t>(s.size()), static_cast<int64_t>(i));
            ASSERT_EQ(c.length, static_cast<int64_t>(step.length)) << "round " << round << " at " << i;
            ASSERT_EQ(c.wellFormed, step.code < hx::UNDECODABLE_BASE) << "round " << round << " at " << i;
            if (c.wellFormed) {
                ASSERT_EQ(c.key, step.code);
            }
            i += step.length;
        }
    }
}

TEST(Utf8WellFormed, EveryBuildCountsTheDecodersCharacters) {
    std::mt19937 rng(47);
    qprtest::forEachBuild(qpr::mb::utf8WellFormedCount.builds, [&](qpr::mb::Utf8WellFormedCountFn count) {
        for (int round = 0; round < 400; ++round) {
            const std::string s = mixedBytes(rng, rng() % 400);
            const auto n = static_cast<int64_t>(s.size());
            // Starts: 0 and every few character starts; ends anywhere after.
            hx::CharDecoder decoder(hx::Encoding::Utf8);
            for (size_t from = 0; from <= s.size();) {
                const size_t to = from + rng() % (s.size() - from + 1);
                ASSERT_EQ(count(bytesOf(s), n, static_cast<int64_t>(from), static_cast<int64_t>(to)),
                          decoderCount(s, from, to))
                    << "round " << round << " from " << from << " to " << to;
                if (from == s.size()) break;
                for (int k = static_cast<int>(rng() % 40); k >= 0 && from < s.size(); --k) {
                    from += decoder.next(bytesOf(s), s.size(), from).length;
                }
            }
        }
    });
}

// Long clean text with a few bytes that break the rule: after each the count takes up the blocks
// again, and it is still the decoder's count however far the clean text runs on.
TEST(Utf8WellFormed, EveryBuildCountsOnAfterABrokenSequence) {
    std::string clean;
    while (clean.size() < 3000) clean += "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC plain text \xF0\x9F\x98\x80 ";
    const char* breaks[] = {"\x80", "\xC3", "\xE6\x97", "\xF0\x9F\x98", "\xED\xA0\x80", "\xFF", "\xC0\x80"};
    qprtest::forEachBuild(qpr::mb::utf8WellFormedCount.builds, [&](qpr::mb::Utf8WellFormedCountFn count) {
        for (const char* broken : breaks) {
            for (size_t at : {size_t{0}, size_t{5}, size_t{31}, size_t{32}, size_t{63}, size_t{100}, size_t{1500}}) {
                std::string s = clean;
                s.insert(at, broken);
                s.insert(s.size() / 2 + at, broken);
                const auto n = static_cast<int64_t>(s.size());
                ASSERT_EQ(count(bytesOf(s), n, 0, n), decoderCount(s, 0, s.size())) << "break at " << at;
            }
        }
    });
}

}  // namespace
