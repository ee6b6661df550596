// Tables of every slot beside its peer, printed after they are measured. One command each:
//
//   build/qpr_bench_tables latency      16-byte call latency (ns), ours and the peer, for every slot
//                                       of the single-byte vector (Latin-1 session) and of the
//                                       multi-byte vector (UTF-8 session)
//   build/qpr_bench_tables ratio        1 MiB: ours / peer for every slot in every encoding kind
//                                       (Latin-1, UTF-8, Shift_JIS, EUC-JP, shift-code)
//   build/qpr_bench_tables complexity   every slot x encoding at 256 KiB, 1 MiB and 4 MiB with lists
//                                       of 1, 100 and 10,000 characters; 4 MiB / 1 MiB and
//                                       10,000 / 1 ratios, flagged above 4.5 and 2
//
// Options: --limit SECONDS (2): a call that takes longer ends its series ("> limit", and larger
// sizes and lists are not tried); --only SLOT (0: all).
// Build: cmake --build build --target qpr_bench_tables (it is part of the benchmarks).
//
// What each slot is called with and measured against is bench/tables/slot_rows.h. Our side is a
// direct call of the function the module puts in the slot of the session's vector (the vector is
// built by the module, as the host has it built), over an argument block of the host's builder;
// the peer runs in alternate batches of the same run, and both are timed in the thread's
// processor time. Cells of the 1 MiB and complexity tables run in a child process each series,
// so a call that does not come back within the limit is ended and reported, not waited for.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "bench/bench_peers.h"
#include "bench/bench_ratio.h"
#include "bench/bench_support.h"
#include "bench/tables/slot_rows.h"
#include "hxhost/arg_block.h"
#include "hxhost/encoding.h"
#include "module/slot_table.h"

namespace qprbench {
namespace {

using hx::Encoding;

constexpr Encoding KINDS[] = {Encoding::Latin1, Encoding::Utf8, Encoding::ShiftJis, Encoding::EucJp,
                              Encoding::ShiftCode};

double g_limit = 2.0;  // seconds a single call may take before its series ends
int g_only = 0;

double nowNs() { return std::chrono::duration<double, std::nano>(ThreadClock::now()).count(); }

// ---- texts ------------------------------------------------------------------------------------

// The characters texts are made of, in UTF-8, per encoding kind: ASCII letters and blanks, and in
// the multi-byte kinds about a third of the characters multi-byte.
std::vector<std::string> alphabet(Encoding e) {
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

std::string sessionBytes(Encoding e, const std::string& utf8) {
    bool ok = true;
    std::string s = hx::toSession(e, utf8, &ok);
    return ok ? s : std::string();
}

// Non-ASCII and ASCII characters take turns (non-ASCII first) while both last, so short lists
// hold both kinds.
CharPool makePool(Encoding e) {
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

const CharPool& pool(Encoding e) {
    static std::map<Encoding, CharPool> pools;
    auto it = pools.find(e);
    if (it == pools.end()) it = pools.emplace(e, makePool(e)).first;
    return it->second;
}

// Characters in session bytes, in one value (shift-code: one shift run around the whole).
std::string join(Encoding e, const std::vector<std::string>& utf8Chars) {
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
std::vector<std::string> draw(const std::vector<std::string>& chars, int64_t k, std::mt19937& rng) {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(k));
    for (int64_t i = 0; i < k; ++i) out.push_back(chars[rng() % chars.size()]);
    return out;
}

// The list of k characters in session bytes from the pool, in order, repeating when it runs out.
std::string listOf(Encoding e, int64_t k, const std::vector<std::string>& first) {
    const CharPool& p = pool(e);
    std::vector<std::string> utf8Free;  // already session bytes below
    std::string bytes;
    const bool shifted = e == Encoding::ShiftCode;
    // First the given characters (UTF-8), then absent ones; in shift-code each character is made
    // on its own and the shift bytes between them are kept (a valid value all the same).
    int64_t n = 0;
    for (; n < k && n < static_cast<int64_t>(first.size()); ++n) bytes += sessionBytes(e, first[static_cast<size_t>(n)]);
    for (int64_t i = 0; n < k; ++n, ++i) bytes += p.absent[static_cast<size_t>(i) % p.absent.size()];
    (void)shifted;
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

const Walker& walker(Encoding e) {
    static std::map<Encoding, Walker> walkers;
    auto it = walkers.find(e);
    if (it == walkers.end()) it = walkers.emplace(e, Walker(e)).first;
    return it->second;
}

// Characters a value of session bytes holds, by the module's delimiting rule.
int64_t countChars(Encoding e, const std::string& s) {
    const auto* d = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int64_t>(s.size());
    if (e == Encoding::Latin1) return n;
    if (e == Encoding::Utf8) return utf8Count(d, n);
    int64_t count = 0;
    walker(e).walk(d, n, [&](int64_t, int64_t, bool) { return ++count, true; });
    return count;
}

// The byte offset of character `c` (0-based) of a value by the module's delimiting rule.
int64_t charOffset(Encoding e, const std::string& s, int64_t c) {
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
Texts makeTexts(Encoding e, int64_t bytes, int64_t k, bool fromList) {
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

bool rowTakesList(const SlotRow& r) {
    std::istringstream in(r.args);
    std::string tok;
    while (in >> tok) {
        if (tok == "T" || tok == "L" || tok == "I" || tok == "Z" || tok == "R" || tok == "K") return true;
    }
    return false;
}

bool rowDrawsFromList(const SlotRow& r) {
    std::istringstream in(r.args);
    std::string tok;
    while (in >> tok) {
        if (tok == "I") return true;
    }
    return false;
}

// ---- the call -------------------------------------------------------------------------------

std::vector<hx::CallArg> argsOf(const SlotRow& r, const Texts& t, int64_t k) {
    std::vector<hx::CallArg> args;
    std::istringstream in(r.args);
    std::string tok;
    while (in >> tok) {
        if (tok == "S") args.push_back(hx::CallArg::text(t.source));
        else if (tok == "S2") args.push_back(hx::CallArg::text(t.source2));
        else if (tok == "T") args.push_back(hx::CallArg::text(t.excerpt));
        else if (tok == "L" || tok == "I") args.push_back(hx::CallArg::text(t.list));
        else if (tok == "Z") args.push_back(hx::CallArg::text(t.zs));
        else if (tok == "R") args.push_back(hx::CallArg::text(t.replacement));
        else if (tok == "P") args.push_back(hx::CallArg::num(static_cast<double>(t.middleChar)));
        else if (tok == "PB") args.push_back(hx::CallArg::num(static_cast<double>(t.middleByte)));
        else if (tok == "K") args.push_back(hx::CallArg::num(static_cast<double>(k)));
        else if (tok.compare(0, 2, "m:") == 0) args.push_back(hx::CallArg::text(tok.substr(2)));
        else args.push_back(hx::CallArg::num(std::strtod(tok.c_str(), nullptr)));
    }
    return args;
}

// The session's vector as the module builds it, one per encoding kind.
void** vectorOf(Encoding e) {
    static std::map<Encoding, void**> vectors;
    useSession(e);
    void**& v = vectors[e];
    if (v == nullptr) v = linkedHost().module.buildVector();
    return v;
}

bool multiByteKind(Encoding e) { return e != Encoding::Latin1; }

const char* functionName(const SlotRow& r, Encoding e) {
    return qpr::slotImpl(r.slot, multiByteKind(e), e == Encoding::Utf8).name;
}

struct Ours {
    Ours(const SlotRow& r, Encoding e, const Texts& t, int64_t k)
        : encoding((useSession(e), e)),
          fn(reinterpret_cast<qpr::SlotFunction>(vectorOf(e)[r.slot])),
          number(qpr::slotTable()[r.slot - 1].result == qpr::ResultKind::Number),
          call(argsOf(r, t, k), static_cast<int64_t>(t.source.size() * 2 + t.excerpt.size() + t.zs.size() +
                                                     t.replacement.size()) + 256) {}
    int64_t operator()() {
        return number ? static_cast<int64_t>(call.number(fn)) : call.run(fn);
    }
    uint32_t status() const { return call.status(); }
    Encoding encoding;
    qpr::SlotFunction fn;
    bool number;
    DirectCall call;
};

// Every call in the session it names: anything else would time the wrong thing.
void requireSession(Encoding e) {
    useSession(e);
    if (!sessionIs(e)) {
        std::fprintf(stderr, "qpr_bench_tables: the module does not see the %s session\n", hx::encodingName(e));
        std::abort();
    }
}

// ---- the peers --------------------------------------------------------------------------------

// Latin-1 case pairs: a-z and U+00E0..U+00FE (but the division sign) against A-Z and
// U+00C0..U+00DE (but the multiplication sign).
int latin1Upper(int b) { return (b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7) ? b - 32 : b; }
int latin1Lower(int b) { return (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7) ? b + 32 : b; }

struct PeerCall {
    PeerCall(Peer p, Encoding e, const Texts& t, int64_t k) : peer(p), encoding(e), texts(t), k(k) {
        out.resize(texts.source.size() * 4 + texts.excerpt.size() + texts.replacement.size() + 64);
        std::memset(marked, 0, sizeof marked);
        for (unsigned char c : texts.list) marked[c] = 1;
        for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b);
        for (unsigned char c : texts.list) table[c] = 'Z';
        if (p == Peer::Upper || p == Peer::Lower) {
            for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(p == Peer::Upper ? latin1Upper(b) : latin1Lower(b));
#if HXHOST_HAVE_ICU
            if (e != Encoding::Utf8 && e != Encoding::Latin1) {
                const std::string u = hx::toUtf8(e, texts.source);
                utf16.resize(u.size() + 1);
                int32_t len = 0;
                UErrorCode status = U_ZERO_ERROR;
                u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &len, u.data(),
                              static_cast<int32_t>(u.size()), &status);
                utf16.resize(static_cast<size_t>(len));
                out16.resize(utf16.size() * 3 + 16);
            }
#endif
        }
        listZ = texts.list + '\0';
        middleChar = texts.middleChar;
        if (multiByte()) set.reset(new CharSet(e, texts.list));
    }

    bool multiByte() const { return encoding != Encoding::Latin1; }

    // The first character in the set (in == true) or outside it; its byte offset or the length.
    int64_t firstWhere(bool in) const {
        const auto* d = src();
        return set->walker().walk(d, n(), [&](int64_t i, int64_t len, bool shifted) {
            return set->holds(d + i, len, shifted) != in;
        });
    }
    int64_t removeInSet(uint8_t* o) const {
        const auto* d = src();
        int64_t j = 0;
        set->walker().walk(d, n(), [&](int64_t i, int64_t len, bool shifted) {
            if (!set->holds(d + i, len, shifted)) {
                std::memcpy(o + j, d + i, static_cast<size_t>(len));
                j += len;
            }
            (void)shifted;
            return true;
        });
        return j;
    }

    const uint8_t* src() const { return reinterpret_cast<const uint8_t*>(texts.source.data()); }
    int64_t n() const { return static_cast<int64_t>(texts.source.size()); }

    int64_t charCount() const {
        if (encoding == Encoding::Utf8) return utf8Count(src(), trimmedLength(src(), n()));
        if (encoding == Encoding::Latin1) return trimmedLength(src(), n());
        return countChars(encoding, texts.source);
    }
    int64_t offsetOf(int64_t c) const { return charOffset(encoding, texts.source, c); }

    int64_t operator()() {
        const uint8_t* s = src();
        const int64_t len = n();
        uint8_t* o = out.data();
        switch (peer) {
            case Peer::Memcmp:
                return std::memcmp(texts.source.data(), texts.source2.data(), texts.source.size());
            case Peer::RemoveBlanks:
                return removeBlanks(s, len, o);
            case Peer::RemoveMarked:
                return multiByte() ? removeInSet(o) : removeMarked(s, len, marked, o);
            case Peer::RemoveBlanksMb:
                return encoding == Encoding::Utf8 ? removeUtf8Blanks(s, len, o) : removeBlanks(s, len, o);
            case Peer::FindCount: {
                const std::string_view v(texts.source), x(texts.excerpt);
                int64_t count = 0;
                for (size_t p = v.find(x); p != std::string_view::npos; p = v.find(x, p + x.size())) ++count;
                return count;
            }
            case Peer::StringViewFind:
                return static_cast<int64_t>(std::string_view(texts.source).find(texts.excerpt));
            case Peer::Memmem: {
                const void* p = memmem(texts.source.data(), texts.source.size(), texts.excerpt.data(),
                                       texts.excerpt.size());
                return p ? static_cast<const char*>(p) - texts.source.data() : -1;
            }
            case Peer::Strcspn:
                if (multiByte()) return firstWhere(true);
                return static_cast<int64_t>(std::strcspn(texts.source.c_str(), listZ.c_str()));
            case Peer::Strspn:
                if (multiByte()) return firstWhere(false);
                return static_cast<int64_t>(std::strspn(texts.source.c_str(), listZ.c_str()));
            case Peer::CharCount:
                return charCount();
            case Peer::TrimmedLength:
                return trimmedLength(s, len);
            case Peer::TrimCopy: {
                const int64_t m = trimmedLength(s, len);
                std::memcpy(o, s, static_cast<size_t>(m));
                return m;
            }
            case Peer::StripCopy: {
                const int64_t m = trimmedLength(s, len);
                const int64_t lead = static_cast<int64_t>(std::strspn(texts.source.c_str(), " "));
                const int64_t keep = std::max<int64_t>(0, m - lead);
                std::memcpy(o, s + lead, static_cast<size_t>(keep));
                return keep;
            }
            case Peer::LeftAlign: {
                const int64_t lead = static_cast<int64_t>(std::strspn(texts.source.c_str(), " "));
                std::memcpy(o, s + lead, static_cast<size_t>(len - lead));
                std::memset(o + len - lead, ' ', static_cast<size_t>(lead));
                return len;
            }
            case Peer::RightAlign: {
                const int64_t m = trimmedLength(s, len);
                std::memset(o, ' ', static_cast<size_t>(len - m));
                std::memcpy(o + len - m, s, static_cast<size_t>(m));
                return len;
            }
            case Peer::ReverseCopy:
                std::reverse_copy(s, s + len, o);
                return len;
            case Peer::LastWord: {
                const std::string_view v(texts.source);
                const size_t last = v.find_last_not_of(" ");
                if (last == std::string_view::npos) return 0;
                const size_t before = v.find_last_of(" ", last);
                const size_t start = before == std::string_view::npos ? 0 : before + 1;
                std::memcpy(o, s + start, last + 1 - start);
                return static_cast<int64_t>(last + 1 - start);
            }
            case Peer::Concat:
                std::memcpy(o, s, static_cast<size_t>(len));
                std::memcpy(o + len, texts.excerpt.data(), texts.excerpt.size());
                return len + static_cast<int64_t>(texts.excerpt.size());
            case Peer::SubstrChars: {
                const int64_t from = offsetOf(middleChar - 1);
                const int64_t to = encoding == Encoding::Utf8 ? from + utf8Skip(s + from, len - from, k)
                                                              : charOffset(encoding, texts.source, middleChar - 1 + k);
                std::memcpy(o, s + from, static_cast<size_t>(to - from));
                return to - from;
            }
            case Peer::SubstrBytes: {
                const int64_t from = texts.middleByte - 1;
                const int64_t m = std::min(k, len - from);
                std::memcpy(o, s + from, static_cast<size_t>(m));
                return m;
            }
            case Peer::TableLoop:
                tableLoop(table, s, len, o);
                return len;
            case Peer::ValidateCopy: {
                const bool ok = encoding == Encoding::Utf8 ? utf8Valid(s, len) : countChars(encoding, texts.source) > 0;
                std::memcpy(o, s, static_cast<size_t>(len));
                return ok ? len : -len;
            }
            case Peer::Upper:
            case Peer::Lower:
                return caseMap(peer == Peer::Upper);
            case Peer::Splice: {
                const int64_t from = offsetOf(middleChar - 1);
                const int64_t to = encoding == Encoding::Utf8 ? from + utf8Skip(s + from, len - from, k)
                                                              : charOffset(encoding, texts.source, middleChar - 1 + k);
                const std::string& r = texts.replacement;
                std::memcpy(o, s, static_cast<size_t>(from));
                std::memcpy(o + from, r.data(), r.size());
                std::memcpy(o + from + static_cast<int64_t>(r.size()), s + to, static_cast<size_t>(len - to));
                return from + static_cast<int64_t>(r.size()) + len - to;
            }
        }
        return 0;
    }

    int64_t caseMap(bool upper) {
        const int64_t len = n();
#if HXHOST_HAVE_ICU
        if (encoding == Encoding::Utf8) {
            const IcuCaseMap& m = icuCaseMap();
            const auto room = static_cast<int32_t>(out.size());
            return upper ? m.upper(texts.source.data(), static_cast<int32_t>(len), reinterpret_cast<char*>(out.data()), room)
                         : m.lower(texts.source.data(), static_cast<int32_t>(len), reinterpret_cast<char*>(out.data()), room);
        }
        if (encoding != Encoding::Latin1) {
            const auto room = static_cast<int32_t>(out16.size());
            const auto n16 = static_cast<int32_t>(utf16.size());
            return upper ? icuUpper16(utf16.data(), n16, out16.data(), room) : icuLower16(utf16.data(), n16, out16.data(), room);
        }
#endif
        tableLoop(table, src(), len, out.data());
        return len;
    }

    const char* name() const {
        switch (peer) {
            case Peer::Memcmp: return "memcmp";
            case Peer::RemoveBlanks: return "blank-removal loop";
            case Peer::RemoveMarked: return multiByte() ? "char-set walk removal" : "table removal loop";
            case Peer::RemoveBlanksMb: return "blank-aware loop";
            case Peer::FindCount: return "string_view::find loop";
            case Peer::StringViewFind: return "string_view::find";
            case Peer::Memmem: return "memmem";
            case Peer::Strcspn: return multiByte() ? "char-set walk" : "strcspn";
            case Peer::Strspn: return multiByte() ? "char-set walk" : "strspn";
            case Peer::CharCount: return encoding == Encoding::Utf8 ? "AVX2 UTF-8 count" : "lead-byte walk";
            case Peer::TrimmedLength: return "trailing-blank loop";
            case Peer::TrimCopy: return "trim loop + memcpy";
            case Peer::StripCopy: return "strspn + trim + memcpy";
            case Peer::LeftAlign: return "strspn + memcpy + memset";
            case Peer::RightAlign: return "trim + memset + memcpy";
            case Peer::ReverseCopy: return "std::reverse_copy";
            case Peer::LastWord: return "find_last_not_of/of";
            case Peer::Concat: return "two memcpy";
            case Peer::SubstrChars: return encoding == Encoding::Utf8 ? "AVX2 walk + memcpy" : "walk + memcpy";
            case Peer::SubstrBytes: return "memcpy";
            case Peer::TableLoop: return "256-entry table loop";
            case Peer::ValidateCopy: return encoding == Encoding::Utf8 ? "UTF-8 validation + memcpy" : "walk + memcpy";
            case Peer::Upper:
                return encoding == Encoding::Utf8 ? "ucasemap_utf8ToUpper"
                       : encoding == Encoding::Latin1 ? "table loop" : "u_strToUpper";
            case Peer::Lower:
                return encoding == Encoding::Utf8 ? "ucasemap_utf8ToLower"
                       : encoding == Encoding::Latin1 ? "table loop" : "u_strToLower";
            case Peer::Splice: return encoding == Encoding::Utf8 ? "AVX2 walk + 3 memcpy" : "walk + 3 memcpy";
        }
        return "";
    }

    Peer peer;
    Encoding encoding;
    const Texts& texts;
    int64_t k;
    std::vector<uint8_t> out;
    uint8_t marked[256];
    uint8_t table[256];
    std::string listZ;
    int64_t middleChar;
    std::unique_ptr<CharSet> set;  // the list's characters, in the multi-byte kinds
#if HXHOST_HAVE_ICU
    std::vector<UChar> utf16, out16;
#endif
};

// ---- timing -----------------------------------------------------------------------------------

constexpr double OVER_LIMIT = -1;

struct Pair {
    double ours = 0, peer = 0;  // ns per call; OVER_LIMIT when a call took longer than the limit
    uint32_t status = 0;        // of our first call: anything but 0 times an error path
};

template <typename F>
double timeOne(F& f) {
    const double t0 = nowNs();
    volatile int64_t sink = f();
    (void)sink;
    return nowNs() - t0;
}

template <typename F>
double timeBatch(F& f, int64_t batch) {
    int64_t sum = 0;
    const double t0 = nowNs();
    for (int64_t i = 0; i < batch; ++i) sum += f();
    const double t = nowNs() - t0;
    volatile int64_t sink = sum;
    (void)sink;
    return t / static_cast<double>(batch);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Calls in a batch of about batchNs: doubled from one until a batch takes that long (the first
// call, cold, says little about the others).
template <typename F>
int64_t batchFor(F& f, double firstNs, double batchNs) {
    if (firstNs >= batchNs) return 1;
    int64_t batch = 1;
    while (batch < (int64_t{1} << 24) && timeBatch(f, batch) * static_cast<double>(batch) < batchNs) batch *= 2;
    return batch;
}

// Ours and the peer in alternate batches of about batchNs each, for at most `rounds` rounds or
// `budgetNs` of both together; the medians of the batches' times per call (fastest: our fastest
// batch, the least disturbed by a loaded machine, for comparing ours with ours).
template <typename A, typename B>
Pair timePair(A& ours, B* peer, double batchNs, int rounds, double budgetNs, bool fastest = false) {
    Pair p;
    const double first = timeOne(ours);
    p.status = ours.status();
    if (first > g_limit * 1e9) {
        p.ours = OVER_LIMIT;
        return p;
    }
    const int64_t batchOurs = batchFor(ours, first, batchNs);
    const int64_t batchPeer = peer ? batchFor(*peer, timeOne(*peer), batchNs) : 1;
    std::vector<double> a, b;
    const double start = nowNs();
    for (int r = 0; r < rounds; ++r) {
        a.push_back(timeBatch(ours, batchOurs));
        if (peer) b.push_back(timeBatch(*peer, batchPeer));
        if (nowNs() - start > budgetNs) break;
    }
    p.ours = fastest ? *std::min_element(a.begin(), a.end()) : median(a);
    p.peer = peer ? median(b) : 0;
    return p;
}

// ---- cells run in a child process -------------------------------------------------------------

// Runs cells 0..count-1 of a series in child processes: cell(i, lines) measures and answers its
// line, seeing the lines of the cells before it ("" for one that was ended or skipped, and a
// cell may answer "" itself to skip). A cell that does not answer within the limit (and a margin
// for making its texts) is ended; skipAfter(ended, later) then names the later cells not worth
// trying. Answers one line per cell.
using Cell = std::function<std::string(int, const std::vector<std::string>&)>;
std::vector<std::string> runGuarded(int count, const Cell& cell,
                                    const std::function<bool(int ended, int later)>& skipAfter) {
    std::vector<std::string> lines(static_cast<size_t>(count));
    std::vector<bool> done(static_cast<size_t>(count), false);
    int next = 0;
    while (next < count) {
        int fds[2];
        if (pipe(fds) != 0) std::abort();
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            for (int i = next; i < count; ++i) {
                if (done[static_cast<size_t>(i)]) continue;
                lines[static_cast<size_t>(i)] = cell(i, lines);
                const std::string line = std::to_string(i) + "\t" + lines[static_cast<size_t>(i)] + "\n";
                if (write(fds[1], line.data(), line.size()) < 0) _exit(1);
            }
            _exit(0);
        }
        close(fds[1]);
        std::string pending;
        int current = next;
        bool ended = false;
        while (true) {
            pollfd pfd{fds[0], POLLIN, 0};
            const int margin = 1500;
            const int ready = poll(&pfd, 1, static_cast<int>(g_limit * 1000) + margin);
            if (ready <= 0) {
                ended = true;
                break;
            }
            char buffer[4096];
            const ssize_t got = read(fds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            pending.append(buffer, static_cast<size_t>(got));
            size_t eol;
            while ((eol = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                const size_t tab = line.find('\t');
                const int i = std::atoi(line.substr(0, tab).c_str());
                lines[static_cast<size_t>(i)] = line.substr(tab + 1);
                done[static_cast<size_t>(i)] = true;
                current = i + 1;
            }
        }
        close(fds[0]);
        if (ended) kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // The cell being measured when the child was ended (or died) is over the limit.
        while (current < count && done[static_cast<size_t>(current)]) ++current;
        if (current >= count) break;
        done[static_cast<size_t>(current)] = true;
        lines[static_cast<size_t>(current)] = "";
        for (int later = current + 1; later < count; ++later) {
            if (!done[static_cast<size_t>(later)] && skipAfter(current, later)) {
                done[static_cast<size_t>(later)] = true;
                lines[static_cast<size_t>(later)] = "";
            }
        }
        next = current + 1;
    }
    return lines;
}

std::string formatNs(double ns) {
    char b[32];
    if (ns == OVER_LIMIT) return "> limit";
    if (ns < 1e4) std::snprintf(b, sizeof b, "%.1f ns", ns);
    else if (ns < 1e7) std::snprintf(b, sizeof b, "%.1f us", ns / 1e3);
    else std::snprintf(b, sizeof b, "%.1f ms", ns / 1e6);
    return b;
}

std::string rowName(const SlotRow& r, Encoding e) {
    std::string s = functionName(r, e);
    if (r.form[0] != '\0') s += std::string(" (") + r.form + ")";
    return s;
}

std::string statusNote(uint32_t status) {
    if (status == 0) return "";
    char b[40];
    std::snprintf(b, sizeof b, "  (status 0x%08X)", static_cast<unsigned>(status));
    return b;
}

bool selected(const SlotRow& r) { return g_only == 0 || r.slot == g_only; }

// ---- (a) 16-byte latency ----------------------------------------------------------------------

void latencyTable() {
    constexpr int64_t BYTES = 16;
    constexpr int64_t K = 3;
    for (Encoding e : {Encoding::Latin1, Encoding::Utf8}) {
        std::printf("\n16-byte call latency, %s vector (%s session); within 50 ns: '*'\n",
                    multiByteKind(e) ? "multi-byte" : "single-byte", hx::encodingName(e));
        std::printf("%-4s %-40s %10s   %-28s %10s %7s\n", "slot", "function", "ours", "peer", "peer", "ratio");
        int within = 0, rows = 0;
        for (const SlotRow& r : SLOT_ROWS) {
            if (!selected(r)) continue;
            const Texts t = makeTexts(e, BYTES, K, rowDrawsFromList(r));
            Ours ours(r, e, t, K);
            PeerCall peer(r.peer, e, t, K);
            requireSession(e);
            const Pair p = timePair(ours, &peer, 2e5, 15, 4e7);
            if (r.form[0] == '\0') {  // a slot's first row
                ++rows;
                within += p.ours <= 50;
            }
            std::printf("%-4d %-40s %10s%s  %-28s %10s %7.2f%s\n", r.slot, rowName(r, e).c_str(), formatNs(p.ours).c_str(),
                        p.ours <= 50 ? "*" : " ", peer.name(), formatNs(p.peer).c_str(), p.ours / p.peer,
                        statusNote(p.status).c_str());
        }
        std::printf("%d of %d slots within 50 ns (their first rows)\n", within, rows);
    }
}

// ---- (b) 1 MiB ratio -------------------------------------------------------------------------

constexpr int64_t MIB = 1 << 20;

void ratioTable() {
    constexpr int64_t K = 100;
    std::vector<const SlotRow*> rows;
    for (const SlotRow& r : SLOT_ROWS)
        if (selected(r)) rows.push_back(&r);
    // cells: row-major over the encodings
    std::map<std::pair<int, int>, Pair> results;
    for (size_t ei = 0; ei < sizeof KINDS / sizeof KINDS[0]; ++ei) {
        const Encoding e = KINDS[ei];
        pool(e);
        vectorOf(e);
        const std::vector<std::string> lines = runGuarded(
            static_cast<int>(rows.size()),
            [&](int i, const std::vector<std::string>&) {
                const SlotRow& r = *rows[static_cast<size_t>(i)];
                const Texts t = makeTexts(e, MIB, K, rowDrawsFromList(r));
                Ours ours(r, e, t, K);
                PeerCall peer(r.peer, e, t, K);
                requireSession(e);
                const Pair p = timePair(ours, &peer, 2e6, 9, 3e8);
                return std::to_string(p.ours) + " " + std::to_string(p.peer) + " " + std::to_string(p.status);
            },
            [](int, int) { return false; });
        for (size_t i = 0; i < rows.size(); ++i) {
            Pair p{OVER_LIMIT, 0};
            if (!lines[i].empty()) std::sscanf(lines[i].c_str(), "%lf %lf %u", &p.ours, &p.peer, &p.status);
            results[{static_cast<int>(i), static_cast<int>(ei)}] = p;
        }
        std::fprintf(stderr, "ratio: %s done\n", hx::encodingName(e));
    }
    std::printf("\n1 MiB, ours / peer (list or excerpt of %lld characters); above 1.5: '!'; ours per call in brackets\n",
                static_cast<long long>(K));
    std::printf("%-4s %-34s %-26s", "slot", "function (multi-byte vector)", "peer (UTF-8)");
    for (Encoding e : KINDS) std::printf(" %22s", hx::encodingName(e));
    std::printf("\n");
    int over = 0, cells = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const SlotRow& r = *rows[i];
        const Texts none{};
        PeerCall peer(r.peer, Encoding::Utf8, none, 0);
        std::printf("%-4d %-34s %-26s", r.slot, rowName(r, Encoding::Utf8).c_str(), peer.name());
        for (size_t ei = 0; ei < sizeof KINDS / sizeof KINDS[0]; ++ei) {
            const Pair& p = results[{static_cast<int>(i), static_cast<int>(ei)}];
            char cell[64];
            ++cells;
            if (p.status != 0) {
                std::snprintf(cell, sizeof cell, "status %08X", static_cast<unsigned>(p.status));
            } else if (p.ours == OVER_LIMIT) {
                std::snprintf(cell, sizeof cell, "> limit !");
                ++over;
            } else {
                const double ratio = p.ours / p.peer;
                over += ratio > 1.5;
                std::snprintf(cell, sizeof cell, "%.2f%s [%s]", ratio, ratio > 1.5 ? "!" : " ", formatNs(p.ours).c_str());
            }
            std::printf(" %22s", cell);
        }
        std::printf("\n");
    }
    std::printf("%d of %d cells above 1.5 (Latin-1 column: the single-byte vector's functions)\n", over, cells);
}

// ---- (c) complexity ---------------------------------------------------------------------------

constexpr int64_t SIZES[] = {256 << 10, 1 << 20, 4 << 20};
constexpr int64_t LISTS[] = {1, 100, 10000};

void complexityTable() {
    std::printf("\nComplexity: ours per call at 256 KiB / 1 MiB / 4 MiB (list of 1), the worst 4 MiB / 1 MiB ratio over\n"
                "the lists (flag '!' above 4.5) and the worst 10,000 / 1 list ratio over the sizes (flag '!' above 2);\n"
                "'> limit': a call took more than %.1f s, or the size before took a quarter of that (larger sizes\n"
                "and lists were not tried); '^': for some list 4 MiB was over the limit, its ratio is 1 MiB / 256 KiB\n",
                g_limit);
    std::printf("%-4s %-34s %-10s %10s %10s %10s %10s %10s\n", "slot", "function", "encoding", "256 KiB", "1 MiB",
                "4 MiB", "4M/1M", "10000/1");
    int flagged = 0, series = 0;
    for (Encoding e : KINDS) {
        pool(e);
        vectorOf(e);
        for (const SlotRow& r : SLOT_ROWS) {
            if (!selected(r)) continue;
            const bool lists = rowTakesList(r);
            const int listCount = lists ? 3 : 1;
            const int count = listCount * 3;
            const std::vector<std::string> lines = runGuarded(
                count,
                [&](int i, const std::vector<std::string>& before) {
                    const int64_t k = LISTS[i / 3];
                    const int64_t size = SIZES[i % 3];
                    // A size is not tried when the one before it took more than a quarter of the
                    // limit: at least linear, it would take more than the limit.
                    if (i % 3 > 0) {
                        const std::string& smaller = before[static_cast<size_t>(i - 1)];
                        if (smaller.empty() || std::atof(smaller.c_str()) > g_limit * 1e9 / 4) return std::string();
                    }
                    const Texts t = makeTexts(e, size, k, rowDrawsFromList(r));
                    Ours ours(r, e, t, k);
                    requireSession(e);
                    const Pair p = timePair<Ours, Ours>(ours, nullptr, 2e6, 7, 5e7, true);
                    return p.ours == OVER_LIMIT ? std::string() : std::to_string(p.ours) + " " + std::to_string(p.status);
                },
                [](int ended, int later) { return later / 3 >= ended / 3 && later % 3 >= ended % 3; });
            double t[3][3];
            uint32_t status = 0;
            for (int i = 0; i < count; ++i) {
                const std::string& line = lines[static_cast<size_t>(i)];
                t[i / 3][i % 3] = OVER_LIMIT;
                unsigned cellStatus = 0;
                if (!line.empty()) std::sscanf(line.c_str(), "%lf %u", &t[i / 3][i % 3], &cellStatus);
                if (status == 0) status = cellStatus;
            }
            // The worst size ratio over the lists (4 MiB / 1 MiB; where 4 MiB is over the limit,
            // 1 MiB / 256 KiB, marked ^) and the worst list ratio over the sizes.
            double sizeRatio = 0, listRatio = 0;
            bool sizeOver = false, listOver = false, fromSmaller = false;
            // A list whose 1 MiB call is over the limit counts in the list ratio; only the
            // one-character list's makes the size ratio "> limit".
            for (int l = 0; l < listCount; ++l) {
                if (t[l][0] == OVER_LIMIT || t[l][1] == OVER_LIMIT) {
                    sizeOver = sizeOver || l == 0;
                } else if (t[l][2] == OVER_LIMIT) {
                    fromSmaller = true;
                    sizeRatio = std::max(sizeRatio, t[l][1] / t[l][0]);
                } else {
                    sizeRatio = std::max(sizeRatio, t[l][2] / t[l][1]);
                }
            }
            if (lists) {
                listOver = t[0][0] == OVER_LIMIT;  // no size to compare at
                for (int s = 0; s < 3; ++s) {
                    if (t[0][s] == OVER_LIMIT) continue;
                    if (t[2][s] == OVER_LIMIT) listOver = true;
                    else listRatio = std::max(listRatio, t[2][s] / t[0][s]);
                }
            }
            if (sizeOver) fromSmaller = false;
            auto ratioText = [](double v, bool over, double flag, bool applies) {
                char b[32];
                if (!applies) return std::string("-");
                if (over) return std::string("> limit!");
                std::snprintf(b, sizeof b, "%.2f%s", v, v > flag ? "!" : " ");
                return std::string(b);
            };
            std::string sr = ratioText(sizeRatio, sizeOver, 4.5, true);
            if (fromSmaller) sr += "^";
            const std::string lr = ratioText(listRatio, listOver, 2.0, lists);
            ++series;
            flagged += sr.find('!') != std::string::npos || lr.find('!') != std::string::npos;
            std::printf("%-4d %-34s %-10s %10s %10s %10s %10s %10s%s\n", r.slot, rowName(r, e).c_str(), hx::encodingName(e),
                        formatNs(t[0][0]).c_str(), formatNs(t[0][1]).c_str(), formatNs(t[0][2]).c_str(), sr.c_str(),
                        lr.c_str(), statusNote(status).c_str());
            std::fflush(stdout);
        }
    }
    std::printf("%d of %d rows flagged\n", flagged, series);
}

int usage() {
    std::fprintf(stderr, "usage: qpr_bench_tables latency|ratio|complexity [--limit SECONDS] [--only SLOT]\n");
    return 2;
}

}  // namespace
}  // namespace qprbench

int main(int argc, char** argv) {
    using namespace qprbench;
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--limit") == 0) g_limit = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--only") == 0) g_only = std::atoi(argv[i + 1]);
        else return usage();
    }
    const double t0 = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    linkedHost().host.setEcho(false);
    if (mode == "latency") latencyTable();
    else if (mode == "ratio") ratioTable();
    else if (mode == "complexity") complexityTable();
    else return usage();
    const double t1 = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::printf("(%s table: %.0f s)\n", mode.c_str(), t1 - t0);
    return 0;
}
