// SCAN: the n-th word of a character value, counted from the left or (negative count, or B) from
// the right. Words are separated by the bytes of a delimiter set: the session's default
// delimiters, a single byte, or the bytes of a list and the classes of modifier letters; a call
// site that guarantees constant arguments may keep the built set in its siteWord (O). The
// function form returns the word; the routine form writes its position and length into two
// output arguments.
//
// In a multi-byte session, text that really holds multi-byte characters goes to the Unicode
// string service when the service takes it, or (function form with two or three arguments) to
// the multi-byte word scan. The routine form never goes to the multi-byte word scan, which knows
// only the function form: without the service it stays here, on the bytes.
#include <cstring>

#include "abi/host.h"
#include "abi/session_state.h"
#include "strfn/calls/args.h"
#include "strfn/kernels/bytes.h"
#include "strfn/calls/handoff.h"
#include "strfn/service/scan_count.h"
#include "strfn/service/unicode_service.h"
#include "strfn/calls/modifiers.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"
#include "strfn/calls/word_scan.h"

namespace qpr {
namespace fn {
namespace {

using words::Edge;
using words::Piece;
using words::Word;

constexpr const char* FUNCTION_NAME = "SCAN";
// The letters SCAN takes (everything else, E and V included, gets the invalid-modifier warning).
constexpr char SCAN_MODIFIERS[] = "ABCDFGHIKLMNOPQRSTUWX";
constexpr uint8_t ROUTINE_FORM = 2;
constexpr uint8_t DOUBLE_QUOTE = '"';
constexpr uint8_t APOSTROPHE = '\'';

// Where the optional arguments sit: after the two outputs in the routine form.
int charsIndex(bool routine) { return routine ? 4 : 2; }

// The flags a call keeps beside its delimiter set (and a site's cache keeps for later calls).
struct ScanFlags {
    bool fromRight = false;   // B
    bool emptyWords = false;  // M
    bool quotes = false;      // Q
    bool trimWord = false;    // R
    bool trimString = false;  // T
};

// The 261-byte call-site cache: the flags B, M, Q, R, T, one byte each, then the set.
struct SiteCache {
    uint8_t fromRight, emptyWords, quotes, trimWord, trimString;
    uint8_t set[256];
};
static_assert(sizeof(SiteCache) == 261, "SCAN's call-site cache is 261 bytes");

// The arguments SCAN reads, as this call sees them (lengths cut by the varying-length rule).
struct ScanArgs {
    Text string;
    const CharValue* chars = nullptr;  // null: no value
    CharValue charsCut{};
    CharValue modifiersCut{};
    const CharValue* modifiers = nullptr;
    bool hasChars = false;      // the chars argument exists (argc reaches it)
    bool hasModifiers = false;  // the modifiers argument exists
};

// The routine form at a varying-length call site: each character argument the host's check
// accepts ends at its first NUL byte. The host's values stay as they are; this call uses the cut.
Text cutAtNul(void* handle, const Text& t) {
    if (t.length <= 0 || !host::varyingCheck(handle, t.data, t.length)) return t;
    const void* nul = std::memchr(t.data, 0, static_cast<size_t>(t.length));
    if (nul == nullptr) return t;
    return Text{t.data, static_cast<const uint8_t*>(nul) - t.data};
}

const CharValue* cutValue(void* handle, const CharValue* v, CharValue* store) {
    if (v == nullptr) return nullptr;
    *store = *v;
    const Text cut = cutAtNul(handle, textOf(v));
    if (cut.data != nullptr) store->length = cut.length;
    return store;
}

void readArgs(ArgBlock* args, bool routine, ScanArgs* a) {
    const int ci = charsIndex(routine);
    a->string = textArg(args, 0);
    a->hasChars = ci < args->argc;
    a->hasModifiers = ci + 1 < args->argc;
    a->chars = charArg(args, ci);
    a->modifiers = charArg(args, ci + 1);
    if (!routine || args->siteKind != SITE_VARYING) return;
    void* handle = host::varyingHandle(callSession(args));
    a->string = cutAtNul(handle, a->string);
    a->chars = cutValue(handle, a->chars, &a->charsCut);
    a->modifiers = cutValue(handle, a->modifiers, &a->modifiersCut);
}

// ---- the delimiter set ------------------------------------------------------------------------

struct Delimiters {
    const uint8_t* marks = nullptr;  // 256 entries: words::Mark values
    uint8_t own[256];
    ScanFlags flags;
};

void useOwn(Delimiters* d) {
    std::memset(d->own, 0, sizeof d->own);
    d->marks = d->own;
}

void addListBytes(const Text& list, bool bothCases, uint8_t* set) {
    const uint8_t* upper = host::upperTable();
    const uint8_t* lower = host::lowerTable();
    for (int64_t i = 0; i < list.length; ++i) {
        const uint8_t b = list.data[i];
        set[b] = 1;
        if (bothCases) {
            set[upper[b]] = 1;
            set[lower[b]] = 1;
        }
    }
}

// Builds the set from the modifier letters and the list, and keeps it for the site when O asks.
uint32_t buildSet(ArgBlock* args, ScanArgs* a, Delimiters* d) {
    ModifierFlags m;
    readModifierBytes(a->modifiers, SCAN_MODIFIERS, FUNCTION_NAME, &m);
    d->flags = ScanFlags{m.has(MOD_B), m.has(MOD_M), m.has(MOD_Q), m.has(MOD_R), m.has(MOD_T)};
    useOwn(d);
    addModifierClasses(m, d->own);
    Text list = textOf(a->chars);
    if (d->flags.trimString) {
        a->string.length = trimmedLength(a->string.data, a->string.length);
        list.length = trimmedLength(list.data, list.length);
    }
    addListBytes(list, m.has(MOD_I), d->own);
    if (m.has(MOD_K)) {
        for (uint8_t& e : d->own) e = e ? 0 : 1;
    }
    if (!m.has(MOD_O) || !siteHasPersistentWord(args->siteKind)) return STATUS_OK;
    auto* cache = static_cast<SiteCache*>(
        host::allocate(host::sessionPool(callSession(args)), sizeof(SiteCache), host::HX_ALLOC_SITE_TABLE));
    if (cache == nullptr) return STATUS_RESULT_NO_ROOM;
    const ScanFlags& f = d->flags;
    *cache = SiteCache{f.fromRight, f.emptyWords, f.quotes, f.trimWord, f.trimString, {}};
    std::memcpy(cache->set, d->own, sizeof cache->set);
    args->siteWord = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cache));
    return STATUS_OK;
}

const SiteCache* cachedSet(const ArgBlock* args) {
    if (!siteHasPersistentWord(args->siteKind) || args->siteWord == 0) return nullptr;
    return reinterpret_cast<const SiteCache*>(static_cast<uintptr_t>(args->siteWord));
}

uint32_t chooseDelimiters(ArgBlock* args, ScanArgs* a, Delimiters* d) {
    if (!a->hasChars) {
        const LibraryState* state = getLibraryState(args);
        d->marks = state->defaultDelimiters;
        if (d->marks == nullptr) {
            // A state whose creation stopped before its table: the same list, made here.
            useOwn(d);
            markDefaultDelimiters(d->own);
        }
        return STATUS_OK;
    }
    const SiteCache* cache = a->hasModifiers ? cachedSet(args) : nullptr;
    if (cache != nullptr) {
        d->marks = cache->set;
        d->flags = ScanFlags{cache->fromRight != 0, cache->emptyWords != 0, cache->quotes != 0,
                             cache->trimWord != 0, cache->trimString != 0};
        if (d->flags.trimString) a->string.length = trimmedLength(a->string.data, a->string.length);
        return STATUS_OK;
    }
    const Text chars = textOf(a->chars);
    if (chars.length == 1 && !a->hasModifiers) {
        useOwn(d);
        d->own[chars.data[0]] = 1;
        return STATUS_OK;
    }
    return buildSet(args, a, d);
}

// With Q the quotes are never delimiters: they open and close quoted stretches.
void markQuotes(Delimiters* d) {
    if (d->marks != d->own) {
        std::memcpy(d->own, d->marks, sizeof d->own);
        d->marks = d->own;
    }
    d->own[DOUBLE_QUOTE] = words::QUOTE;
    d->own[APOSTROPHE] = words::QUOTE;
}

// ---- walking the bytes ------------------------------------------------------------------------

// One byte is one character; its place is its own index.
template <bool Forward>
struct ByteWalk {
    const uint8_t* data;
    int64_t pos;
    int64_t end;
    const uint8_t* marks;

    bool operator()(Piece* p) {
        int64_t at = 0;
        if (!words::stepOneByte<Forward>(&pos, end, p, &at)) return false;
        const uint8_t b = data[at];
        p->mark = static_cast<words::Mark>(marks[b]);
        p->quote = b;
        return true;
    }
};

bool findWord(const Text& s, const Delimiters& d, const words::WordNumber& n, int64_t* start, int64_t* length) {
    Word w;
    bool found;
    const bool fromRight = n.fromRight || d.flags.fromRight;
    if (fromRight) {
        found = words::nthWord(ByteWalk<false>{s.data, s.length, s.length, d.marks}, Edge{s.length, s.length}, n.k,
                               d.flags.emptyWords, &w);
    } else {
        found = words::nthWord(ByteWalk<true>{s.data, 0, s.length, d.marks}, Edge{0, 0}, n.k, d.flags.emptyWords, &w);
    }
    if (!found) return false;
    *start = w.start();
    *length = w.end() - w.start();
    return true;
}

// R: the word without its trailing blanks, then, if anything is left, without its leading ones.
void trimWord(const uint8_t* data, int64_t* start, int64_t* length) {
    *length = trimmedLength(data + *start, *length);
    if (*length == 0) return;
    const int64_t lead = leadingBlanks(data + *start, *length);
    *start += lead;
    *length -= lead;
}

// ---- results ----------------------------------------------------------------------------------

uint32_t deliverWord(const uint8_t* word, int64_t length, const ScanFlags& f, ResultBuffer* r) {
    if (!(f.trimWord && f.quotes && words::isEnclosedInQuotes<uint8_t>(word, length))) return copyToResult(r, word, length);
    const uint32_t status = reserveResult(r, length);
    if (status != STATUS_OK) return status;
    // The unquoted text is shorter than the word, but a word longer than the room gives nothing.
    if (length > r->capacity || length > resultRoom(r)) {
        r->length = 0;
        return STATUS_OK;
    }
    r->length = words::unquoteEnclosed<uint8_t>(word, length, r->data);
    return STATUS_OK;
}

uint32_t deliverNotFound(const ArgBlock* args, const ScanFlags& f, ResultBuffer* r) {
    if (f.trimWord || f.emptyWords || args->siteKind == SITE_VARYING || r->maxLength == 0) {
        r->length = 0;
        return STATUS_OK;
    }
    return oneBlankResult(r);
}

uint32_t rejectCount(ArgBlock* args, ResultBuffer* r, bool routine) {
    if (args->argc > 1) rejectArgument(args->arg(1));
    if (routine) return words::failRoutineOutputs(args, FUNCTION_NAME);
    r->length = 0;
    return STATUS_INVALID_ARGUMENT;
}

// SCAN on the bytes: everything after the hand-off.
uint32_t scanBytes(ArgBlock* args, ResultBuffer* r, bool routine) {
    ScanArgs a;
    readArgs(args, routine, &a);
    words::WordNumber n;
    if (!words::readWordNumber(args, 1, words::NumberRule::WholeInt32, &n)) return rejectCount(args, r, routine);
    if (routine && !words::routineOutputsUsable(args)) return words::failRoutineOutputs(args, FUNCTION_NAME);

    Delimiters d;
    const uint32_t status = chooseDelimiters(args, &a, &d);
    if (status != STATUS_OK) return status;
    if (d.flags.quotes) markQuotes(&d);

    int64_t start = 0, length = 0;
    const bool found = findWord(a.string, d, n, &start, &length);
    if (found && d.flags.trimWord) trimWord(a.string.data, &start, &length);
    if (routine) {
        words::writeRoutineOutputs(args, found ? static_cast<double>(start + 1) : 0, found ? static_cast<double>(length) : 0);
        return STATUS_OK;
    }
    if (!found) return deliverNotFound(args, d.flags, r);
    return deliverWord(a.string.data + start, length, d.flags, r);
}

}  // namespace

uint32_t SCAN(ArgBlock* args, ResultBuffer* out) {
    const bool routine = args->callForm == ROUTINE_FORM;
    if (shouldHandOffMultiByteText(args)) {
        if (routine || args->argc == 4) {
            const void* table = charArg(args, 0) != nullptr ? mb::needsUnicodeService(args) : nullptr;
            if (table != nullptr) return mb::scanThroughService(args, out, table);
        } else {
            return mb_scan_word(args, out);
        }
    }
    return scanBytes(args, out, routine);
}

}  // namespace fn
}  // namespace qpr
