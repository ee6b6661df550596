// The KCOMPRESS front end (slot 7): COMPRESS for multi-byte sessions, removing whole characters.
// Three arguments go to compressWithModifiers with the Unicode string service; one and two are
// done here, on bytes when the text is plain ASCII in UTF-8, otherwise on decoded character codes.
#include <cstring>

#include "abi/host.h"
#include "abi/host_chars.h"
#include "strfn/calls/args.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/kernels/utf8_strict.h"
#include "strfn/kernels/bytes.h"
#include "strfn/kernels/compress_core.h"
#include "strfn/kernels/char_sets.h"
#include "strfn/kernels/encoding.h"
#include "strfn/service/kcompress.h"
#include "strfn/service/unicode_service.h"
#include "strfn/kernels/work_buffer.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {
namespace {

// Blanks the one-argument form removes in a UTF-8 session.
constexpr uint32_t UTF8_BLANK_CODES[] = {
    0x20,   0x09,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
    0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x200B, 0x202F, 0x205F, 0x3000,
};
static_assert(sizeof(UTF8_BLANK_CODES) / sizeof(UTF8_BLANK_CODES[0]) == 19, "nineteen UTF-8 blanks");

// Lists of up to 255 codes are looked up in a table inside the frame.
constexpr size_t INLINE_SET_SLOTS = 512;

bool isBlankCode(uint32_t code, bool utf8, uint32_t sessionBlank) {
    if (!utf8) return code == 0x20 || code == sessionBlank;
    for (uint32_t b : UTF8_BLANK_CODES) {
        if (b == code) return true;
    }
    return false;
}

// Keeps the codes that are not blanks, in place; returns how many remain.
int64_t dropBlankCodes(uint32_t* codes, int64_t n, bool utf8) {
    const uint32_t sessionBlank = utf8 ? 0x20 : host::blankCode();
    int64_t kept = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (!isBlankCode(codes[i], utf8, sessionBlank)) codes[kept++] = codes[i];
    }
    return kept;
}

// A set's key for a code or a packed character. The set homes a key at key modulo its size, so a
// list of consecutive characters would sit in one cluster, and every lookup homed inside it
// would probe to its end; multiplying by an odd constant (one to one, and 0 stays 0, the key the
// set keeps apart) scatters them.
inline uint32_t scatteredKey(uint32_t key) { return key * 0x9E3779B1u; }

// A set of list keys: slots in the frame for short lists, pooled beyond, and only the slots the
// list needs cleared.
class ListedKeys {
public:
    bool reserve(int64_t keys) {
        const int64_t slots = mb::slotsForKeys(keys);
        if (slots > UINT32_MAX || !storage_.reserve(slots)) return false;
        set_.attach(storage_.data(), static_cast<uint32_t>(slots));
        return true;
    }
    void insert(uint32_t key) { set_.insert(scatteredKey(key)); }
    bool contains(uint32_t key) const { return set_.contains(scatteredKey(key)); }

private:
    mb::WorkBuffer<uint32_t, INLINE_SET_SLOTS> storage_;
    mb::CharSet set_;
};

// Keeps the codes that do not occur in the list's codes, in place.
uint32_t dropListedCodes(uint32_t* codes, int64_t* n, const uint32_t* list, int64_t listCount) {
    ListedKeys listed;
    if (!listed.reserve(listCount)) return STATUS_NO_MEMORY;
    for (int64_t i = 0; i < listCount; ++i) listed.insert(list[i]);
    int64_t kept = 0;
    for (int64_t i = 0; i < *n; ++i) {
        if (!listed.contains(codes[i])) codes[kept++] = codes[i];
    }
    *n = kept;
    return STATUS_OK;
}

// ---- UTF-8 on the bytes in place ----------------------------------------------------------------
//
// The decoded way reads a character wherever the bytes form a well-formed sequence (shortest
// form, no surrogate, nothing above U+10FFFF) and any other byte as a character of its own, which
// the encoding writes back as that byte. The ways below read the bytes by the same rule and copy
// the characters they keep as they stand, which is what decoding and encoding them gives.

// Copies the characters of src[0..n) that are kept, whole, while they fit in `room`: an ASCII
// byte b when asciiKept[b] is 1, any other character when drop(character) is false. A result
// with room for the whole source (the usual case: nothing grows) needs no check on ASCII bytes,
// which are stored whether kept or not and counted only when kept.
template <typename Drop>
int64_t copyKeptUtf8(const uint8_t* src, int64_t n, uint8_t* out, int64_t room, const uint8_t* asciiKept, Drop drop) {
    const bool roomy = room >= n;
    int64_t written = 0;
    for (int64_t i = 0; i < n;) {
        const uint8_t b = src[i];
        if (b < 0x80) {
            if (roomy) {
                out[written] = b;
                written += asciiKept[b];
            } else if (asciiKept[b] != 0) {
                if (written >= room) break;
                out[written++] = b;
            }
            ++i;
            continue;
        }
        const mb::Utf8Char c = mb::utf8CharAt(src, n, i);
        if (!drop(c)) {
            if (c.length > room - written) break;
            for (int64_t k = 0; k < c.length; ++k) out[written + k] = src[i + k];
            written += c.length;
        }
        i += c.length;
    }
    return written;
}

bool isUtf8BlankOfCompress(const mb::Utf8Char& c) {
    // The multi-byte blanks lie between U+00A0 and U+3000.
    if (!c.wellFormed || c.key < 0xA0 || c.key > 0x3000) return false;
    for (uint32_t b : UTF8_BLANK_CODES) {
        if (b == c.key) return true;
    }
    return false;
}

int64_t utf8Room(const Text& source, ResultBuffer* r) {
    const int64_t room = resultRoom(r);
    return room < source.length ? room : source.length;
}

// What a byte of UTF-8 text is to the blank removal: dropped (blank and tab), kept, or the first
// byte of a multi-byte blank when the bytes after it say so.
enum : uint8_t { BYTE_DROPPED = 0, BYTE_KEPT = 1, BYTE_MAY_START_BLANK = 2 };
struct BlankByteTable {
    uint8_t kind[256];
    constexpr BlankByteTable() : kind() {
        for (int b = 0; b < 256; ++b) kind[b] = BYTE_KEPT;
        kind[BLANK] = BYTE_DROPPED;
        kind[0x09] = BYTE_DROPPED;
        kind[0xC2] = BYTE_MAY_START_BLANK;
        kind[0xE1] = BYTE_MAY_START_BLANK;
        kind[0xE2] = BYTE_MAY_START_BLANK;
        kind[0xE3] = BYTE_MAY_START_BLANK;
    }
};
constexpr BlankByteTable BLANK_BYTES;

// Bytes of the multi-byte blank of UTF8_BLANK_CODES at s[i] (s[i] one of C2, E1, E2, E3), or 0.
int64_t multiByteBlankAt(const uint8_t* s, int64_t n, int64_t i) {
    const int64_t left = n - i;
    if (left >= 2 && s[i] == 0xC2 && s[i + 1] == 0xA0) return 2;  // U+00A0
    if (left < 3) return 0;
    const uint8_t b = s[i], t1 = s[i + 1], t2 = s[i + 2];
    if (b == 0xE3) return t1 == 0x80 && t2 == 0x80 ? 3 : 0;  // U+3000
    if (b == 0xE1) return t1 == 0x9A && t2 == 0x80 ? 3 : 0;  // U+1680
    if (b != 0xE2) return 0;
    if (t1 == 0x80) return (t2 >= 0x80 && t2 <= 0x8B) || t2 == 0xAF ? 3 : 0;  // U+2000..U+200B, U+202F
    return t1 == 0x81 && t2 == 0x9F ? 3 : 0;                                   // U+205F
}

// The blank removal when the result has room for the whole source. A blank's bytes stand for the
// blank wherever they occur: its first byte can be no later byte of another character, and the
// decoded way reads every such byte as the start of a character. So the bytes are copied as they
// stand and only the blanks' bytes are left out.
int64_t removeUtf8BlankBytes(const uint8_t* src, int64_t n, uint8_t* out) {
    int64_t written = 0;
    for (int64_t i = 0; i < n;) {
        const uint8_t b = src[i];
        const uint8_t kind = BLANK_BYTES.kind[b];
        if (kind != BYTE_MAY_START_BLANK) {
            out[written] = b;
            written += kind;
            ++i;
            continue;
        }
        const int64_t blank = multiByteBlankAt(src, n, i);
        if (blank > 0) {
            i += blank;
        } else {
            out[written++] = b;
            ++i;
        }
    }
    return written;
}

// The one-argument form: the blanks of UTF8_BLANK_CODES go.
uint32_t compressUtf8Blanks(const Text& source, ResultBuffer* r) {
    const uint32_t status = reserveResult(r, source.length);
    if (status != STATUS_OK) return status;
    if (resultRoom(r) >= source.length) {
        r->length = removeUtf8BlankBytes(source.data, source.length, r->data);
        return STATUS_OK;
    }
    uint8_t asciiKept[128];
    std::memset(asciiKept, 1, sizeof asciiKept);
    asciiKept[BLANK] = 0;
    asciiKept[0x09] = 0;
    r->length = copyKeptUtf8(source.data, source.length, r->data, utf8Room(source, r), asciiKept,
                             isUtf8BlankOfCompress);
    return STATUS_OK;
}

// The two-argument form: the list's characters go (with `keep`, only they stay), each read by
// the same rule as the source's.
uint32_t compressUtf8List(const Text& source, const Text& list, bool keep, ResultBuffer* r) {
    int64_t keys = 0;
    uint8_t asciiKept[128];
    std::memset(asciiKept, keep ? 0 : 1, sizeof asciiKept);
    for (int64_t i = 0; i < list.length;) {
        const mb::Utf8Char c = mb::utf8CharAt(list.data, list.length, i);
        if (c.length == 1 && c.wellFormed) {
            asciiKept[c.key] = keep ? 1 : 0;
        } else {
            ++keys;
        }
        i += c.length;
    }
    ListedKeys listed;
    if (!listed.reserve(keys)) return STATUS_NO_MEMORY;
    for (int64_t i = 0; i < list.length;) {
        const mb::Utf8Char c = mb::utf8CharAt(list.data, list.length, i);
        if (!(c.length == 1 && c.wellFormed)) listed.insert(c.key);
        i += c.length;
    }
    const uint32_t status = reserveResult(r, source.length);
    if (status != STATUS_OK) return status;
    r->length = copyKeptUtf8(source.data, source.length, r->data, utf8Room(source, r), asciiKept,
                             [&listed, keys, keep](const mb::Utf8Char& c) {
                                 return (keys > 0 && listed.contains(c.key)) != keep;
                             });
    return STATUS_OK;
}

// The one- and two-argument forms on decoded codes: `list` is argument 2 of the two-argument form
// (null in the one-argument form, which drops the blanks).
// An empty list removes nothing: the source as it is, cut at a whole character when it does not fit.
uint32_t copyWholeSource(const Text& source, ResultBuffer* r) {
    const uint32_t status = reserveResult(r, source.length);
    if (status != STATUS_OK) return status;
    copyCutAtWholeCharacter(r, source.data, source.length, CutEnd::Shorten);
    return STATUS_OK;
}

uint32_t compressDecoded(const Text& source, const Text* list, ResultBuffer* r, bool utf8) {
    if (list != nullptr && list->empty()) return copyWholeSource(source, r);
    mb::CodeBuffer codes;
    int64_t n = 0;
    uint32_t status = mb::decodeValue(source.data, source.length, &codes, &n);
    if (status != STATUS_OK) return status;
    if (list != nullptr) {
        mb::CodeBuffer listCodes;
        int64_t listCount = 0;
        status = mb::decodeValue(list->data, list->length, &listCodes, &listCount);
        if (status == STATUS_OK) status = dropListedCodes(codes.data(), &n, listCodes.data(), listCount);
        if (status != STATUS_OK) return status;
    } else {
        n = dropBlankCodes(codes.data(), n, utf8);
    }
    status = reserveResult(r, source.length);
    if (status != STATUS_OK) return status;
    int64_t room = resultRoom(r);
    if (room > source.length) room = source.length;
    const int64_t written = room > 0 ? host::encode(codes.data(), n, r->data, room) : 0;
    r->length = written > 0 ? written : 0;
    return STATUS_OK;
}

uint32_t compressThroughService(ArgBlock* args, ResultBuffer* r) {
    mb::ServiceRecord record = mb::SERVICE_RECORD_TEMPLATE;
    record.table = mb::unicodeService();
    return mb::compressWithModifiers(args, r, &record);
}

}  // namespace
}  // namespace fn

namespace compress {

uint32_t removeUtf8ListCharacters(const uint8_t* source, int64_t sourceLength, const uint8_t* list, int64_t listLength,
                                  bool keep, ResultBuffer* result) {
    return fn::compressUtf8List(Text{source, sourceLength}, Text{list, listLength}, keep, result);
}

}  // namespace compress

namespace fn {

uint32_t KCOMPRESS(ArgBlock* args, ResultBuffer* r) {
    const mb::SessionEncoding enc = mb::sessionEncoding();
    if (!enc.multiByte() && args->argc < 3) return COMPRESS(args, r);

    // The front end asks the host for the session's character information (kind 17) before it
    // looks at its arguments, as the host's calling sequence for this slot has it. None of the
    // record's fields is needed here (the session's blank code comes from its own service), so
    // the record is filled and not read.
    host::CharInfo info;
    std::memset(&info, 0, sizeof info);
    host::charInfo(host::HX_CHAR_INFO_SESSION, &info);

    const Text source = textArg(args, 0);
    if (source.empty()) {
        r->length = 0;
        return STATUS_OK;
    }
    if (args->argc >= 3) return compressThroughService(args, r);
    if (enc.utf8() && !hasNonAscii(source.data, source.length)) {
        return compress::compressBytes(args, r, true);
    }
    const Text list = textArg(args, 1);
    if (enc.utf8() && fastPathsEnabled()) {
        if (args->argc < 2) return compressUtf8Blanks(source, r);
        if (list.empty()) return copyWholeSource(source, r);
        return compressUtf8List(source, list, false, r);
    }
    return compressDecoded(source, args->argc >= 2 ? &list : nullptr, r, enc.utf8());
}

}  // namespace fn
}  // namespace qpr
