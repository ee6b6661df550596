// Multi-byte search: where a string first occurs (mb_find_string by bytes at character
// boundaries, cursor_find_string through the host's cursor search), where the first character of
// a string that occurs in any of the set arguments stands (mb_find_any_char), and where the first
// one that occurs in none of them stands (mb_find_first_not_in: two forms through the host's
// cursors, two UTF-8 forms through the session's string object). Answers are 1-based character
// positions as doubles, 0 meaning nowhere.
//
// Characters: the session's stepping rule (strfn/kernels/encoding.h), except that mb_find_any_char
// takes a UTF-8 first byte whose sequence is broken or cut off as a character of its own and
// looks at the bytes after it on their own, as the host's decoder does; so a broken sequence
// never hides the characters that follow it, and no sequence is read past its value's end.
#include <cstring>

#include "abi/host_strings.h"
#include "strfn/calls/args.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/kernels/byte_search.h"
#include "strfn/kernels/bytes.h"
#include "strfn/kernels/char_sets.h"
#include "strfn/calls/list_sets.h"
#include "strfn/calls/cursors.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/two_way.h"
#include "strfn/kernels/utf8_strict.h"
#include "strfn/kernels/work_buffer.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {
namespace {

// ---- mb_find_string ---------------------------------------------------------------------------

// The character number of the first place, on a character boundary, where excerpt[0..m) occurs
// in text[0..n); 0 when there is none. Occurrences are found by bytes; one that starts inside a
// character is passed over and the search goes on from the next boundary.
double findAtBoundary(const mb::SessionEncoding& enc, const uint8_t* text, int64_t n, const uint8_t* excerpt,
                      int64_t m) {
    int64_t place = 0;
    int64_t character = 1;
    while (place <= n - m) {
        const int64_t hit = findBytes(text + place, n - place, excerpt, m);
        if (hit < 0) return 0;
        const int64_t at = place + hit;
        if (enc.utf8()) {
            character += mb::utf8StepTo(text, &place, at);
        } else {
            while (place < at) {
                place += mb::charLengthAt(enc, text, n, place);
                ++character;
            }
        }
        if (place == at) return static_cast<double>(character);
    }
    return 0;
}

// Shift-code text is compared as characters: the same characters may stand behind different
// shift bytes, and a byte match can straddle a shift.
uint32_t findDecoded(const uint8_t* text, int64_t n, const Text& excerpt, double* position) {
    mb::CodeBuffer textCodes, excerptCodes;
    int64_t textCount = 0, excerptCount = 0;
    uint32_t status = mb::decodeValue(text, n, &textCodes, &textCount);
    if (status != STATUS_OK) return status;
    status = mb::decodeValue(excerpt.data, excerpt.length, &excerptCodes, &excerptCount);
    if (status != STATUS_OK) return status;
    if (excerptCount == 0) return STATUS_OK;
    // The two-way search keeps a long excerpt linear.
    const search::TwoWay<search::Codes, uint32_t> twoWay(excerptCodes.data(), excerptCount, search::Codes{});
    *position = positionOf(twoWay.find(textCodes.data(), textCount, 0));
    return STATUS_OK;
}

// ---- mb_find_any_char -------------------------------------------------------------------------

// Inline room of the set of multi-byte characters; longer sets get a table from the pool.
constexpr int64_t INLINE_SET_KEYS = 251;

// The characters of the set arguments: single bytes as 256 bits (32 bytes to clear per call),
// multi-byte characters by key. In UTF-8 the single bytes are the ASCII characters and the bytes
// that begin no whole sequence.
struct CharacterSet {
    ListBits bytes;
    mb::CharSetBuffer<INLINE_SET_KEYS> keys;

    bool hasByte(uint8_t b) const { return bytes.has(b); }
};

// Keys the set arguments can need: their lengths without trailing blanks, plus one for each that
// has trailing blanks (every key takes at least two of those bytes).
int64_t setKeyRoom(const ArgBlock* args) {
    int64_t room = 0;
    for (int a = 1; a < args->argc; ++a) {
        const Text t = textArg(args, a);
        const int64_t trimmed = trimmedLength(t.data, t.length);
        room += trimmed + (trimmed < t.length ? 1 : 0);
    }
    return room;
}

void addUtf8Set(const Text& t, CharacterSet* set) {
    for (int64_t i = 0; i < t.length;) {
        if (t.data[i] < 0x80) {
            set->bytes.add(t.data[i++]);
            continue;
        }
        const int64_t whole = mb::utf8WholeSequenceAt(t.data, t.length, i);
        if (whole > 0) {
            set->keys.set().insert(mb::charKey(t.data + i, static_cast<int>(whole)));
            i += whole;
            continue;
        }
        // A first byte whose sequence is broken adds nothing; the bytes after it count alone.
        if (t.data[i] < 0xC0) set->bytes.add(t.data[i]);
        ++i;
    }
}

// Two-byte characters by key; single bytes, and a lead byte cut off at the end, in the table.
void addStepperSet(const mb::SessionEncoding& enc, const Text& t, CharacterSet* set) {
    mb::CharStepper step(enc, t.data, t.length);
    int64_t start = 0, bytes = 0;
    bool truncated = false;
    while (step.next(&start, &bytes, &truncated)) {
        if (bytes == 2) {
            set->keys.set().insert(mb::charKey(t.data + start, 2));
        } else {
            set->bytes.add(t.data[start]);
        }
    }
}

// The scans character by character, from character number `character` at byte `from` (a
// character boundary) on.
// Whether the UTF-8 character at byte i (a boundary) is in the set; *step: its bytes.
inline bool utf8MemberAt(const Text& s, int64_t i, const CharacterSet& set, int64_t* step) {
    const uint8_t b = s.data[i];
    if (b < 0x80) {
        *step = 1;
        return set.hasByte(b);
    }
    const int64_t whole = mb::utf8WholeSequenceAt(s.data, s.length, i);
    if (whole > 0) {
        *step = whole;
        return set.keys.set().contains(mb::charKey(s.data + i, static_cast<int>(whole)));
    }
    *step = 1;
    return b < 0xC0 && set.hasByte(b);
}

double scanUtf8(const Text& s, const CharacterSet& set, int64_t from = 0, int64_t character = 0) {
    for (int64_t i = from; i < s.length; ++character) {
        int64_t step = 1;
        if (utf8MemberAt(s, i, set, &step)) return static_cast<double>(character + 1);
        i += step;
    }
    return 0;
}

double scanStepper(const mb::SessionEncoding& enc, const Text& s, const CharacterSet& set, int64_t from = 0,
                   int64_t character = 0) {
    const uint8_t* data = s.data + from;
    mb::CharStepper step(enc, data, s.length - from);
    int64_t start = 0, bytes = 0;
    bool truncated = false;
    while (step.next(&start, &bytes, &truncated)) {
        ++character;
        if (truncated) continue;  // a lead byte with nothing after it completes no character
        const bool found =
            bytes == 2 ? set.keys.set().contains(mb::charKey(data + start, 2)) : set.hasByte(data[start]);
        if (found) return static_cast<double>(character);
    }
    return 0;
}

// ---- skipping to candidates ---------------------------------------------------------------------
//
// A character of the set can only begin at one of the set's first bytes: a member of one byte, or
// the first byte of a longer member. The fast scan jumps from one such byte to the next with the
// byte-search kernel, counts the characters it jumps over with a tight step loop and tests the set
// only there. In UTF-8 every candidate starts a character as long as no member is a lone
// continuation byte (a whole sequence holds nothing but continuation bytes after its first), so
// the step loop lands on it; in the table-driven double-byte kinds the loop lands on it or just
// past it (it was then a second byte). Where candidates come thick, the scan goes on character by
// character from where it stands.

// The set's first bytes; false when the fast scan cannot use them.
bool firstBytesOf(const mb::SessionEncoding& enc, const CharacterSet& set, ByteSet* firsts) {
    std::memset(firsts->member, 0, sizeof firsts->member);
    for (int b = 0; b < 256; ++b) {
        if (!set.hasByte(static_cast<uint8_t>(b))) continue;
        if (enc.utf8()) {
            if (b >= 0x80 && b < 0xC0) return false;
            if (b < 0x80) firsts->member[b] = 1;
        } else if (!enc.startsPair(static_cast<uint8_t>(b))) {
            firsts->member[b] = 1;
        }
    }
    const mb::CharSet& keys = set.keys.set();
    for (uint32_t slot = 0; slot < keys.size; ++slot) {
        uint32_t key = keys.keys[slot];
        if (key == 0) continue;
        while (key > 0xFF) key >>= 8;
        firsts->member[key] = 1;
    }
    return true;
}

constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;

// Characters of UTF-8 text from byte i (a boundary) up to byte p (a boundary, not a continuation
// byte), by the scan's rule: whole sequences and single bytes.
int64_t utf8CharactersBetween(const uint8_t* data, int64_t n, int64_t i, int64_t p) {
    int64_t count = 0;
    while (i < p) {
        if (p - i >= 8) {
            uint64_t w;
            std::memcpy(&w, data + i, sizeof w);
            if ((w & HIGH_BITS) == 0) {
                i += 8;
                count += 8;
                continue;
            }
        }
        const int64_t whole = data[i] < 0xC0 ? 0 : mb::utf8WholeSequenceAt(data, n, i);
        i += whole > 0 ? whole : 1;
        ++count;
    }
    return count;
}

// Candidates that did not match, against the bytes passed, before the scan stops jumping: a
// jump costs a kernel call, so more than one candidate in 256 bytes is cheaper stepped over.
bool tooManyMisses(int64_t misses, int64_t place) { return misses > 4 + (place >> 8); }

// Below this length the scan steps character by character from the start.
constexpr int64_t SKIPPING_FROM = 256;

double scanUtf8Skipping(const Text& s, const CharacterSet& set, const ByteSet& firsts) {
    int64_t i = 0, character = 0, misses = 0;
    while (i < s.length) {
        const int64_t hit = firstByteOf(s.data + i, s.length - i, firsts, true);
        if (hit < 0) return 0;
        const int64_t p = i + hit;
        character += utf8CharactersBetween(s.data, s.length, i, p);
        int64_t step = 1;
        const bool found = utf8MemberAt(s, p, set, &step);
        ++character;
        if (found) return static_cast<double>(character);
        i = p + step;
        if (tooManyMisses(++misses, i)) return scanUtf8(s, set, i, character);
    }
    return 0;
}

double scanTableSkipping(const mb::SessionEncoding& enc, const Text& s, const CharacterSet& set,
                         const ByteSet& firsts) {
    int64_t i = 0, character = 0, misses = 0;
    while (i < s.length) {
        const int64_t hit = firstByteOf(s.data + i, s.length - i, firsts, true);
        if (hit < 0) return 0;
        const int64_t p = i + hit;
        while (i < p) {
            i += enc.startsPair(s.data[i]) ? 2 : 1;
            ++character;
        }
        if (i == p) {
            ++character;
            if (enc.startsPair(s.data[p])) {
                if (p + 1 >= s.length) return 0;  // cut off by the end: no character of the set
                if (set.keys.set().contains(mb::charKey(s.data + p, 2))) return static_cast<double>(character);
                i = p + 2;
            } else {
                if (set.hasByte(s.data[p])) return static_cast<double>(character);
                i = p + 1;
            }
        }
        if (i < s.length && tooManyMisses(++misses, i)) return scanStepper(enc, s, set, i, character);
    }
    return 0;
}

double scanSet(const mb::SessionEncoding& enc, const Text& s, const CharacterSet& set) {
    ByteSet firsts;
    if (fastPathsEnabled() && s.length >= SKIPPING_FROM && (enc.utf8() || enc.doubleByte()) &&
        firstBytesOf(enc, set, &firsts)) {
        return enc.utf8() ? scanUtf8Skipping(s, set, firsts) : scanTableSkipping(enc, s, set, firsts);
    }
    return enc.utf8() ? scanUtf8(s, set) : scanStepper(enc, s, set);
}

// Marks every set argument (arguments 2..argc) the test refuses.
template <typename Refused>
uint32_t rejectSets(ArgBlock* args, Refused refused) {
    uint32_t status = STATUS_OK;
    for (int a = 1; a < args->argc; ++a) {
        if (refused(args->arg(a))) status = rejectArgument(args->arg(a));
    }
    return status;
}

uint32_t rejectNumericSets(ArgBlock* args) { return rejectSets(args, isFlaggedNumeric); }

// ---- mb_find_first_not_in ---------------------------------------------------------------------

// Where the answer of the cursor forms comes from once the first character in no set is found.
enum class CursorAnswer : uint8_t {
    Index,  // the host's character index of the cursor over argument 1
    Find,   // the host's search for that character in argument 1, from its start
};

// Inline room of the set of codes of the cursor forms.
constexpr size_t INLINE_CODE_SLOTS = 251;

// Slots for the characters of the set arguments (at most one a byte).
int64_t setCharacterSlots(const ArgBlock* args) {
    int64_t room = 0;
    for (int a = 1; a < args->argc; ++a) room += textArg(args, a).length;
    return mb::slotsForKeys(room);
}

// The set arguments of the cursor forms, each read once through the host's cursor into a set of
// the codes it delivers. A character is in a set when the host's search of that set finds the
// character's own text; that text is the host's encoding of the character's code, read back
// through a cursor: one code (nearly always the same one) is a lookup; no text at all is found in
// any set; and a text of several characters is put to the host's search of each set, as before.
class CursorSets {
public:
    uint32_t build(ArgBlock* args) {
        args_ = args;
        if (!codes_.reserve(setCharacterSlots(args))) return STATUS_NO_MEMORY;
        for (int a = 1; a < args->argc; ++a) {
            const CharValue* v = charArg(args, a);
            if (v == nullptr) continue;
            any_ = true;
            host::CharCursor set;
            mb::openCursor(&set, v, 0);
            for (int64_t code = host::cursorNext(&set); code >= 0; code = host::cursorNext(&set)) {
                codes_.set().insert(static_cast<uint32_t>(code));
            }
        }
        return STATUS_OK;
    }

    // Whether the one character the cursor holds (just put there) is in any set. Without any
    // set argument with a value, none is.
    bool holds(host::CharCursor* character) {
        if (!any_) return false;
        if (character->length == 0) return true;  // an empty text is found anywhere
        const int64_t first = host::cursorNext(character);
        const bool single = first >= 0 && host::cursorNext(character) < 0;
        host::cursorSet(character, -1);
        if (single) return codes_.set().contains(static_cast<uint32_t>(first));
        return searchEachSet(character);
    }

private:
    bool searchEachSet(host::CharCursor* character) const {
        for (int a = 1; a < args_->argc; ++a) {
            const CharValue* v = charArg(args_, a);
            if (v == nullptr) continue;
            host::CharCursor set;
            mb::openCursor(&set, v, 0);
            if (host::cursorFind(&set, -1, character) >= 0) return true;
        }
        return false;
    }

    ArgBlock* args_ = nullptr;
    bool any_ = false;
    mb::CharSetBuffer<INLINE_CODE_SLOTS> codes_;
};

// What the sets said of the codes met so far, so a character that comes again costs a lookup
// instead of the host's encoding and reading back. The map lives in the frame and stops taking
// codes once half full (the rest are asked each time). Taken on the fast path only.
class AnswerCache {
public:
    explicit AnswerCache(int64_t sourceBytes) {
        const int64_t wanted = mb::slotsForKeys(sourceBytes);
        slots_ = fastPathsEnabled() ? static_cast<uint32_t>(wanted < SLOTS ? wanted : SLOTS) : 0;
        if (slots_ > 0) map_.attach(entries_, slots_);
    }
    // 1: in a set, 0: in none, −1: not known.
    int lookup(uint32_t code) const {
        if (slots_ == 0) return -1;
        const void* v = map_.lookup(code);
        return v == nullptr ? -1 : (v == &IN_SET ? 1 : 0);
    }
    void keep(uint32_t code, bool inSet) {
        if (slots_ == 0 || 2 * (kept_ + 1) > slots_) return;
        if (map_.insert(code, inSet ? &IN_SET : &IN_NONE)) ++kept_;
    }

private:
    static constexpr int64_t SLOTS = 127;
    static const char IN_SET;
    static const char IN_NONE;
    mb::CharMapEntry entries_[SLOTS];
    mb::CharMap map_;
    uint32_t slots_ = 0;
    uint32_t kept_ = 0;
};
const char AnswerCache::IN_SET = 1;
const char AnswerCache::IN_NONE = 0;

// ---- the UTF-8 fast path of the cursor forms ----------------------------------------------------
//
// In a UTF-8 session the host's cursor delivers the characters of strfn/kernels/utf8_strict.h:
// a well-formed sequence as its code, any other byte alone, and the encoding of either reads back
// as itself. So a character is in a set exactly when the set holds the same character, and the
// module can walk both by itself: a well-formed character's key is its code, a lone byte's a key
// no code has. The first character in no set is also the first place its character occurs, so
// both answers are its character position.

constexpr uint32_t LONE_BYTE_KEY = 0x80000000u;

uint32_t hostCharKey(const uint8_t* data, int64_t length, int64_t pos, int64_t* bytes) {
    uint32_t code = 0;
    const int n = mb::utf8WellFormedAt(data, length, pos, &code);
    *bytes = n > 0 ? n : 1;
    return n > 0 ? code : LONE_BYTE_KEY | data[pos];
}

uint32_t firstNotInUtf8(ArgBlock* args, double* out) {
    mb::CharSetBuffer<INLINE_CODE_SLOTS> keys;
    if (!keys.reserve(setCharacterSlots(args))) return STATUS_NO_MEMORY;
    bool any = false;
    for (int a = 1; a < args->argc; ++a) {
        const CharValue* v = charArg(args, a);
        if (v == nullptr) continue;
        any = true;
        const Text t = textOf(v);
        for (int64_t i = 0, bytes = 0; i < t.length; i += bytes) keys.set().insert(hostCharKey(t.data, t.length, i, &bytes));
    }
    const Text source = textArg(args, 0);
    int64_t character = 0;
    for (int64_t i = 0, bytes = 0; i < source.length; i += bytes) {
        ++character;
        const uint32_t key = hostCharKey(source.data, source.length, i, &bytes);
        if (!any || !keys.set().contains(key)) {
            *out = static_cast<double>(character);
            return STATUS_OK;
        }
    }
    return STATUS_OK;
}

// The cursor forms. The walk goes on while the host delivers a character, the NUL character
// (code 0) included, so NUL can be found or be a set member like any other.
uint32_t firstNotInByCursors(ArgBlock* args, double* out, CursorAnswer answer) {
    *out = 0;
    const uint32_t rejected = rejectNumericSets(args);
    if (rejected != STATUS_OK) return rejected;
    const CharValue* source = charArg(args, 0);
    if (textOf(source).empty()) return STATUS_OK;
    if (fastPathsEnabled() && sessionIsUtf8()) return firstNotInUtf8(args, out);
    CursorSets sets;
    const uint32_t status = sets.build(args);
    if (status != STATUS_OK) return status;
    host::CharCursor walk;
    mb::openCursor(&walk, source, 0);
    host::cursorSet(&walk, -1);
    mb::OneCharCursor character;
    character.open();
    AnswerCache known(textOf(source).length);
    for (int64_t code = host::cursorNext(&walk); code >= 0; code = host::cursorNext(&walk)) {
        const uint32_t c = static_cast<uint32_t>(code);
        const int inSet = known.lookup(c);
        if (inSet > 0) continue;
        host::cursorPut(c, &character.cursor);
        if (inSet < 0) {
            const bool held = sets.holds(&character.cursor);
            known.keep(c, held);
            if (held) continue;
        }
        if (answer == CursorAnswer::Index) {
            *out = static_cast<double>(host::cursorIndex(&walk));
        } else {
            // The walk has passed the character; a search from the start finds its first place,
            // which is this one (an earlier copy would have been in no set either).
            host::CharCursor whole;
            mb::openCursor(&whole, source, 0);
            *out = positionOf(host::cursorFind(&whole, -1, &character.cursor));
        }
        return STATUS_OK;
    }
    return STATUS_OK;
}

// Inline room of the joined set of the UTF-8 forms.
constexpr size_t INLINE_JOINED_SET = 200;

// The set of the UTF-8 forms: argument 2 alone, or arguments 2..argc one after another. A
// character cut off at the end of one argument is left out of the join: followed by the next
// argument's bytes it would read as a character that no argument holds.
uint32_t joinSets(const ArgBlock* args, mb::WorkBuffer<uint8_t, INLINE_JOINED_SET>* joined, Text* set) {
    *set = Text{};
    if (args->argc == 2) *set = textArg(args, 1);
    if (args->argc <= 2) return STATUS_OK;
    int64_t total = 0;
    for (int a = 1; a < args->argc; ++a) total += textArg(args, a).length;
    if (!joined->reserve(total > 0 ? total : 1)) return STATUS_NO_MEMORY;
    int64_t used = 0;
    for (int a = 1; a < args->argc; ++a) {
        const Text piece = textArg(args, a);
        const int64_t n = a + 1 < args->argc ? mb::utf8WholePrefix(piece.data, piece.length) : piece.length;
        if (n > 0) std::memcpy(joined->data() + used, piece.data, static_cast<size_t>(n));
        used += n;
    }
    if (used > 0) *set = Text{joined->data(), used};
    return STATUS_OK;
}

enum class SpanForm : uint8_t { Strings, Bytes };

// ---- the fast path of the UTF-8 forms -------------------------------------------------------------
//
// The string object's span steps by the first byte alone (a character cut off by the end of its
// string is the bytes that are left) and compares characters by their bytes. Up to four bytes a
// character's bytes packed into a key (charKey) tell characters apart: its first byte fixes how
// many bytes it claims, so a longer one always packs to a larger key. Bytes below 0x80 are tested
// in a bit set, the rest by key; a character of five or six bytes leaves the answer to the host.

struct SpanSet {
    uint64_t ascii[2] = {0, 0};
    mb::CharSetBuffer<INLINE_CODE_SLOTS> keys;

    bool hasAscii(uint8_t b) const { return (ascii[b >> 6] >> (b & 63)) & 1; }
};

int64_t spanCharacterBytes(const uint8_t* data, int64_t length, int64_t pos) {
    const int64_t claimed = mb::utf8SeqLength(data[pos]);
    return claimed < length - pos ? claimed : length - pos;
}

// False when a character of the set is longer than a key holds.
bool buildSpanSet(const Text& set, SpanSet* out) {
    for (int64_t i = 0; i < set.length;) {
        const uint8_t b = set.data[i];
        if (b < 0x80) {
            out->ascii[b >> 6] |= uint64_t{1} << (b & 63);
            ++i;
            continue;
        }
        const int64_t n = spanCharacterBytes(set.data, set.length, i);
        if (n > 4) return false;
        out->keys.set().insert(mb::charKey(set.data + i, static_cast<int>(n)));
        i += n;
    }
    return true;
}

// The 0-based character index of the first source character not in the set, −1 when there is
// none; false when the host has to answer.
bool spanByBytes(const Text& source, const Text& set, int64_t* index, uint32_t* status) {
    SpanSet spanSet;
    *status = STATUS_OK;
    if (!spanSet.keys.reserve(mb::slotsForKeys(set.length))) {
        *status = STATUS_NO_MEMORY;
        return true;
    }
    if (!buildSpanSet(set, &spanSet)) return false;
    *index = -1;
    int64_t character = 0;
    for (int64_t i = 0; i < source.length; ++character) {
        const uint8_t b = source.data[i];
        if (b < 0x80) {
            if (!spanSet.hasAscii(b)) {
                *index = character;
                return true;
            }
            ++i;
            continue;
        }
        const int64_t n = spanCharacterBytes(source.data, source.length, i);
        if (n > 4) return false;
        if (!spanSet.keys.set().contains(mb::charKey(source.data + i, static_cast<int>(n)))) {
            *index = character;
            return true;
        }
        i += n;
    }
    return true;
}

// The UTF-8 forms: the session's string object answers with its span (strings) or byte span.
uint32_t firstNotInBySpan(ArgBlock* args, double* out, SpanForm form) {
    *out = 0;
    const uint32_t rejected = rejectSets(args, [](const ArgEntry& e) { return !isCharacterArg(e); });
    if (rejected != STATUS_OK) return rejected;
    const Text source = textArg(args, 0);
    if (source.empty()) return STATUS_OK;
    if (!hasNonAscii(source.data, source.length)) {
        *out = mb::firstByteNotInSet(args);
        return STATUS_OK;
    }
    mb::WorkBuffer<uint8_t, INLINE_JOINED_SET> joined;
    Text set;
    const uint32_t status = joinSets(args, &joined, &set);
    if (status != STATUS_OK) return status;
    int64_t index = -1;
    if (fastPathsEnabled()) {
        uint32_t spanStatus = STATUS_OK;
        if (spanByBytes(source, set, &index, &spanStatus)) {
            *out = positionOf(index);
            return spanStatus;
        }
    }
    void* object = host::sessionStringObject(callSession(args));
    if (object == nullptr) return STATUS_NO_MEMORY;
    if (form == SpanForm::Strings) {
        const host::HostString string{source.data, source.length};
        const host::HostString setString{set.data, set.length};
        index = host::span(object, &string, &setString);
    } else {
        index = host::byteSpan(object, source.data, source.length, set.data, set.length);
    }
    *out = positionOf(index);
    return STATUS_OK;
}

}  // namespace

uint32_t mb_find_string(ArgBlock* args, double* out) {
    *out = 0;
    const Text text = textArg(args, 0);
    const Text excerpt = textArg(args, 1);
    if (text.empty() || excerpt.empty()) return STATUS_OK;
    // An excerpt that ends in a blank may match the text's trailing blanks; any other may not.
    int64_t n = text.length;
    if (excerpt.data[excerpt.length - 1] != BLANK) {
        n = trimmedLength(text.data, n);
        if (n == 0) return STATUS_OK;
    }
    const mb::SessionEncoding enc = mb::sessionEncoding();
    if (enc.kind == mb::EncodingKind::ShiftCode) {
        return findDecoded(text.data, n, excerpt, out);
    }
    if (n < excerpt.length) return STATUS_OK;
    *out = findAtBoundary(enc, text.data, n, excerpt.data, excerpt.length);
    return STATUS_OK;
}

uint32_t cursor_find_string(ArgBlock* args, double* out) {
    *out = 0;
    const CharValue* text = charArg(args, 0);
    const CharValue* excerpt = charArg(args, 1);
    if (textOf(text).empty() || textOf(excerpt).empty()) return STATUS_OK;
    if (fastPathsEnabled() && sessionIsUtf8()) {
        // The host's characters are the bytes (strfn/kernels/utf8_strict.h): a well-formed
        // excerpt is found by bytes, and its place counted in the host's characters.
        const Text t = textOf(text), e = textOf(excerpt);
        if (mb::utf8IsWellFormed(e.data, e.length)) {
            const int64_t at = findBytes(t.data, t.length, e.data, e.length);
            *out = at < 0 ? 0 : positionOf(mb::utf8HostCharCount(t.data, at));
            return STATUS_OK;
        }
    }
    host::CharCursor textCursor, excerptCursor;
    mb::openCursor(&textCursor, text, 0);
    mb::openCursor(&excerptCursor, excerpt, 0);
    *out = positionOf(host::cursorFind(&textCursor, -1, &excerptCursor));
    return STATUS_OK;
}

uint32_t mb_find_any_char(ArgBlock* args, double* out) {
    if (!sessionIsMultiByte()) return find_any_char(args, out);
    *out = 0;
    const uint32_t rejected = rejectNumericSets(args);
    if (rejected != STATUS_OK) return rejected;
    const Text s = textArg(args, 0);
    if (s.empty()) return STATUS_OK;
    const mb::SessionEncoding enc = mb::sessionEncoding();
    if (enc.utf8() && !hasNonAscii(s.data, s.length)) {
        *out = mb::firstByteInSet(args);
        return STATUS_OK;
    }
    CharacterSet set;
    if (!set.keys.reserve(setKeyRoom(args))) return STATUS_NO_MEMORY;
    for (int a = 1; a < args->argc; ++a) {
        const Text t = textArg(args, a);
        if (enc.utf8()) {
            addUtf8Set(t, &set);
        } else {
            addStepperSet(enc, t, &set);
        }
    }
    *out = scanSet(enc, s, set);
    return STATUS_OK;
}

uint32_t mb_find_first_not_in(ArgBlock* args, double* out) {
    return firstNotInByCursors(args, out, CursorAnswer::Index);
}

uint32_t mb_find_first_not_in_2(ArgBlock* args, double* out) {
    return firstNotInByCursors(args, out, CursorAnswer::Find);
}

uint32_t mb_find_first_not_in_utf8(ArgBlock* args, double* out) {
    return firstNotInBySpan(args, out, SpanForm::Strings);
}

uint32_t mb_find_first_not_in_utf8_2(ArgBlock* args, double* out) {
    return firstNotInBySpan(args, out, SpanForm::Bytes);
}

}  // namespace fn
}  // namespace qpr
