// SCAN and COUNT over the Unicode string service.
//
// Both read their modifiers with the service paths' parser and make service strings of their
// arguments (trailing blanks trimmed by the service with T). SCAN's words are found by the same
// finder as on bytes (strfn/calls/word_scan.h), fed with the service's characters; its delimiters are
// the service-path character-set test (strfn/service/service_char_set.h). Places are service units,
// so in the 16-bit form the word SCAN delivers is 16-bit text; its result length counts bytes,
// like every result length.
#include "strfn/service/scan_count.h"

#include <cstring>

#include "abi/host_unicode.h"
#include "strfn/calls/args.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/kernels/count_core.h"
#include "strfn/kernels/utf8_strict.h"
#include "strfn/kernels/work_buffer.h"
#include "strfn/kernels/encoding.h"
#include "strfn/service/service_char_set.h"
#include "strfn/service/service_modifiers.h"
#include "strfn/service/unicode_service.h"
#include "strfn/calls/modifiers.h"
#include "strfn/calls/result.h"
#include "strfn/calls/word_scan.h"

namespace qpr {
namespace mb {
namespace {

using host::UniIter;
using host::UniString;
using words::Edge;
using words::Piece;
using words::Word;

constexpr const char* SCAN_NAME = "SCAN";
constexpr const char* COUNT_NAME = "COUNT";
constexpr uint8_t ROUTINE_FORM = 2;
constexpr uint32_t DOUBLE_QUOTE = '"';
constexpr uint32_t APOSTROPHE = '\'';
constexpr uint16_t BLANK_UNIT = 0x20;

// Service strings a call makes, given back on every way out.
class CallStrings {
public:
    explicit CallStrings(const void* table) : table_(table) { std::memset(strings_, 0, sizeof strings_); }
    ~CallStrings() {
        for (UniString& s : strings_) releaseServiceString(table_, &s);
    }
    CallStrings(const CallStrings&) = delete;
    CallStrings& operator=(const CallStrings&) = delete;

    // Makes string i of a value (trimmed first when asked).
    uint32_t make(int i, const Text& value, bool trim) {
        return makeServiceString(table_, value.data, value.length, trim, &strings_[i]);
    }
    UniString& operator[](int i) { return strings_[i]; }

private:
    const void* table_;
    UniString strings_[2];
};

// ---- SCAN -------------------------------------------------------------------------------------

// Walks a service string's characters forwards or backwards and marks each for the finder: a
// quote with Q, a delimiter when the set test (inverted by K) says so.
template <bool Forward>
struct ServiceWalk {
    const void* table;
    UniIter it;
    const ServiceCharTest* test;
    bool invert;
    bool quotes;

    bool operator()(Piece* p) {
        int64_t index;
        if (Forward) {
            if (!host::uniIterNext(table, &it)) return false;
            index = it.index - 1;
        } else {
            if (!host::uniIterPrev(table, &it)) return false;
            index = it.index;
        }
        const Edge start{it.charStart, index};
        const Edge end{it.charStart + it.charUnits, index + 1};
        p->near = Forward ? start : end;
        p->far = Forward ? end : start;
        const uint32_t code = it.code;
        if (quotes && (code == DOUBLE_QUOTE || code == APOSTROPHE)) {
            p->mark = words::QUOTE;
            p->quote = code;
        } else {
            p->mark = test->contains(code) != invert ? words::DELIMITER : words::OTHER;
        }
        return true;
    }
};

// A word as units of the source: where it starts, how many units, and its character position.
struct WordUnits {
    int64_t start = 0;
    int64_t units = 0;
    int64_t firstIndex = 0;
    int64_t characters = 0;
};

bool findWord(const void* table, const UniString& source, const ServiceCharTest& test, const ModifierFlags& f,
              const words::WordNumber& n, WordUnits* out) {
    const bool fromRight = n.fromRight || f.has(MOD_B);
    UniIter it;
    host::uniIterBegin(table, &source, &it, fromRight);
    const Edge origin{it.place, it.index};
    const bool invert = f.has(MOD_K), quotes = f.has(MOD_Q), emptyWords = f.has(MOD_M);
    Word w;
    const bool found =
        fromRight ? words::nthWord(ServiceWalk<false>{table, it, &test, invert, quotes}, origin, n.k, emptyWords, &w)
                  : words::nthWord(ServiceWalk<true>{table, it, &test, invert, quotes}, origin, n.k, emptyWords, &w);
    if (!found) return false;
    out->start = w.start();
    out->units = w.end() - w.start();
    out->firstIndex = w.firstIndex();
    out->characters = w.characters();
    return true;
}

uint16_t unitAt(const UniString& s, int64_t i) {
    return s.unitBytes == 2 ? words::unitAt<uint16_t>(static_cast<const uint8_t*>(s.data), i)
                            : static_cast<const uint8_t*>(s.data)[i];
}

// R: without its trailing blanks (the service's trim for 8-bit strings, our own for 16-bit ones)
// and its leading ones. A blank is one unit and one character, so units and characters agree.
void trimWord(const void* table, const UniString& source, WordUnits* w) {
    int64_t units = w->units;
    if (source.unitBytes == 2) {
        while (units > 0 && unitAt(source, w->start + units - 1) == BLANK_UNIT) --units;
    } else if (units > 0) {
        UniString word;
        std::memset(&word, 0, sizeof word);
        word.data = static_cast<const uint8_t*>(source.data) + w->start;
        word.units = units;
        word.unitBytes = 1;
        units = host::uniTrim(table, &word);
    }
    int64_t lead = 0;
    while (lead < units && unitAt(source, w->start + lead) == BLANK_UNIT) ++lead;
    w->characters -= w->units - (units - lead);
    w->start += lead;
    w->firstIndex += lead;
    w->units = units - lead;
}

uint32_t deliverUnquoted(const uint8_t* word, int64_t units, uint32_t unitBytes, ResultBuffer* r) {
    const int64_t bytes = units * unitBytes;
    const uint32_t status = reserveResult(r, bytes);
    if (status != STATUS_OK) return status;
    if (bytes > r->capacity || bytes > resultRoom(r)) {
        r->length = 0;
        return STATUS_OK;
    }
    const int64_t written = unitBytes == 2 ? words::unquoteEnclosed<uint16_t>(word, units, r->data)
                                           : words::unquoteEnclosed<uint8_t>(word, units, r->data);
    r->length = written * unitBytes;
    return STATUS_OK;
}

bool enclosedInQuotes(const uint8_t* word, int64_t units, uint32_t unitBytes) {
    return unitBytes == 2 ? words::isEnclosedInQuotes<uint16_t>(word, units)
                          : words::isEnclosedInQuotes<uint8_t>(word, units);
}

uint32_t deliverWord(const void* table, const UniString& source, const WordUnits& w, const ModifierFlags& f,
                     ResultBuffer* r) {
    const uint8_t* word = static_cast<const uint8_t*>(source.data) + w.start * source.unitBytes;
    if (f.has(MOD_R) && f.has(MOD_Q) && enclosedInQuotes(word, w.units, source.unitBytes)) {
        return deliverUnquoted(word, w.units, source.unitBytes, r);
    }
    const int64_t bytes = w.units * source.unitBytes;
    // 8-bit text of a shift-code session: the word's double-byte runs get their own shift bytes.
    const SessionEncoding enc = sessionEncoding();
    const bool framed = source.unitBytes == 1 && enc.kind == EncodingKind::ShiftCode;
    const uint32_t status = reserveResult(r, framed ? bytes + 2 : bytes);
    if (status != STATUS_OK) return status;
    if (framed) {
        r->length = copyCharacters(enc, static_cast<const uint8_t*>(source.data), source.units, w.start,
                                   w.start + w.units, r->data, resultRoom(r));
        return STATUS_OK;
    }
    if (bytes > r->maxLength) {
        // As many whole characters as fit, copied by the service.
        const int64_t room = resultRoom(r);
        const int64_t copied = room > 0 ? host::uniCopy(table, &source, w.start, w.units, r->data, room) : 0;
        r->length = copied > 0 && copied <= room ? copied : 0;
        return STATUS_OK;
    }
    copyIntoResult(r, word, bytes);
    return STATUS_OK;
}

uint32_t deliverNotFound(const ArgBlock* args, const ModifierFlags& f, uint32_t unitBytes, ResultBuffer* r) {
    if (f.has(MOD_R) || f.has(MOD_M) || args->siteKind == SITE_VARYING || r->maxLength == 0) {
        r->length = 0;
        return STATUS_OK;
    }
    // One blank, in the service's units.
    const uint32_t status = reserveResult(r, unitBytes);
    if (status != STATUS_OK) return status;
    r->length = 0;
    if (resultRoom(r) < unitBytes) return STATUS_OK;
    const uint16_t blank = BLANK_UNIT;
    if (unitBytes == 2) {
        std::memcpy(r->data, &blank, sizeof blank);
    } else {
        r->data[0] = static_cast<uint8_t>(blank);
    }
    r->length = unitBytes;
    return STATUS_OK;
}

}  // namespace

uint32_t scanThroughService(ArgBlock* args, ResultBuffer* r, const void* table) {
    const bool routine = args->callForm == ROUTINE_FORM;
    words::WordNumber n;
    if (!words::readWordNumber(args, 1, words::NumberRule::Whole, &n)) {
        // This entry check rejects a bad word number without marking it (the byte scanners mark
        // it): that is the service path's own rule.
        if (routine) return words::failRoutineOutputs(args, SCAN_NAME);
        r->length = 0;
        return STATUS_INVALID_ARGUMENT;
    }
    if (routine && !words::routineOutputsUsable(args)) return words::failRoutineOutputs(args, SCAN_NAME);

    const int listIndex = routine ? 4 : 2;
    ModifierFlags f;
    parseModifiers(table, routine ? CALLER_SCAN_ROUTINE : CALLER_SCAN, args->argc, charArg(args, listIndex + 1),
                   SCAN_NAME, &f);
    const bool trim = f.has(MOD_T);
    const bool listGiven = !f.has(MOD_NO_LIST);
    enum { SOURCE = 0, LIST = 1 };
    CallStrings strings(table);
    uint32_t status = strings.make(SOURCE, textArg(args, 0), trim);
    if (status == STATUS_OK && listGiven) status = strings.make(LIST, textArg(args, listIndex), trim);
    ListCodes listCodes;
    if (status == STATUS_OK && listGiven) status = listCodes.build(table, &strings[LIST]);
    if (status != STATUS_OK) return status;

    const ServiceCharTest test{table, &f, listGiven ? &listCodes : nullptr, !listGiven};
    WordUnits w;
    const bool found = findWord(table, strings[SOURCE], test, f, n, &w);
    if (found && f.has(MOD_R)) trimWord(table, strings[SOURCE], &w);
    if (routine) {
        // The word's character position and length in characters.
        words::writeRoutineOutputs(args, found ? static_cast<double>(w.firstIndex + 1) : 0,
                                   found ? static_cast<double>(w.characters) : 0);
        return STATUS_OK;
    }
    if (!found) return deliverNotFound(args, f, strings[SOURCE].unitBytes, r);
    return deliverWord(table, strings[SOURCE], w, f, r);
}

// ---- COUNT ------------------------------------------------------------------------------------

namespace {

// Whether the substring stands at the iterator's place, `units` units of the source from there
// holding exactly its number of characters.
bool matchesAt(const void* table, const UniString& source, const UniIter& at, int64_t units, const UniString& sub,
               int64_t subChars, uint32_t options) {
    const UniString view = viewAt(source, at, units);
    return host::uniCompare(table, &view, &sub, subChars, options) == 0;
}

bool stepBack(const void* table, UniIter* it, int64_t characters) {
    for (int64_t i = 0; i < characters; ++i) {
        if (!host::uniIterPrev(table, it)) return false;
    }
    return true;
}

// The most units a service character takes in this string; 0 when there is no such bound (8-bit
// shift-code text, where any number of shift bytes may stand between two characters).
int64_t unitsPerCharacter(const void* table, const UniString& s) {
    if (s.unitBytes == 2) return 2;  // one unit, or a surrogate pair
    if (host::uniEncoding(table) == host::UNI_ENCODING_UTF8) return 4;
    return sessionEncoding().kind == EncodingKind::ShiftCode ? 0 : host::CHAR_MAX_BYTES;
}

// From the start: wherever the substring fits into what is left and stands there, count it and
// move past it; otherwise move on by one character. Each comparison is shown only the units the
// substring's characters can take from there, not the whole rest of the source.
int64_t countForwards(const void* table, const UniString& source, const UniString& sub, int64_t subChars,
                      uint32_t options) {
    const int64_t total = host::uniStringCount(table, &source);
    const int64_t perCharacter = unitsPerCharacter(table, source);
    const int64_t reach = perCharacter > 0 && subChars <= INT64_MAX / perCharacter ? subChars * perCharacter : INT64_MAX;
    // Without I a place can only match where its character is the substring's first one: the
    // walk reads that character anyway, and compares only there.
    const bool firstCharacterFilter = fastPathsEnabled() && options == 0;
    UniIter first;
    host::uniIterBegin(table, &sub, &first, false);
    if (!host::uniIterNext(table, &first)) return 0;
    UniIter it;
    host::uniIterBegin(table, &source, &it, false);
    int64_t count = 0;
    while (total - it.index >= subChars) {
        const UniIter at = it;
        if (!host::uniIterNext(table, &it)) break;
        if (firstCharacterFilter && it.code != first.code) continue;
        const int64_t rest = source.units - at.place;
        if (!matchesAt(table, source, at, rest < reach ? rest : reach, sub, subChars, options)) continue;
        ++count;
        for (int64_t i = 1; i < subChars; ++i) {
            if (!host::uniIterNext(table, &it)) return count;  // the match ran to the end
        }
    }
    return count;
}

// With B, the mirror image from the end: `head` stays subChars characters before `tail`.
int64_t countBackwards(const void* table, const UniString& source, const UniString& sub, int64_t subChars,
                       uint32_t options) {
    UniIter tail;
    host::uniIterBegin(table, &source, &tail, true);
    UniIter head = tail;
    if (!stepBack(table, &head, subChars)) return 0;
    int64_t count = 0;
    for (;;) {
        if (matchesAt(table, source, head, tail.place - head.place, sub, subChars, options)) {
            ++count;
            tail = head;
            if (!stepBack(table, &head, subChars)) break;
        } else {
            host::uniIterPrev(table, &tail);
            if (!host::uniIterPrev(table, &head)) break;
        }
    }
    return count;
}

// With I the service compares the upper-case forms of the characters' codes (and leaves what is
// no character as it is). The fast path asks the service for each distinct character's upper case
// once (a small cache in the frame), and counts with a matcher over those folded codes that reads
// every source character once: the substring's prefix table (Knuth-Morris-Pratt) says how much of
// a partial match survives a mismatch, and a whole match starts over after it, as the service
// walk does. A byte that is no character gets a key no folded code has.
//
// An ASCII character's upper case is its ASCII upper case, so only the others reach the service;
// the cache marks its filled slots in one word, so a call clears 8 bytes, not the slots.
class UpperCodes {
public:
    explicit UpperCodes(const void* table) : table_(table) {}
    uint32_t of(uint32_t code) {
        if (code < 0x80) return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code;
        const uint32_t slot = static_cast<uint32_t>((code * 0x9E3779B97F4A7C15ull) >> (64 - SLOT_BITS));
        const uint64_t bit = uint64_t{1} << slot;
        if ((filled_ & bit) == 0 || codes_[slot] != code) {
            filled_ |= bit;
            codes_[slot] = code;
            uppers_[slot] = host::uniToUpper(table_, code);
        }
        return uppers_[slot];
    }

private:
    static constexpr int SLOT_BITS = 6;
    const void* table_;
    uint64_t filled_ = 0;
    uint32_t codes_[1 << SLOT_BITS];
    uint32_t uppers_[1 << SLOT_BITS];
};

constexpr uint32_t LONE_BYTE_KEY = 0x80000000u;
constexpr size_t INLINE_SUBSTRING_CHARS = 64;

// The folded key of the character at data[*i], stepping *i past it.
inline uint32_t foldedKeyAt(const uint8_t* data, int64_t length, int64_t* i, UpperCodes* upper) {
    const uint8_t first = data[*i];
    if (first < 0x80) {
        ++*i;
        return first >= 'a' && first <= 'z' ? first - ('a' - 'A') : first;
    }
    uint32_t code = 0;
    const int n = utf8WellFormedAt(data, length, *i, &code);
    if (n == 0) return LONE_BYTE_KEY | data[(*i)++];
    *i += n;
    return upper->of(code);
}

// False when the work areas cannot be had (the service path answers then).
bool countFoldedCodes(const void* table, const uint8_t* source, int64_t n, const uint8_t* sub, int64_t m,
                      int64_t* found) {
    UpperCodes upper(table);
    WorkBuffer<uint32_t, INLINE_SUBSTRING_CHARS> pattern;
    WorkBuffer<int64_t, INLINE_SUBSTRING_CHARS> keep;  // keep[q]: the longest proper border of pattern[0..q]
    if (!pattern.reserve(m) || !keep.reserve(m)) return false;
    uint32_t* p = pattern.data();
    int64_t* k = keep.data();
    int64_t chars = 0;
    for (int64_t i = 0; i < m;) p[chars++] = foldedKeyAt(sub, m, &i, &upper);
    k[0] = 0;
    for (int64_t q = 1, b = 0; q < chars; ++q) {
        while (b > 0 && p[q] != p[b]) b = k[b - 1];
        if (p[q] == p[b]) ++b;
        k[q] = b;
    }
    int64_t count = 0, matched = 0;
    for (int64_t i = 0; i < n;) {
        const uint32_t key = foldedKeyAt(source, n, &i, &upper);
        while (matched > 0 && key != p[matched]) matched = k[matched - 1];
        if (key == p[matched]) ++matched;
        if (matched == chars) {
            ++count;
            matched = 0;
        }
    }
    *found = count;
    return true;
}

// The UTF-8 fast path: without I every question COUNT asks is one about bytes. The service's
// characters are the host decoder's (strfn/kernels/utf8_strict.h), so a well-formed substring
// occurs as characters exactly where it occurs as bytes; and the count of occurrences that do not
// overlap is the same from either end (all are equally long, so taking the first each time and
// taking the last each time both fit in the most there can be), so B changes nothing. T trims
// through the service, once for each argument; I goes to countFoldedCodes. False: the service
// path answers.
bool countUtf8Bytes(const void* table, const Text& source, const Text& sub, const ModifierFlags& f, int64_t* found) {
    if (!fastPathsEnabled() || host::uniEncoding(table) != host::UNI_ENCODING_UTF8) return false;
    int64_t n = source.length, m = sub.length;
    if (f.has(MOD_T)) {
        n = host::uniTrimBytes(table, source.data, n);
        m = host::uniTrimBytes(table, sub.data, m);
    }
    if (m > 0 && !utf8IsWellFormed(sub.data, m)) return false;
    if (n <= 0 || m <= 0) {
        *found = 0;
        return true;
    }
    if (f.has(MOD_I)) return countFoldedCodes(table, source.data, n, sub.data, m, found);
    *found = count::countOccurrences(source.data, n, sub.data, m);
    return true;
}

}  // namespace

uint32_t countThroughService(ArgBlock* args, double* result, const void* table) {
    if (table == nullptr) return STATUS_INVALID_ARGUMENT;
    const Text source = textArg(args, 0);
    if (source.empty()) {
        *result = 0;
        return STATUS_OK;
    }
    ModifierFlags f;
    parseModifiers(table, CALLER_COUNT, args->argc, charArg(args, 2), COUNT_NAME, &f);
    int64_t fast = 0;
    if (countUtf8Bytes(table, source, textArg(args, 1), f, &fast)) {
        *result = static_cast<double>(fast);
        return STATUS_OK;
    }
    const bool trim = f.has(MOD_T);
    enum { SOURCE = 0, SUB = 1 };
    CallStrings strings(table);
    uint32_t status = strings.make(SOURCE, source, trim);
    if (status == STATUS_OK) status = strings.make(SUB, textArg(args, 1), trim);
    if (status != STATUS_OK) return status;
    if (strings[SOURCE].units <= 0 || strings[SUB].units <= 0) {
        *result = 0;
        return STATUS_OK;
    }
    // A substring of shift bytes alone holds no character: it is found nowhere (and an empty
    // match would never move the walk on).
    const int64_t subChars = host::uniStringCount(table, &strings[SUB]);
    if (subChars <= 0) {
        *result = 0;
        return STATUS_OK;
    }
    const uint32_t options = f.has(MOD_I) ? host::UNI_COMPARE_IGNORE_CASE : 0;
    const int64_t count = f.has(MOD_B) ? countBackwards(table, strings[SOURCE], strings[SUB], subChars, options)
                                       : countForwards(table, strings[SOURCE], strings[SUB], subChars, options);
    *result = static_cast<double>(count);
    return STATUS_OK;
}

}  // namespace mb
}  // namespace qpr
