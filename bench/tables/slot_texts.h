// The texts the slot tables call the functions with: sources of a given size in each encoding
// kind, lists, excerpts and replacements of k characters (what the tokens of slot_rows.h stand
// for), and the character stepping the peers and the texts share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_peers.h"
#include "bench/tables/slot_rows.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"

namespace qprbench {

using hx::Encoding;

// The characters texts are made of, in UTF-8, per encoding kind: ASCII letters and blanks, and in
// the multi-byte kinds about a third of the characters multi-byte.
inline std::vector<std::string> alphabet(Encoding e) {
    std::vector<std::string> a = {"a", "b", "c", "d", "e", "o", "r", "s", "t", "w", " ", " ", "x", "-"};
    switch (e) {
        case Encoding::Latin1:
            for (const char* c : {"é", "Ü", "ñ", "ç"}) a.push_back(c);
            break;
        case Encoding::Utf8:
            for (const char* c : {"é", "日", "本", "語", "€", "\u3000", "ß"}) a.push_back(c);
            break;
        default:
            for (const char* c : {"日", "本", "語", "あ", "い", "カ", "\u3000"}) a.push_back(c);
            break;
    }
    return a;
}

// Characters of the encoding that are in no text: punctuation, and in the multi-byte kinds the
// ideographs from U+4E00 on (consecutive codes, as a list of names would have them).
struct CharPool {
    std::vector<std::string> absent;  // session bytes, one character each
};

inline std::string sessionBytes(Encoding e, const std::string& utf8) {
    bool ok = true;
    std::string s = hx::toSession(e, utf8, &ok);
    return ok ? s : std::string();
}

// Non-ASCII and ASCII characters take turns (non-ASCII first) while both last, so short lists
// hold both kinds.
inline CharPool makePool(Encoding e) {
    std::vector<std::string> ascii, other;
    for (const char* c : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "#", "@", "!", "%", "&", "*", "+", "=",
                          "<", ">", "?", "/", "Q", "J", "K"})
        ascii.push_back(c);
    const std::vector<std::string> used = alphabet(e);
    const uint32_t first = e == Encoding::Latin1 ? 0xC0 : 0x4E00;
    const uint32_t last = e == Encoding::Latin1 ? 0xFF : 0x9FA0;
    for (uint32_t code = first; code <= last && other.size() < 12000; ++code) {
        std::string u;
        hx::appendUtf8(code, &u);
        if (std::find(used.begin(), used.end(), u) != used.end() || code == 0xD7 || code == 0xF7) continue;
        const std::string b = sessionBytes(e, u);
        if (!b.empty()) other.push_back(b);
    }
    CharPool pool;
    for (size_t i = 0; i < std::max(ascii.size(), other.size()); ++i) {
        if (i < other.size()) pool.absent.push_back(other[i]);
        if (i < ascii.size()) pool.absent.push_back(ascii[i]);
    }
    return pool;
}

inline const CharPool& pool(Encoding e) {
    static std::map<Encoding, CharPool> pools;
    auto it = pools.find(e);
    if (it == pools.end()) it = pools.emplace(e, makePool(e)).first;
    return it->second;
}

// Characters in session bytes, in one value (shift-code: one shift run around the whole).
inline std::string join(Encoding e, const std::vector<std::string>& utf8Chars) {
    std::string u;
    for (const std::string& c : utf8Chars) u += c;
    return sessionBytes(e, u);
}

struct Texts {
    std::string source, source2, excerpt, list, replacement, zs;
    int64_t characters = 0;      // of the source
    int64_t middleChar = 1;      // 1-based
    int64_t middleByte = 1;      // 1-based
};

// k random characters of `chars` (UTF-8).
inline std::vector<std::string> draw(const std::vector<std::string>& chars, int64_t k, std::mt19937& rng) {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(k));
    for (int64_t i = 0; i < k; ++i) out.push_back(chars[rng() % chars.size()]);
    return out;
}

// A list of k characters in session bytes: the given characters (UTF-8) first, then the pool's in
// order, repeating when it runs out. In shift-code each character is made on its own and the
// shift bytes between them are kept (a valid value all the same).
inline std::string listOf(Encoding e, int64_t k, const std::vector<std::string>& first) {
    const CharPool& p = pool(e);
    std::string bytes;
    int64_t n = 0;
    for (; n < k && n < static_cast<int64_t>(first.size()); ++n) bytes += sessionBytes(e, first[static_cast<size_t>(n)]);
    for (int64_t i = 0; n < k; ++n, ++i) bytes += p.absent[static_cast<size_t>(i) % p.absent.size()];
    return bytes;
}

// Steps over the characters of a value by the module's delimiting rule: a lead-byte table, and in
// shift-code the shift state (shift bytes are no characters).
struct Walker {
    explicit Walker(Encoding e) : shiftCode(e == Encoding::ShiftCode) {
        for (int b = 0; b < 256; ++b) {
            const uint8_t bytes[4] = {static_cast<uint8_t>(b), 0xA1, 0xA1, 0xA1};
            length[b] = static_cast<uint8_t>(e == Encoding::Latin1 || shiftCode ? 1 : hx::ruleLength(e, bytes, 0, false));
        }
    }
    // Calls f(offset, bytes, shifted) for each character until f answers false; answers the offset
    // where it stopped (n when it did not).
    template <typename F>
    int64_t walk(const uint8_t* d, int64_t n, F&& f) const {
        bool shifted = false;
        for (int64_t i = 0; i < n;) {
            if (shiftCode && (d[i] == hx::SHIFT_OUT || d[i] == hx::SHIFT_IN)) {
                shifted = d[i] == hx::SHIFT_OUT;
                ++i;
                continue;
            }
            const int64_t len = std::min<int64_t>(shiftCode ? (shifted ? 2 : 1) : length[d[i]], n - i);
            if (!f(i, len, shifted)) return i;
            i += len;
        }
        return n;
    }
    uint8_t length[256];
    bool shiftCode;
};

inline const Walker& walker(Encoding e) {
    static std::map<Encoding, Walker> walkers;
    auto it = walkers.find(e);
    if (it == walkers.end()) it = walkers.emplace(e, Walker(e)).first;
    return it->second;
}

// Characters a value of session bytes holds, by the module's delimiting rule.
inline int64_t countChars(Encoding e, const std::string& s) {
    const auto* d = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int64_t>(s.size());
    if (e == Encoding::Latin1) return n;
    if (e == Encoding::Utf8) return utf8Count(d, n);
    int64_t count = 0;
    walker(e).walk(d, n, [&](int64_t, int64_t, bool) { return ++count, true; });
    return count;
}

// The byte offset of character `c` (0-based) of a value by the module's delimiting rule.
inline int64_t charOffset(Encoding e, const std::string& s, int64_t c) {
    const auto* d = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int64_t>(s.size());
    if (e == Encoding::Latin1) return std::min(c, n);
    if (e == Encoding::Utf8) return utf8Skip(d, n, c);
    return walker(e).walk(d, n, [&](int64_t, int64_t, bool) { return c-- != 0; });
}

// A set of characters as a user would build one for a multi-byte text: single bytes in a table,
// longer characters (their bytes and length as one key) in an open-addressing hash table.
class CharSet {
public:
    CharSet(Encoding e, const std::string& list) : walker_(qprbench::walker(e)) {
        std::vector<uint64_t> keys;
        const auto* d = reinterpret_cast<const uint8_t*>(list.data());
        walker_.walk(d, static_cast<int64_t>(list.size()), [&](int64_t i, int64_t len, bool shifted) {
            if (len == 1 && !shifted) single_[d[i]] = 1;
            else keys.push_back(key(d + i, len, shifted));
            return true;
        });
        size_t size = 16;
        while (size < keys.size() * 2) size *= 2;
        slots_.assign(size, 0);
        mask_ = size - 1;
        for (uint64_t k : keys) {
            size_t h = hash(k);
            while (slots_[h] != 0 && slots_[h] != k) h = (h + 1) & mask_;
            slots_[h] = k;
        }
    }
    bool holds(const uint8_t* c, int64_t len, bool shifted) const {
        if (len == 1 && !shifted) return single_[c[0]] != 0;
        const uint64_t k = key(c, len, shifted);
        for (size_t h = hash(k); slots_[h] != 0; h = (h + 1) & mask_) {
            if (slots_[h] == k) return true;
        }
        return false;
    }
    const Walker& walker() const { return walker_; }

private:
    static uint64_t key(const uint8_t* c, int64_t len, bool shifted) {
        uint64_t k = static_cast<uint64_t>(len) << 40 | static_cast<uint64_t>(shifted) << 48;
        for (int64_t i = 0; i < len && i < 5; ++i) k |= static_cast<uint64_t>(c[i]) << (8 * i);
        return k;
    }
    size_t hash(uint64_t k) const { return static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> 20) & mask_; }
    const Walker& walker_;
    uint8_t single_[256] = {};
    std::vector<uint64_t> slots_;
    size_t mask_ = 0;
};

// A source of about `bytes` bytes, made of the alphabet's characters: blanks ahead, the excerpt
// of k characters as its last word, ".  " after it. The excerpt's characters but its first are in
// no other place (one character: none is), so a search reads the whole text whatever k is, and
// its first is a common letter (k > 1), so a search meets partial matches all along.
// fromList: the source is drawn from the list's first characters only, without blanks or
// excerpt, so a search for a character outside the list reads the whole text.
inline Texts makeTexts(Encoding e, int64_t bytes, int64_t k, bool fromList) {
    std::mt19937 rng(static_cast<unsigned>(bytes * 31 + k));
    std::vector<std::string> chars = alphabet(e);
    if (fromList) chars.resize(static_cast<size_t>(std::min<int64_t>(k, static_cast<int64_t>(chars.size()))));
    Texts t;
    t.list = fromList ? listOf(e, k, chars) : listOf(e, k, {});
    t.excerpt = k == 1 ? listOf(e, 1, {}) : sessionBytes(e, "e") + listOf(e, k - 1, {});
    const std::string head = fromList ? "" : "  ";
    const std::string tail = fromList ? "" : t.excerpt + ".  ";
    std::string source = head;
    const int64_t body = bytes - static_cast<int64_t>(tail.size());
    // Chunks of 512 characters while far from the size, then single characters.
    while (static_cast<int64_t>(source.size()) < body) {
        const int64_t left = body - static_cast<int64_t>(source.size());
        const std::string piece = join(e, draw(chars, left > 8192 ? 512 : 1, rng));
        if (left < 8192 && static_cast<int64_t>(piece.size()) > left) break;
        source += piece;
    }
    while (static_cast<int64_t>(source.size()) < body) source += fromList ? chars[0] : "w";
    t.source = source + tail;
    t.source2 = t.source;
    t.source2[t.source2.size() - (fromList ? 1 : 3)] = ',';
    t.characters = countChars(e, t.source);
    t.middleChar = t.characters / 2 + 1;
    t.middleByte = static_cast<int64_t>(t.source.size()) / 2 + 1;
    t.replacement = listOf(e, k, {});
    t.zs = std::string(static_cast<size_t>(k), 'Z');
    return t;
}

inline bool rowTakesList(const SlotRow& r) {
    std::istringstream in(r.args);
    std::string tok;
    while (in >> tok) {
        if (tok == "T" || tok == "L" || tok == "I" || tok == "Z" || tok == "R" || tok == "K") return true;
    }
    return false;
}

// Whether the result holds the k characters of a row's list argument (a part of k characters, a
// replacement, a concatenated excerpt): its cost must grow with k.
inline bool resultHoldsList(const SlotRow& r) {
    std::istringstream in(r.args);
    std::string tok;
    while (in >> tok) {
        if (tok == "K" || tok == "R") return true;
    }
    return r.peer == Peer::Concat;
}

inline bool rowDrawsFromList(const SlotRow& r) {
    std::istringstream in(r.args);
    std::string tok;
    while (in >> tok) {
        if (tok == "I") return true;
    }
    return false;
}

}  // namespace qprbench
