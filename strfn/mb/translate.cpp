// mb_translate: replaces characters of a string by pairs of arguments (to-list, from-list) whose
// characters may be multi-byte. The i-th character of a from-list becomes the i-th character of
// its to-list, or a blank when the to-list is shorter; the first mapping of a character wins.
//
// Three ways, chosen by the lists and the session:
// - lists of single bytes only: a 256-entry byte map over the string (in a double-byte session
//   only its single-byte characters are translated; the bytes of its double-byte characters,
//   whose second bytes may look like any single byte, are copied as they are). A result with
//   less room than the string ends after its last whole character, as on the other ways;
// - UTF-8 session: a map of from-characters (strfn/kernels/utf8_translate.h) and the pending-run walk;
// - other multi-byte sessions: the string and the lists decoded into character codes by the
//   host, translated code by code and encoded back.
// An even argument count leaves the last argument without a partner; it is ignored.
#include <cstring>

#include "abi/host_chars.h"
#include "strfn/calls/args.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/kernels/bytes.h"
#include "strfn/kernels/char_sets.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/utf8_translate.h"
#include "strfn/kernels/work_buffer.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"
#include "strfn/kernels/translate_core.h"

namespace qpr {
namespace fn {
namespace {

constexpr uint32_t BLANK_CODE = 0x20;

// A pair's two lists; `usable` is false for a pair with an absent or empty list (it is skipped).
struct Pair {
    Text to, from;
    bool usable() const { return !to.empty() && !from.empty(); }
};

Pair pairAt(const ArgBlock* args, int a) { return Pair{textArg(args, a), textArg(args, a + 1)}; }

// Calls visit(pair) for each pair in argument order while it returns true.
template <typename Visit>
void forEachPair(const ArgBlock* args, Visit visit) {
    for (int a = 1; a + 1 < args->argc; a += 2) {
        const Pair p = pairAt(args, a);
        if (p.usable() && !visit(p)) return;
    }
}

// A pair with a numeric to- or from-argument marks its to-argument.
uint32_t rejectNumericPair(ArgBlock* args) {
    for (int a = 1; a + 1 < args->argc; a += 2) {
        if (isFlaggedNumeric(args->arg(a)) || isFlaggedNumeric(args->arg(a + 1))) return rejectArgument(args->arg(a));
    }
    return STATUS_OK;
}

// A list byte that only a character-wise translation can handle: any byte of 0x80 or above in a
// multi-byte session, and in a shift-code session the shift bytes, which frame the double-byte
// characters between them.
bool needsCharacters(const mb::SessionEncoding& enc, uint8_t b) {
    if (!enc.multiByte()) return false;
    if (b >= 0x80) return true;
    return enc.kind == mb::EncodingKind::ShiftCode && (b == mb::SHIFT_OUT || b == mb::SHIFT_IN);
}

// The byte map of the pairs. False when a list needs the character-wise translation.
bool buildByteMap(const ArgBlock* args, const mb::SessionEncoding& enc, ByteMap* map) {
    map->identityNoting();
    DecidedBytes decided;
    bool bytesOnly = true;
    forEachPair(args, [&](const Pair& p) {
        for (int64_t j = 0; j < p.from.length; ++j) {
            const uint8_t c = p.from.data[j];
            const bool paired = j < p.to.length;
            if (needsCharacters(enc, c) || (paired && needsCharacters(enc, p.to.data[j]))) {
                bytesOnly = false;
                return false;
            }
            if (decided.has(c)) continue;
            map->set(c, paired ? p.to.data[j] : BLANK);
            decided.mark(c);
        }
        return true;
    });
    return bytesOnly;
}

// The same walk in stretches. Double-byte kinds: a byte below 0x80 at a character start is a
// character of its own, and so is every byte below 0x80 right after it, so such a stretch goes
// through the map at once; from a byte of 0x80 or above the walk steps characters until one
// starts below 0x80 again. Shift-code: outside the shifts every byte is a character of its own
// (the map keeps the shift bytes), and a shift-out run is copied as it stands up to the shift-in
// that a character step meets.
void translateSingleBytesByRuns(const mb::SessionEncoding& enc, const ByteMap& map, const uint8_t* src, int64_t n,
                                uint8_t* dst) {
    for (int64_t i = 0; i < n;) {
        if (enc.kind == mb::EncodingKind::ShiftCode) {
            const void* shiftOut = std::memchr(src + i, mb::SHIFT_OUT, static_cast<size_t>(n - i));
            const int64_t run = shiftOut != nullptr ? static_cast<const uint8_t*>(shiftOut) - src : n;
            translateBytes(map, src + i, run - i, dst + i);
            i = run;
            if (i >= n) return;
            int64_t end = i + 1;  // past the shift-out, pairs until a shift byte starts one
            while (end < n && src[end] != mb::SHIFT_IN && src[end] != mb::SHIFT_OUT) end += 2;
            if (end > n) end = n;
            std::memcpy(dst + i, src + i, static_cast<size_t>(end - i));
            i = end;
            continue;
        }
        for (; i < n && src[i] < 0x80; ++i) dst[i] = map.to[src[i]];
        while (i < n && src[i] >= 0x80) {
            if (enc.startsPair(src[i])) {
                const int64_t length = n - i < 2 ? n - i : 2;
                std::memcpy(dst + i, src + i, static_cast<size_t>(length));
                i += length;
            } else {
                dst[i] = map.to[src[i]];
                ++i;
            }
        }
    }
}

// The byte map over src[0..n) into dst, character-wise in a double-byte or shift-code session.
void translateSingleBytes(const mb::SessionEncoding& enc, const ByteMap& map, const uint8_t* src, int64_t n,
                          uint8_t* dst) {
    if (enc.kind == mb::EncodingKind::SingleByte || enc.kind == mb::EncodingKind::Utf8) {
        // Every byte of a multi-byte UTF-8 character is 0x80 or above, which the map keeps.
        translateBytes(map, src, n, dst);
        return;
    }
    if (fastPathsEnabled()) {
        translateSingleBytesByRuns(enc, map, src, n, dst);
        return;
    }
    bool shifted = false;
    for (int64_t i = 0; i < n;) {
        const uint8_t b = src[i];
        int64_t length = 1;
        if (enc.kind == mb::EncodingKind::ShiftCode) {
            if (b == mb::SHIFT_OUT || b == mb::SHIFT_IN) {
                shifted = b == mb::SHIFT_OUT;
                dst[i++] = b;
                continue;
            }
            if (shifted) length = 2;
        } else if (enc.startsPair(b)) {
            length = 2;
        }
        if (length == 1) {
            dst[i] = map.to[b];
        } else {
            length = length < n - i ? length : n - i;
            std::memcpy(dst + i, src + i, static_cast<size_t>(length));
        }
        i += length;
    }
}

uint32_t translateByBytes(const mb::SessionEncoding& enc, const ByteMap& map, const Text& source,
                          ResultBuffer* result) {
    const int64_t want = source.length < result->maxLength ? source.length : result->maxLength;
    int64_t fits = 0;
    const uint32_t status = reserveUpTo(result, want, &fits);
    if (status != STATUS_OK) return status;
    // The map changes single bytes into single bytes only (never a lead or shift byte), so the
    // translated bytes split into characters where the source does; a result shorter than the
    // source is cut there by the one whole-character cut, which also closes a shift run.
    if (fits < source.length && enc.utf8()) fits = mb::utf8WholePrefix(source.data, fits);
    translateSingleBytes(enc, map, source.data, fits, result->data);
    result->length = fits;
    if (fits < source.length && enc.multiByte() && !enc.utf8()) cutResultAtWholeCharacter(result, CutEnd::Shorten);
    return STATUS_OK;
}

// ---- UTF-8 ------------------------------------------------------------------------------------

// At most as many from-characters as the from-lists have bytes.
int64_t fromBytes(const ArgBlock* args) {
    int64_t bytes = 0;
    forEachPair(args, [&bytes](const Pair& p) {
        bytes += p.from.length;
        return true;
    });
    return bytes;
}

void buildUtf8Map(const ArgBlock* args, mb::Utf8TranslationMap* map) {
    map->clear(fromBytes(args));
    forEachPair(args, [map](const Pair& p) { return map->addPair(p.from.data, p.from.length, p.to.data, p.to.length); });
}

// How much room a result may need: a character grows to at most four bytes in the usual case.
int64_t widenedRoom(int64_t units, int64_t maxLength) {
    const int64_t want = 4 * units;
    return want < maxLength ? want : maxLength;
}

uint32_t translateUtf8(const ArgBlock* args, const Text& source, ResultBuffer* result) {
    mb::Utf8TranslationMap map;
    buildUtf8Map(args, &map);
    const uint32_t status = reserveResult(result, widenedRoom(source.length, result->maxLength));
    if (status != STATUS_OK) return status;
    result->length = mb::utf8Translate(map, source.data, source.length, result->data, resultRoom(result));
    return STATUS_OK;
}

// ---- other multi-byte encodings ---------------------------------------------------------------

// From-codes and their to-codes, at most MAX_CHARACTERS different from-codes; the first mapping
// of a code stays.
class CodeMap {
public:
    static constexpr uint32_t SLOTS = mb::Utf8TranslationMap::SLOTS;
    static constexpr int MAX_CHARACTERS = mb::Utf8TranslationMap::MAX_CHARACTERS;

    // A map for at most `codes` different from-codes: only the slots they need are cleared.
    explicit CodeMap(int64_t codes) {
        const int64_t slots = mb::slotsForKeys(codes < MAX_CHARACTERS ? codes : MAX_CHARACTERS);
        map_.attach(slots_, static_cast<uint32_t>(slots < SLOTS ? slots : SLOTS));
    }
    // False once the map is full and `from` is new.
    bool add(uint32_t from, uint32_t to) {
        if (map_.lookup(from) != nullptr) return true;
        if (count_ == MAX_CHARACTERS) return false;
        to_[count_] = to;
        map_.insert(from, &to_[count_]);
        ++count_;
        return true;
    }
    uint32_t translate(uint32_t code) const {
        const void* to = map_.lookup(code);
        return to != nullptr ? *static_cast<const uint32_t*>(to) : code;
    }

private:
    mb::CharMapEntry slots_[SLOTS];
    mb::CharMap map_;
    uint32_t to_[MAX_CHARACTERS];
    int count_ = 0;
};

uint32_t buildCodeMap(const ArgBlock* args, CodeMap* map) {
    uint32_t status = STATUS_OK;
    mb::CodeBuffer from, to;
    forEachPair(args, [&](const Pair& p) {
        int64_t fromCount = 0, toCount = 0;
        status = mb::decodeValue(p.from.data, p.from.length, &from, &fromCount);
        if (status == STATUS_OK) status = mb::decodeValue(p.to.data, p.to.length, &to, &toCount);
        if (status != STATUS_OK) return false;
        for (int64_t k = 0; k < fromCount; ++k) {
            if (!map->add(from.data()[k], k < toCount ? to.data()[k] : BLANK_CODE)) return false;
        }
        return true;
    });
    return status;
}

uint32_t translateDecoded(const ArgBlock* args, const Text& source, ResultBuffer* result) {
    mb::CodeBuffer codes;
    int64_t count = 0;
    uint32_t status = mb::decodeValue(source.data, source.length, &codes, &count);
    if (status != STATUS_OK) return status;
    CodeMap map(fromBytes(args));
    status = buildCodeMap(args, &map);
    if (status != STATUS_OK) return status;
    uint32_t* c = codes.data();
    for (int64_t i = 0; i < count; ++i) c[i] = map.translate(c[i]);
    status = reserveResult(result, widenedRoom(count, result->maxLength));
    if (status != STATUS_OK) return status;
    const int64_t written = host::encode(c, count, result->data, resultRoom(result));
    result->length = written > 0 ? written : 0;
    return STATUS_OK;
}

}  // namespace

uint32_t mb_translate(ArgBlock* args, ResultBuffer* result) {
    const uint32_t rejected = rejectNumericPair(args);
    if (rejected != STATUS_OK) return rejected;
    const mb::SessionEncoding enc = mb::sessionEncoding();
    ByteMap byteMap;
    const bool bytesOnly = buildByteMap(args, enc, &byteMap);
    const Text source = textArg(args, 0);
    if (source.empty()) {
        result->length = 0;
        return STATUS_OK;
    }
    if (bytesOnly) return translateByBytes(enc, byteMap, source, result);
    if (enc.utf8()) return translateUtf8(args, source, result);
    return translateDecoded(args, source, result);
}

}  // namespace fn
}  // namespace qpr
