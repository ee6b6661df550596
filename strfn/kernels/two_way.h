// The search that stays linear whatever the excerpt: the two-way string matching algorithm of
// Crochemore and Perrin. The excerpt is cut once at a critical factorization (the later of the
// two maximal suffixes for the byte order and its reverse); a search then compares the right
// part left to right and the left part right to left, and shifts by the excerpt's period or past
// the mismatch, so no text byte is compared more than a few times and nothing is allocated.
//
// Bytes are compared through a Map: Identity for plain searches, Folded for a 256-byte case table
// (two bytes match when the table gives both the same value). The byte searches and COUNT fall
// back to it when their quick filters keep finding candidates that do not match.
//
// Over bytes, each place is first tried on the text byte under the excerpt's last byte: a table
// of how far that byte stands from the excerpt's end lets the search skip places the excerpt
// cannot match there (a Horspool shift), so a long excerpt reads only part of the text. The shift
// never passes a match, and a periodic excerpt forgets what it had matched when it skips.
#pragma once

#include <cstdint>
#include <type_traits>

namespace qpr {
namespace search {

struct Identity {
    uint8_t operator()(uint8_t b) const { return b; }
};

struct Folded {
    const uint8_t* table;
    uint8_t operator()(uint8_t b) const { return table[b]; }
};

// Character codes compared as they are (the search over decoded text).
struct Codes {
    uint32_t operator()(uint32_t c) const { return c; }
};

template <typename Map, typename Unit = uint8_t>
class TwoWay {
public:
    // needle[0..m), m ≥ 1; the needle must outlive the searcher.
    TwoWay(const Unit* needle, int64_t m, Map map) : needle_(needle), m_(m), map_(map) {
        factorize();
        if constexpr (SKIPS) {
            skips_ = m_ >= LONG_EXCERPT;
            if (skips_) fillSkips();
        }
    }

    // Offset of the first occurrence that starts at or after `from` in hay[0..n); −1 when none.
    int64_t find(const Unit* hay, int64_t n, int64_t from) const {
        if (from < 0) from = 0;
        if (m_ < 1 || n - from < m_) return -1;
        return periodic_ ? findPeriodic(hay, n, from) : findAperiodic(hay, n, from);
    }

private:
    static constexpr bool SKIPS = std::is_same<Unit, uint8_t>::value;
    // Shorter excerpts skip too little to pay for filling the table.
    static constexpr int64_t LONG_EXCERPT = 32;

    Unit at(int64_t i) const { return map_(needle_[i]); }

    // skip_[b]: how far the excerpt's last b stands from its end (m when it holds none); 0 only
    // for the last byte itself.
    void fillSkips() {
        const int32_t whole = m_ > INT32_MAX ? INT32_MAX : static_cast<int32_t>(m_);
        for (int32_t& d : skip_) d = whole;
        for (int64_t i = m_ > whole ? m_ - whole : 0; i < m_; ++i) skip_[at(i)] = static_cast<int32_t>(m_ - 1 - i);
    }
    // The places the text byte under the excerpt's end rules out at j (0: try j).
    int64_t skipAt(const Unit* hay, int64_t j) const {
        if constexpr (SKIPS) {
            return skips_ ? skip_[hayAt(hay, j + m_ - 1)] : 0;
        } else {
            (void)hay, (void)j;
            return 0;
        }
    }
    Unit hayAt(const Unit* hay, int64_t i) const { return map_(hay[i]); }

    // The maximal suffix of the needle for the byte order (or its reverse): *start is one before
    // where it begins, *period its period.
    void maximalSuffix(bool reversed, int64_t* start, int64_t* period) const {
        int64_t best = -1, j = 0, k = 1, p = 1;
        while (j + k < m_) {
            const Unit a = at(j + k), b = at(best + k);
            if (reversed ? b < a : a < b) {
                j += k;
                k = 1;
                p = j - best;
            } else if (a == b) {
                if (k != p) {
                    ++k;
                } else {
                    j += p;
                    k = 1;
                }
            } else {
                best = j++;
                k = p = 1;
            }
        }
        *start = best;
        *period = p;
    }

    void factorize() {
        int64_t forward, forwardPeriod, reverse, reversePeriod;
        maximalSuffix(false, &forward, &forwardPeriod);
        maximalSuffix(true, &reverse, &reversePeriod);
        if (reverse < forward) {
            suffix_ = forward + 1;
            period_ = forwardPeriod;
        } else {
            suffix_ = reverse + 1;
            period_ = reversePeriod;
        }
        // The left part repeats one period on: the search may remember what already matched.
        periodic_ = true;
        for (int64_t i = 0; i < suffix_ && periodic_; ++i) periodic_ = at(i) == at(i + period_);
        if (!periodic_) period_ = (suffix_ > m_ - suffix_ ? suffix_ : m_ - suffix_) + 1;
    }

    int64_t findPeriodic(const Unit* hay, int64_t n, int64_t j) const {
        int64_t memory = 0;  // bytes of the left part known to match after a period shift
        while (j <= n - m_) {
            int64_t skip = skipAt(hay, j);
            if (skip > 0) {
                // A remembered period with a byte out of place: no match before the mismatch.
                if (memory > 0 && skip < period_) skip = m_ - period_;
                memory = 0;
                j += skip;
                continue;
            }
            int64_t i = suffix_ > memory ? suffix_ : memory;
            while (i < m_ && at(i) == hayAt(hay, i + j)) ++i;
            if (i < m_) {
                j += i - suffix_ + 1;
                memory = 0;
                continue;
            }
            i = suffix_ - 1;
            while (i >= memory && at(i) == hayAt(hay, i + j)) --i;
            if (i < memory) return j;
            j += period_;
            memory = m_ - period_;
        }
        return -1;
    }

    int64_t findAperiodic(const Unit* hay, int64_t n, int64_t j) const {
        while (j <= n - m_) {
            const int64_t skip = skipAt(hay, j);
            if (skip > 0) {
                j += skip;
                continue;
            }
            int64_t i = suffix_;
            while (i < m_ && at(i) == hayAt(hay, i + j)) ++i;
            if (i < m_) {
                j += i - suffix_ + 1;
                continue;
            }
            i = suffix_ - 1;
            while (i >= 0 && at(i) == hayAt(hay, i + j)) --i;
            if (i < 0) return j;
            j += period_;
        }
        return -1;
    }

    const Unit* needle_;
    int64_t m_;
    Map map_;
    int64_t suffix_ = 0;
    int64_t period_ = 1;
    bool periodic_ = true;
    bool skips_ = false;
    int32_t skip_[SKIPS ? 256 : 1];
};

// Verification work a quick filter may spend before it hands over to the two-way search: the
// bytes it could have compared for its candidates against the bytes it has passed. Short
// excerpts never run out (a candidate costs at most a few bytes); long ones whose candidates keep
// failing late do, which is where the filter would turn quadratic.
class VerifyBudget {
public:
    explicit VerifyBudget(int64_t m) : m_(m) {}
    // Charges one candidate at offset `at`; false once the charges pass the budget.
    bool charge(int64_t at) {
        spent_ += m_;
        return spent_ <= 4 * at + 64 * m_ + 4096;
    }

private:
    int64_t m_;
    int64_t spent_ = 0;
};

}  // namespace search
}  // namespace qpr
