// The UTF-8 translation kernel and its processor builds.
//
// Both builds walk the source by characters (the first byte decides a character's length) and
// keep the unchanged characters as a pending run that is copied when a replaced character, or
// the end, comes. The baseline build looks at every character; it asks the map only about those
// whose first byte starts some from-character, or that are no whole sequence of at most four
// bytes (the only characters whose keys can meet a from-character with another first byte). The
// newer build takes 32 bytes at a time: where the bytes are well-formed sequences it finds the
// candidates among them with one vector lookup and steps over everything else at once; at a byte
// that breaks the form it takes the baseline's character steps until past it.
#include "strfn/kernels/utf8_translate.h"

#include <cstring>

#include "strfn/kernels/byte_set_vector.h"
#include "strfn/kernels/bytes.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/utf8_windows.h"

namespace qpr {
namespace mb {

// ---- the map ----------------------------------------------------------------------------------

void Utf8TranslationMap::clear(int64_t characters) {
    const int64_t slots = slotsForKeys(characters < MAX_CHARACTERS ? characters : MAX_CHARACTERS);
    map_.attach(slots_, static_cast<uint32_t>(slots < SLOTS ? slots : SLOTS));
    count_ = 0;
    std::memset(firstBits_, 0, sizeof firstBits_);
    firstByteCount_ = 0;
}

bool Utf8TranslationMap::add(const uint8_t* from, int64_t fromLength, const uint8_t* to, int64_t toLength) {
    const uint32_t key = translationKey(from, fromLength);
    if (map_.lookup(key) != nullptr) return true;  // mapped already: the first mapping stays
    if (count_ == MAX_CHARACTERS) return false;
    Replacement& r = replacements_[count_];
    std::memset(r.bytes, 0, sizeof r.bytes);
    r.length = static_cast<uint32_t>(toLength < 6 ? toLength : 6);
    std::memcpy(r.bytes, to, r.length);
    map_.insert(key, &replacements_[count_]);
    ++count_;
    if (!startsFromCharacter(from[0])) {
        firstBits_[from[0] >> 6] |= uint64_t{1} << (from[0] & 63);
        firstByteList_[firstByteCount_++] = from[0];
    }
    return true;
}

namespace {

constexpr uint8_t BLANK_REPLACEMENT[1] = {BLANK};

int64_t characterLengthAt(const uint8_t* data, int64_t length, int64_t at) {
    const int64_t claimed = utf8SeqLength(data[at]);
    return claimed < length - at ? claimed : length - at;
}

}  // namespace

bool Utf8TranslationMap::addPair(const uint8_t* from, int64_t fromLength, const uint8_t* to, int64_t toLength) {
    int64_t t = 0;
    for (int64_t f = 0; f < fromLength;) {
        const int64_t fl = characterLengthAt(from, fromLength, f);
        const uint8_t* replacement = BLANK_REPLACEMENT;
        int64_t replacementLength = 1;
        if (t < toLength) {
            replacement = to + t;
            replacementLength = characterLengthAt(to, toLength, t);
            t += replacementLength;
        }
        if (!add(from + f, fl, replacement, replacementLength)) return false;
        f += fl;
    }
    return true;
}

namespace {

// ---- writing the result -----------------------------------------------------------------------

// The walk's state: where the pending run of unchanged bytes starts, and the output so far.
class Translation {
public:
    Translation(const Utf8TranslationMap& map, const uint8_t* src, int64_t n, uint8_t* out, int64_t room)
        : map_(map), src_(src), n_(n), out_(out), room_(room) {}

    // The character at `at` (a character boundary): replaced when the map has it. Returns the
    // place after it, or −1 once the result has ended.
    int64_t visit(int64_t at) {
        const uint8_t first = src_[at];
        int64_t length = 1;
        bool ask = map_.startsFromCharacter(first);
        if (first >= 0xC0) {
            const int64_t whole = utf8WholeSequenceAt(src_, n_, at);
            if (whole > 0 && whole <= 4) {
                length = whole;
            } else {
                // Broken, cut off, or five or six bytes long: its key may meet any mapping.
                const int64_t claimed = utf8SeqLength(first);
                length = claimed < n_ - at ? claimed : n_ - at;
                ask = true;
            }
        }
        if (ask) {
            const Replacement* r = map_.find(src_ + at, length);
            if (r != nullptr && !replace(at, length, *r)) {
                ended_ = true;
                return -1;
            }
        }
        return at + length;
    }

#if QPR_X86_64
    // The newer build's replacement of a whole character of `length` bytes at `at`, when the
    // source has 32 bytes past it and the result 32 bytes to spare beyond the pending run: the run
    // is copied in 32-byte pieces and the replacement as its 8-byte area. Both may copy bytes past
    // what they need; those lie within the room and are overwritten or left out of the length.
    // False, with nothing done, when there is not that much to spare.
    QPR_NEWER_TARGET bool replaceSpacious(int64_t at, int64_t length, const Replacement& r) {
        const int64_t run = at - runStart_;
        if (at + 32 > n_ || used_ + run + 32 > room_) return false;
        for (int64_t k = 0; k < run; k += 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out_ + used_ + k),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src_ + runStart_ + k)));
        }
        used_ += run;
        std::memcpy(out_ + used_, r.bytes, sizeof r.bytes);
        used_ += r.length;
        runStart_ = at + length;
        return true;
    }
#endif

    // Copies the last pending run (unless the result has ended); returns the bytes written.
    int64_t finish() {
        if (!ended_) flushRunTo(n_);
        return used_;
    }

private:
    // Copies the pending run up to `end`; false when it did not fit whole (the result ends).
    bool flushRunTo(int64_t end) {
        const int64_t length = end - runStart_;
        const int64_t left = room_ - used_;
        if (length <= left) {
            copyBytes(out_ + used_, src_ + runStart_, length);
            used_ += length;
            return true;
        }
        const int64_t fits = utf8WholePrefix(src_ + runStart_, left);
        copyBytes(out_ + used_, src_ + runStart_, fits);
        used_ += fits;
        return false;
    }

    bool replace(int64_t at, int64_t length, const Replacement& r) {
        if (!flushRunTo(at)) return false;
        if (r.length > room_ - used_) return false;
        copyBytes(out_ + used_, r.bytes, r.length);
        used_ += r.length;
        runStart_ = at + length;
        return true;
    }

    const Utf8TranslationMap& map_;
    const uint8_t* src_;
    int64_t n_;
    uint8_t* out_;
    int64_t room_;
    int64_t used_ = 0;
    int64_t runStart_ = 0;
    bool ended_ = false;
};

bool usable(const uint8_t* src, int64_t n, uint8_t* out, int64_t room) {
    return src != nullptr && n > 0 && (out != nullptr || room <= 0);
}

int64_t utf8TranslateBaseline(const Utf8TranslationMap& map, const uint8_t* src, int64_t n, uint8_t* out,
                              int64_t room) {
    if (!usable(src, n, out, room)) return 0;
    if (room < 0) room = 0;
    Translation t(map, src, n, out, room);
    for (int64_t at = 0; at < n;) {
        at = t.visit(at);
        if (at < 0) return t.finish();
    }
    return t.finish();
}

#if QPR_X86_64

QPR_NEWER_TARGET int64_t utf8TranslateAvx2(const Utf8TranslationMap& map, const uint8_t* src, int64_t n,
                                           uint8_t* out, int64_t room) {
    if (!usable(src, n, out, room)) return 0;
    if (room < 0) room = 0;
    if (n < 32) return utf8TranslateBaseline(map, src, n, out, room);
    // The first bytes as the 256-entry flags the vector set is made from; only their entries
    // are set and cleared again.
    uint8_t firstFlags[256];
    std::memset(firstFlags, 0, sizeof firstFlags);
    for (int k = 0; k < map.firstByteCount(); ++k) firstFlags[map.firstByteList()[k]] = 1;
    const VectorByteSet firstBytes = vectorByteSet(firstFlags);
    Translation t(map, src, n, out, room);
    int64_t at = 0;
    while (at + 32 <= n) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + at));
        const Utf8Window w = readUtf8Window(x);
        // The first bytes of from-characters, continuation bytes left out.
        const uint32_t candidates = static_cast<uint32_t>(_mm256_movemask_epi8(vectorMembers(firstBytes, x))) &
                                    ~w.continuation;
        // Every first byte before `resume` is a character boundary; the walk picks up there,
        // with character steps until past a broken byte.
        const int resume = resumeOffset(src + at, w);
        const int stepPast = w.broken != 0 ? __builtin_ctz(w.broken) : -1;
        for (uint32_t c = candidates & bitsBelow(resume); c != 0; c &= c - 1) {
            const int64_t place = at + __builtin_ctz(c);
            if (place + 4 <= n) {
                // A whole character of one to four bytes: its key from one load.
                const int64_t length = utf8SeqLength(src[place]);
                uint32_t word;
                std::memcpy(&word, src + place, sizeof word);
                const Replacement* r = map.find(__builtin_bswap32(word) >> (32 - 8 * length));
                if (r == nullptr || t.replaceSpacious(place, length, *r)) continue;
            }
            if (t.visit(place) < 0) return t.finish();
        }
        at += resume;
        if (stepPast >= 0) {
            const int64_t past = at - resume + stepPast;
            while (at <= past) {
                at = t.visit(at);
                if (at < 0) return t.finish();
            }
        }
    }
    while (at < n) {
        at = t.visit(at);
        if (at < 0) return t.finish();
    }
    return t.finish();
}

#endif

}  // namespace

QPR_DISPATCH(utf8Translate);

}  // namespace mb
}  // namespace qpr
