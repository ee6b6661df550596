// The linear searches behind find_string and COUNT: the two-way search on its own (plain and
// through a case table), and the byte-search and counting kernels in every processor build on
// texts where their quick filters keep finding candidates that fail late, so that they hand over
// to the two-way search part way through. Every answer is checked against a plain search.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "strfn/kernels/byte_search.h"
#include "strfn/kernels/count_core.h"
#include "strfn/kernels/two_way.h"
#include "tests/unit/cpu_builds.h"

namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int64_t len(const std::string& s) { return static_cast<int64_t>(s.size()); }

// ASCII upper-casing, the shape of the host's case table.
struct FoldTable {
    uint8_t t[256];
    FoldTable() {
        for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
    }
};
const FoldTable FOLD;

bool sameAt(const std::string& hay, size_t at, const std::string& needle, bool folded) {
    for (size_t k = 0; k < needle.size(); ++k) {
        const uint8_t a = static_cast<uint8_t>(hay[at + k]), b = static_cast<uint8_t>(needle[k]);
        if (folded ? FOLD.t[a] != FOLD.t[b] : a != b) return false;
    }
    return true;
}

int64_t plainFind(const std::string& hay, const std::string& needle, size_t from, bool folded) {
    if (needle.empty()) return -1;
    for (size_t at = from; at + needle.size() <= hay.size(); ++at) {
        if (sameAt(hay, at, needle, folded)) return static_cast<int64_t>(at);
    }
    return -1;
}

int64_t plainCount(const std::string& hay, const std::string& needle, bool folded) {
    int64_t count = 0;
    for (int64_t at = plainFind(hay, needle, 0, folded); at >= 0;
         at = plainFind(hay, needle, static_cast<size_t>(at) + needle.size(), folded)) {
        ++count;
    }
    return count;
}

std::string randomOver(std::mt19937& rng, size_t n, const char* alphabet, size_t letters) {
    std::string s(n, 'a');
    for (char& c : s) c = alphabet[rng() % letters];
    return s;
}

// Pairs that make filters fail late: long runs of one byte with a different byte in the middle
// or near an end (first and last bytes agree at almost every place), periodic excerpts, and
// random text over two or three letters.
struct Pair {
    std::string hay, needle;
};

std::vector<Pair> hardPairs() {
    std::vector<Pair> pairs;
    for (size_t m : {2u, 3u, 7u, 33u, 300u, 2000u}) {
        const std::string run(m, 'a');
        std::string middle = run;
        middle[m / 2] = 'b';
        std::string nearEnd = run;
        nearEnd[m - 2 < m ? m - 2 : 0] = 'b';
        const std::string hay = std::string(6000, 'a');
        pairs.push_back({hay, middle});
        pairs.push_back({hay + middle, middle});
        pairs.push_back({hay + nearEnd + "a", nearEnd});
        pairs.push_back({hay, run});
        pairs.push_back({hay + "b" + hay, run + "b" + run.substr(0, m / 3)});
        std::string periodic;
        while (periodic.size() < m) periodic += "abaab";
        std::string periodicHay;
        while (periodicHay.size() < 5000) periodicHay += "abaab";
        pairs.push_back({periodicHay, periodic});
        pairs.push_back({periodicHay + "x" + periodic, periodic + "x"});
    }
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        const size_t letters = 2 + rng() % 2;
        std::string hay = randomOver(rng, rng() % 3000, "abc", letters);
        std::string needle = randomOver(rng, 1 + rng() % 40, "abc", letters);
        if (round % 3 == 0 && needle.size() < hay.size()) hay.replace(rng() % (hay.size() - needle.size()), needle.size(), needle);
        pairs.push_back({hay, needle});
    }
    // Long excerpts (the two-way search then skips on the byte under the excerpt's end): periodic
    // ones with a byte out of place now and then, over texts built from their own pieces.
    for (int round = 0; round < 300; ++round) {
        const std::string unit = randomOver(rng, 1 + rng() % 5, "ab", 2);
        std::string needle;
        while (needle.size() < 32 + rng() % 100) needle += unit;
        if (round % 2 == 0) needle[rng() % needle.size()] = "abc"[rng() % 3];
        std::string hay;
        while (hay.size() < 4000) {
            const size_t cut = rng() % needle.size();
            hay += round % 3 == 0 ? needle : needle.substr(0, cut) + unit.substr(0, rng() % (unit.size() + 1));
        }
        pairs.push_back({hay, needle});
    }
    pairs.push_back({"ab", "abc"});
    pairs.push_back({"", "a"});
    return pairs;
}

TEST(TwoWaySearch, FindsEveryOccurrenceAPlainSearchFinds) {
    for (const Pair& p : hardPairs()) {
        if (p.needle.empty()) continue;
        const qpr::search::TwoWay<qpr::search::Identity> plain(bytes(p.needle), len(p.needle), {});
        for (size_t from : {size_t{0}, size_t{1}, p.hay.size() / 2}) {
            ASSERT_EQ(plain.find(bytes(p.hay), len(p.hay), static_cast<int64_t>(from)), plainFind(p.hay, p.needle, from, false))
                << p.hay.size() << " / " << p.needle << " from " << from;
        }
    }
}

// Long periodic excerpts over short texts made of their own pieces: every occurrence in turn, so
// each skip on the byte under the excerpt's end is tried right after a period's worth matched.
TEST(TwoWaySearch, LongPeriodicExcerptsFindEveryOccurrence) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20000; ++round) {
        const size_t letters = 2 + rng() % 2;
        const std::string unit = randomOver(rng, 1 + rng() % 6, "abc", letters);
        std::string needle;
        while (needle.size() < 32 + rng() % 40) needle += unit;
        if (rng() % 2) needle[rng() % needle.size()] = "abc"[rng() % 3];
        std::string hay;
        const size_t n = rng() % 400;
        while (hay.size() < n) {
            hay += rng() % 3 == 0 ? needle : needle.substr(0, rng() % needle.size());
            if (rng() % 4 == 0) hay += "abc"[rng() % 3];
        }
        const qpr::search::TwoWay<qpr::search::Identity> twoWay(bytes(needle), len(needle), {});
        for (int64_t from = 0;;) {
            const int64_t want = plainFind(hay, needle, static_cast<size_t>(from), false);
            ASSERT_EQ(twoWay.find(bytes(hay), len(hay), from), want) << hay << " / " << needle << " from " << from;
            if (want < 0) break;
            from = want + 1;
        }
    }
}

TEST(TwoWaySearch, ThroughACaseTableMatchesBothCases) {
    std::mt19937 rng(23);
    for (int round = 0; round < 500; ++round) {
        const std::string hay = randomOver(rng, rng() % 400, "aAbB", 4);
        const std::string needle = randomOver(rng, 1 + rng() % 12, "aAbB", 4);
        const qpr::search::TwoWay<qpr::search::Folded> folded(bytes(needle), len(needle), {FOLD.t});
        ASSERT_EQ(folded.find(bytes(hay), len(hay), 0), plainFind(hay, needle, 0, true)) << hay << " / " << needle;
    }
}

TEST(TwoWaySearch, OverCharacterCodes) {
    std::mt19937 rng(31);
    const uint32_t letters[] = {0x3042, 0x3044, 0x0DC00093, 0x41};
    for (int round = 0; round < 500; ++round) {
        std::vector<uint32_t> hay(rng() % 300), needle(1 + rng() % 10);
        for (uint32_t& c : hay) c = letters[rng() % 2 + (round % 3 == 0 ? rng() % 3 : 0)];
        for (uint32_t& c : needle) c = letters[rng() % 2 + (round % 3 == 0 ? rng() % 3 : 0)];
        int64_t expected = -1;
        for (size_t at = 0; expected < 0 && at + needle.size() <= hay.size(); ++at) {
            if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<std::ptrdiff_t>(at))) {
                expected = static_cast<int64_t>(at);
            }
        }
        const qpr::search::TwoWay<qpr::search::Codes, uint32_t> codes(needle.data(), static_cast<int64_t>(needle.size()), {});
        ASSERT_EQ(codes.find(hay.data(), static_cast<int64_t>(hay.size()), 0), expected) << round;
    }
}

TEST(FindBytes, EveryBuildFindsLikeAPlainSearchWhereCandidatesFailLate) {
    const std::vector<Pair> pairs = hardPairs();
    qprtest::forEachBuild(qpr::findBytes.builds, [&](qpr::FindBytesFn find) {
        for (const Pair& p : pairs) {
            ASSERT_EQ(find(bytes(p.hay), len(p.hay), bytes(p.needle), len(p.needle)), plainFind(p.hay, p.needle, 0, false))
                << p.hay.size() << " / " << p.needle;
        }
    });
}

TEST(CountKernel, EveryBuildCountsLikeAPlainSearchWhereCandidatesFailLate) {
    const std::vector<Pair> pairs = hardPairs();
    qprtest::forEachBuild(qpr::count::countOccurrences.builds, [&](qpr::count::CountOccurrencesFn count) {
        for (const Pair& p : pairs) {
            ASSERT_EQ(count(bytes(p.hay), len(p.hay), bytes(p.needle), len(p.needle)), plainCount(p.hay, p.needle, false))
                << p.hay.size() << " / " << p.needle;
        }
    });
}

TEST(CountKernel, FoldedCountIsAPlainFoldedCount) {
    std::vector<Pair> pairs = hardPairs();
    std::mt19937 rng(29);
    for (int round = 0; round < 300; ++round) {
        pairs.push_back({randomOver(rng, rng() % 600, "aAbB", 4), randomOver(rng, 1 + rng() % 9, "aAbB", 4)});
    }
    for (const Pair& p : pairs) {
        ASSERT_EQ(qpr::count::countOccurrencesFolded(bytes(p.hay), len(p.hay), bytes(p.needle), len(p.needle), FOLD.t),
                  plainCount(p.hay, p.needle, true))
            << p.hay.size() << " / " << p.needle;
    }
}

}  // namespace
