// mb_scan_word (slot 18): the n-th word of a string in a multi-byte session, where delimiters
// may be multi-byte characters and words are cut at character boundaries. Delimiters before,
// between and after words make no empty words. A negative n counts from the end: a first walk
// counts the words, a second one fetches the word that is that far from the end (the encodings
// can only be stepped forwards).
//
// In a session that is not multi-byte it hands the call to SCAN, with its own default delimiter
// list when the caller gave none. It knows only the function form.
#include <cstring>

#include "abi/host.h"
#include "abi/host_chars.h"
#include "abi/nls.h"
#include "strfn/calls/args.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/calls/list_sets.h"
#include "strfn/kernels/bytes.h"
#include "strfn/kernels/char_sets.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/utf8.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"
#include "strfn/calls/word_scan.h"

namespace qpr {
namespace fn {
namespace {

using words::Edge;
using words::Piece;
using words::Word;

// The default delimiters of the multi-byte word scan, ending in the zero byte (a delimiter too):
// the array's last byte is the string's terminating zero.
const uint8_t DEFAULT_LIST[] = " .<(+&!$*);~-/,%|>\\";
constexpr int64_t DEFAULT_LIST_LENGTH = sizeof DEFAULT_LIST;
static_assert(DEFAULT_LIST_LENGTH == 20, "nineteen delimiters and the zero byte");

constexpr int DELIMITERS_ARG = 2;  // 0-based
constexpr uint8_t FUNCTION_FORM = 1;
// Keys of multi-byte delimiters: room for 251 in the frame, allocated for longer lists.
constexpr size_t INLINE_KEY_SLOTS = 251;

// ---- single-byte sessions: SCAN -------------------------------------------------------------

// SCAN on a copy of the block: header and the first two entries, the delimiter list as argument
// 3 (the caller's own, or the default list), the function form. What SCAN marks in the copy's
// entries and the session it resolves go back to the caller's block.
// The copy lives in the frame: a block of three entries has a fixed size.
uint32_t scanCopy(ArgBlock* args, ResultBuffer* result) {
    alignas(ArgBlock) uint8_t storage[argBlockBytes(3)];
    auto* copy = reinterpret_cast<ArgBlock*>(storage);
    std::memcpy(copy, args, argBlockBytes(2));
    copy->argc = 3;
    copy->callForm = FUNCTION_FORM;
    // SCAN only reads its arguments; the value record just has no const form.
    CharValue defaults{-1, DEFAULT_LIST_LENGTH, const_cast<uint8_t*>(DEFAULT_LIST)};
    if (args->argc == 3) {
        copy->arg(DELIMITERS_ARG) = args->arg(DELIMITERS_ARG);
    } else {
        std::memset(&copy->arg(DELIMITERS_ARG), 0, sizeof(ArgEntry));
        copy->arg(DELIMITERS_ARG).flags = ARG_CHARACTER;
        copy->arg(DELIMITERS_ARG).value = &defaults;
    }
    const uint32_t status = SCAN(copy, result);
    const int shared = args->argc < 3 ? args->argc : 3;
    for (int i = 0; i < shared; ++i) args->arg(i).status |= copy->arg(i).status;
    if (args->session == nullptr) args->session = copy->session;
    return status;
}

uint32_t scanInSingleByteSession(ArgBlock* args, ResultBuffer* result) {
    if (args->argc == 3 && args->callForm == FUNCTION_FORM) return SCAN(args, result);
    return scanCopy(args, result);
}

// ---- the delimiter set ------------------------------------------------------------------------

// Single-byte delimiters as 256 bits, multi-byte ones as keys in a hash set.
class DelimiterSet {
public:
    uint32_t build(const mb::SessionEncoding& enc, const Text& list);
    bool containsByte(uint8_t b) const { return bytes_.has(b); }
    bool containsKey(uint32_t key) { return keys_.set().contains(key); }
    // Whether every delimiter is a character of one byte whose value no longer character starts
    // with (the byte walk's condition).
    bool singleBytesOnly() const { return singleBytesOnly_; }

private:
    void markByte(const mb::SessionEncoding& enc, uint8_t b) {
        bytes_.add(b);
        if (enc.utf8() ? b >= 0xC0 : enc.startsPair(b)) singleBytesOnly_ = false;
    }

    ListBits bytes_;  // 32 bytes to clear per call
    bool singleBytesOnly_ = true;
    mb::CharSetBuffer<INLINE_KEY_SLOTS> keys_;
};

// Trailing blanks of the list are dropped, but one blank stays a delimiter when there were any.
// A list the host's run-length service finds all single-byte is marked byte by byte; otherwise
// it is walked by characters, and characters cut off by its end are left out.
uint32_t DelimiterSet::build(const mb::SessionEncoding& enc, const Text& list) {
    const int64_t kept = trimmedLength(list.data, list.length);
    const bool hadTrailingBlanks = kept < list.length;
    if (!keys_.reserve(kept + (hadTrailingBlanks ? 1 : 0))) return STATUS_NO_MEMORY;
    if (enc.kind == mb::EncodingKind::ShiftCode) singleBytesOnly_ = false;  // shift bytes change every byte's meaning
    if (hadTrailingBlanks) markByte(enc, BLANK);
    if (kept == 0) return STATUS_OK;
    if (fastPathsEnabled() && enc.utf8() && !hasNonAscii(list.data, kept)) {
        // Every byte below 128 is a character of its own in UTF-8 (the host's run would say so),
        // and no longer character starts with one.
        bytes_.addAll(list.data, kept);
        return STATUS_OK;
    }
    host::CharInfo info;
    std::memset(&info, 0, sizeof info);
    host::charInfo(host::HX_CHAR_INFO_SESSION, &info);
    if (host::runLength(&info, list.data, kept, host::HX_RUN_SINGLE) == -kept) {
        for (int64_t i = 0; i < kept; ++i) markByte(enc, list.data[i]);
        return STATUS_OK;
    }
    mb::CharStepper stepper(enc, list.data, kept);
    int64_t start = 0, bytes = 0;
    bool truncated = false;
    while (stepper.next(&start, &bytes, &truncated)) {
        if (truncated) continue;
        if (bytes == 1) {
            markByte(enc, list.data[start]);
        } else {
            keys_.set().insert(mb::charKey(list.data + start, static_cast<int>(bytes)));
            singleBytesOnly_ = false;
        }
    }
    return STATUS_OK;
}

// ---- walking the string -----------------------------------------------------------------------

// The string's characters, first to last; a character cut off by the end is part of a word.
struct CharWalk {
    mb::CharStepper stepper;
    DelimiterSet* set;
    const uint8_t* data;
    int64_t index = 0;

    bool operator()(Piece* p) {
        int64_t start = 0, bytes = 0;
        bool truncated = false;
        if (!stepper.next(&start, &bytes, &truncated)) return false;
        p->near = Edge{start, index};
        p->far = Edge{start + bytes, index + 1};
        ++index;
        if (truncated) {
            p->mark = words::OTHER;
        } else if (bytes == 1) {
            p->mark = set->containsByte(data[start]) ? words::DELIMITER : words::OTHER;
        } else {
            p->mark = set->containsKey(mb::charKey(data + start, static_cast<int>(bytes))) ? words::DELIMITER
                                                                                        : words::OTHER;
        }
        return true;
    }
};

// ---- the byte walk ----------------------------------------------------------------------------
//
// When every delimiter is one byte that no longer character starts with (singleBytesOnly), a
// character of several bytes is never a delimiter, and a delimiter byte marks a delimiter exactly
// where a character starts at it (the byte after it then starts one too). So the words are the
// same when the walk goes byte by byte and asks only at delimiter bytes whether a character starts
// there; and it can go in either direction, so a word counted from the right is found by reading
// from the right, only as far as that word. In UTF-8 a character starts at a byte when none of the
// five bytes before it is a first byte that claims it; when one is, the walk cannot tell cheaply
// and leaves the call to the character walk. In the table-driven double-byte kinds the bytes
// before it tell exactly (doubleByteBoundaryAt).

enum class StartsHere : uint8_t { Yes, No, Unsure };

StartsHere characterStartsAt(const mb::SessionEncoding& enc, const uint8_t* data, int64_t q) {
    if (enc.doubleByte()) return mb::doubleByteBoundaryAt(enc, data, q) ? StartsHere::Yes : StartsHere::No;
    for (int64_t j = 1; j <= 5 && j <= q; ++j) {
        const uint8_t b = data[q - j];
        if (b >= 0xC0 && mb::utf8SeqLength(b) > j) return StartsHere::Unsure;
    }
    return StartsHere::Yes;
}

template <bool Forward>
struct DelimiterByteWalk {
    const mb::SessionEncoding* enc;
    const DelimiterSet* set;
    const uint8_t* data;
    int64_t pos;
    int64_t end;
    bool* unsure;

    bool operator()(Piece* p) {
        int64_t at = 0;
        if (!words::stepOneByte<Forward>(&pos, end, p, &at)) return false;
        p->mark = words::OTHER;
        if (set->containsByte(data[at])) {
            const StartsHere starts = characterStartsAt(*enc, data, at);
            if (starts == StartsHere::Unsure) {
                *unsure = true;
                return false;
            }
            if (starts == StartsHere::Yes) p->mark = words::DELIMITER;
        }
        return true;
    }
};

// The byte walk's answer; false when it cannot give one (the character walk answers then).
bool findWordByBytes(const mb::SessionEncoding& enc, const Text& s, const DelimiterSet& set,
                     const words::WordNumber& n, Word* w, bool* found) {
    if (!fastPathsEnabled() || !set.singleBytesOnly() || !(enc.utf8() || enc.doubleByte())) return false;
    bool unsure = false;
    if (n.fromRight) {
        *found = words::nthWord(DelimiterByteWalk<false>{&enc, &set, s.data, s.length, s.length, &unsure},
                                Edge{s.length, s.length}, n.k, false, w);
    } else {
        *found = words::nthWord(DelimiterByteWalk<true>{&enc, &set, s.data, 0, s.length, &unsure}, Edge{}, n.k, false, w);
    }
    return !unsure;
}

bool findWord(const mb::SessionEncoding& enc, const Text& s, DelimiterSet* set, const words::WordNumber& n,
              Word* w) {
    bool found = false;
    if (findWordByBytes(enc, s, *set, n, w, &found)) return found;
    int64_t k = n.k;
    if (n.fromRight) {
        int64_t total = 0;
        if (words::nthWord(CharWalk{mb::CharStepper(enc, s.data, s.length), set, s.data}, Edge{}, INT64_MAX, false, w,
                           &total)) {
            return false;  // never: no text holds that many words
        }
        k = total + 1 - n.k;
        if (k < 1) return false;
    }
    return words::nthWord(CharWalk{mb::CharStepper(enc, s.data, s.length), set, s.data}, Edge{}, k, false, w);
}

// ---- results ----------------------------------------------------------------------------------

// A text longer than the result keeps its whole characters that fit (a shift-code text keeps its
// shifts closed).
void copyWhole(const mb::SessionEncoding& enc, const Text& s, int64_t from, int64_t to, ResultBuffer* r) {
    if (enc.kind == mb::EncodingKind::ShiftCode) {
        r->length = mb::copyCharacters(enc, s.data, s.length, from, to, r->data, resultRoom(r));
        return;
    }
    copyCutAtWholeCharacter(r, s.data + from, to - from, CutEnd::Shorten);
}

uint32_t deliverWord(const mb::SessionEncoding& enc, const Text& s, const Word& w, ResultBuffer* r) {
    // A shift-code word may need a shift-out before it and a shift-in after it.
    const int64_t framing = enc.kind == mb::EncodingKind::ShiftCode ? 2 : 0;
    const uint32_t status = reserveResult(r, w.end() - w.start() + framing);
    if (status != STATUS_OK) return status;
    copyWhole(enc, s, w.start(), w.end(), r);
    return STATUS_OK;
}

// No such word: empty at a varying-length site or with no room; otherwise one blank, which a
// fixed result shows (length 1) and a growable one does not (length 0).
uint32_t deliverNotFound(const ArgBlock* args, ResultBuffer* r) {
    r->length = 0;
    if (args->siteKind == SITE_VARYING || r->maxLength == 0) return STATUS_OK;
    const uint32_t status = reserveResult(r, 1);
    if (status != STATUS_OK) return status;
    if (resultRoom(r) < 1) return STATUS_OK;
    r->data[0] = BLANK;
    r->length = r->pool == nullptr ? 1 : 0;
    return STATUS_OK;
}

// Three arguments with no delimiter value: the whole string, cut at a whole character.
uint32_t deliverWhole(const mb::SessionEncoding& enc, const Text& s, ResultBuffer* r) {
    const uint32_t status = reserveResult(r, s.length);
    if (status != STATUS_OK) return status;
    if (s.length <= resultRoom(r)) {
        copyIntoResult(r, s.data, s.length);
        return STATUS_OK;
    }
    copyWhole(enc, s, 0, s.length, r);
    return STATUS_OK;
}

}  // namespace

uint32_t mb_scan_word(ArgBlock* args, ResultBuffer* r) {
    words::WordNumber n;
    if (!words::readWordNumber(args, 1, words::NumberRule::Truncated, &n)) {
        if (args->argc > 1) rejectArgument(args->arg(1));
        r->length = 0;
        return STATUS_INVALID_ARGUMENT;
    }
    const Text s = textArg(args, 0);
    if (s.empty()) {
        r->length = 0;
        return STATUS_OK;
    }
    if (!sessionIsMultiByte()) return scanInSingleByteSession(args, r);

    const mb::SessionEncoding enc = mb::sessionEncoding();
    Text list{DEFAULT_LIST, DEFAULT_LIST_LENGTH};
    if (args->argc >= 3) {
        const CharValue* given = charArg(args, DELIMITERS_ARG);
        if (given == nullptr) return deliverWhole(enc, s, r);
        list = textOf(given);
        if (list.empty()) {
            r->length = 0;
            return STATUS_OK;
        }
    }
    DelimiterSet set;
    const uint32_t status = set.build(enc, list);
    if (status != STATUS_OK) return status;
    Word w;
    if (!findWord(enc, s, &set, n, &w)) return deliverNotFound(args, r);
    return deliverWord(enc, s, w, r);
}

}  // namespace fn
}  // namespace qpr
