// The peer of each row of slot_rows.h, over the same texts as our call: what it runs and its name
// in the tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_peers.h"
#include "bench/tables/slot_rows.h"
#include "bench/tables/slot_texts.h"
#include "hxhost/encoding.h"

namespace qprbench {

// Latin-1 case pairs: a-z and U+00E0..U+00FE (but the division sign) against A-Z and
// U+00C0..U+00DE (but the multiplication sign).
inline int latin1Upper(int b) { return (b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7) ? b - 32 : b; }
inline int latin1Lower(int b) { return (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7) ? b + 32 : b; }

// Runs one row's peer over a row's texts and names it for the tables. The constructor does all
// setup outside the timed call: the output buffer, the byte tables, the character set and, with
// ICU, the UTF-16 copies. Each operator() call then only does the peer's work. It keeps a
// reference to the texts, so the Texts must outlive it.
struct PeerCall {
    PeerCall(Peer p, Encoding e, const Texts& t, int64_t k) : peer(p), encoding(e), texts(t), k(k) {
        // Room for the widest output: four bytes per source byte for case mapping, plus the
        // excerpt (Concat) and the replacement (Splice), plus 64 spare. For example, a 16-byte
        // source with a 3-byte excerpt and replacement gives 64 + 3 + 3 + 64 = 134 bytes.
        out.resize(texts.source.size() * 4 + texts.excerpt.size() + texts.replacement.size() + 64);
        std::memset(marked, 0, sizeof marked);
        // Marks each list byte with 1, for the single-byte path of RemoveMarked.
        for (unsigned char c : texts.list) marked[c] = 1;
        for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b);
        // Identity table with each list byte sent to 'Z', the translation the TableLoop rows time.
        // The Upper and Lower peers overwrite it just below.
        for (unsigned char c : texts.list) table[c] = 'Z';
        if (p == Peer::Upper || p == Peer::Lower) {
            for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(p == Peer::Upper ? latin1Upper(b) : latin1Lower(b));
#if HXHOST_HAVE_ICU
            // UTF-8 and Latin-1 are mapped directly, so only the other encodings get a UTF-16
            // copy. It is made here so the timed call does only the ICU case mapping.
            if (e != Encoding::Utf8 && e != Encoding::Latin1) {
                const std::string u = hx::toUtf8(e, texts.source);
                // UTF-8 never takes fewer bytes than UTF-16 code units, so the UTF-8 size plus one
                // is enough room.
                utf16.resize(u.size() + 1);
                int32_t len = 0;
                UErrorCode status = U_ZERO_ERROR;
                u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &len, u.data(),
                              static_cast<int32_t>(u.size()), &status);
                // Shrinks to the code units ICU reported, so that utf16.size() is the input length
                // caseMap passes.
                utf16.resize(static_cast<size_t>(len));
                out16.resize(utf16.size() * 3 + 16);
            }
#endif
        }
        // strcspn and strspn read listZ.c_str() as a C string, so the set ends at its first zero
        // byte.
        listZ = texts.list + '\0';
        middleChar = texts.middleChar;
        // The set exists only when multiByte() is true. firstWhere and removeInSet dereference it,
        // so operator() calls them only after that check.
        if (multiByte()) set.reset(new CharSet(e, texts.list));
    }

    // Every encoding but Latin-1 counts as multi-byte, UTF-8 included.
    bool multiByte() const { return encoding != Encoding::Latin1; }

    // The first character in the set (in == true) or outside it; its byte offset or the length.
    int64_t firstWhere(bool in) const {
        const auto* d = src();
        // The walk stops at the first character whose membership equals `in`. For example, with
        // source "ab", list "b" and in == true, it stops at offset 1. Walker::walk returns n when
        // no character stops it.
        return set->walker().walk(d, n(), [&](int64_t i, int64_t len, bool shifted) {
            return set->holds(d + i, len, shifted) != in;
        });
    }
    // Copies each character outside the set to o and returns the bytes written. The walker never
    // hands shift bytes to the callback, so shift-code output drops them.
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

    // UTF-8 and Latin-1 count only the first trimmedLength bytes. The other encodings walk the
    // whole source with the Walker.
    int64_t charCount() const {
        if (encoding == Encoding::Utf8) return utf8Count(src(), trimmedLength(src(), n()));
        if (encoding == Encoding::Latin1) return trimmedLength(src(), n());
        return countChars(encoding, texts.source);
    }
    // Maps a 0-based character index to its byte offset. In Latin-1, an index past the end yields
    // n.
    int64_t offsetOf(int64_t c) const { return charOffset(encoding, texts.source, c); }

    // Runs the peer once over the texts, writing any output into out. It returns a value that
    // depends on the work (a length, offset, count or compare result).
    int64_t operator()() {
        const uint8_t* s = src();
        const int64_t len = n();
        uint8_t* o = out.data();
        switch (peer) {
            case Peer::Memcmp:
                // source2 is a copy of source with one byte changed, so both have source.size()
                // bytes.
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
                // Each search resumes after the previous match, so overlapping occurrences are not
                // counted.
                for (size_t p = v.find(x); p != std::string_view::npos; p = v.find(x, p + x.size())) ++count;
                return count;
            }
            case Peer::StringViewFind:
                // npos cast to int64_t gives -1, the same answer Memmem gives when nothing is
                // found.
                return static_cast<int64_t>(std::string_view(texts.source).find(texts.excerpt));
            case Peer::Memmem: {
                const void* p = memmem(texts.source.data(), texts.source.size(), texts.excerpt.data(),
                                       texts.excerpt.size());
                return p ? static_cast<const char*>(p) - texts.source.data() : -1;
            }
            case Peer::Strcspn:
                if (multiByte()) return firstWhere(true);
                // Besides stopping at a list byte, strcspn also stops at a zero byte in the
                // source.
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
                // Clamps to 0 when the source is all blanks: then m is 0 and lead is len.
                const int64_t keep = std::max<int64_t>(0, m - lead);
                std::memcpy(o, s + lead, static_cast<size_t>(keep));
                return keep;
            }
            case Peer::LeftAlign: {
                const int64_t lead = static_cast<int64_t>(std::strspn(texts.source.c_str(), " "));
                // Moves the leading blanks to the end, keeping the length. For example, "  ab"
                // becomes "ab  ".
                std::memcpy(o, s + lead, static_cast<size_t>(len - lead));
                std::memset(o + len - lead, ' ', static_cast<size_t>(lead));
                return len;
            }
            case Peer::RightAlign: {
                const int64_t m = trimmedLength(s, len);
                // The trailing blanks move to the front: "ab  " becomes "  ab".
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
                // An all-blank or empty source has no word, so nothing is copied.
                if (last == std::string_view::npos) return 0;
                const size_t before = v.find_last_of(" ", last);
                // For example, with "ab cd  ", last is 4 and before is 2, so start is 3 and "cd"
                // (2 bytes) is copied.
                const size_t start = before == std::string_view::npos ? 0 : before + 1;
                std::memcpy(o, s + start, last + 1 - start);
                return static_cast<int64_t>(last + 1 - start);
            }
            case Peer::Concat:
                std::memcpy(o, s, static_cast<size_t>(len));
                std::memcpy(o + len, texts.excerpt.data(), texts.excerpt.size());
                return len + static_cast<int64_t>(texts.excerpt.size());
            case Peer::SubstrChars: {
                // middleChar is 1-based. UTF-8 walks k characters on from `from`, while the other
                // encodings count middleChar - 1 + k characters from the start.
                const int64_t from = offsetOf(middleChar - 1);
                const int64_t to = encoding == Encoding::Utf8 ? from + utf8Skip(s + from, len - from, k)
                                                              : charOffset(encoding, texts.source, middleChar - 1 + k);
                std::memcpy(o, s + from, static_cast<size_t>(to - from));
                return to - from;
            }
            case Peer::SubstrBytes: {
                const int64_t from = texts.middleByte - 1;
                // middleByte is 1-based, and the copy is cut to the bytes left after it.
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
                // A negative length reports an invalid value. Outside UTF-8, a non-zero character
                // count stands for validity.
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
                // Prefix, replacement, then suffix. For example, with len 10, from 4, to 6 and a
                // 3-byte replacement, the result is 4 + 3 + 4 = 11 bytes.
                return from + static_cast<int64_t>(r.size()) + len - to;
            }
        }
        // Reached only for a Peer value outside the enumerators.
        return 0;
    }

    // UTF-8 with ICU maps straight into out. The other multi-byte encodings with ICU map the
    // UTF-16 copy made in the constructor into out16. Every other case, Latin-1 or a build without
    // ICU, runs the Latin-1 table over the bytes and returns the source length.
    int64_t caseMap(bool upper) {
        const int64_t len = n();
#if HXHOST_HAVE_ICU
        if (encoding == Encoding::Utf8) {
            const IcuCaseMap& m = icuCaseMap();
            const auto room = static_cast<int32_t>(out.size());
            return upper ? m.upper(texts.source.data(), static_cast<int32_t>(len), reinterpret_cast<char*>(out.data()), room)
                         : m.lower(texts.source.data(), static_cast<int32_t>(len), reinterpret_cast<char*>(out.data()), room);
        }
        // utf16 and out16 are filled only when the constructor ran for Upper or Lower, which are
        // the only peers that reach this path.
        if (encoding != Encoding::Latin1) {
            const auto room = static_cast<int32_t>(out16.size());
            const auto n16 = static_cast<int32_t>(utf16.size());
            return upper ? icuUpper16(utf16.data(), n16, out16.data(), room) : icuLower16(utf16.data(), n16, out16.data(), room);
        }
#endif
        tableLoop(table, src(), len, out.data());
        return len;
    }

    // The label printed in the tables. Several labels depend on the encoding, matching the branch
    // operator() takes.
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
    // Held by reference, never copied.
    const Texts& texts;
    // The row's k: the character count for SubstrChars and Splice, and the byte cap for
    // SubstrBytes.
    int64_t k;
    std::vector<uint8_t> out;
    uint8_t marked[256];
    uint8_t table[256];
    std::string listZ;
    // Copied from the texts: the source's middle character, 1-based.
    int64_t middleChar;
    std::unique_ptr<CharSet> set;  // the list's characters, in the multi-byte kinds
#if HXHOST_HAVE_ICU
    std::vector<UChar> utf16, out16;
#endif
};

}  // namespace qprbench
