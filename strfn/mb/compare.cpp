// KCOMPARE: where a string, or a part of it chosen by character position and count, first
// differs from a second string, counted in characters of the session encoding. Positions and
// counts go to the host's cursor services; a trailing modifier string moves the comparison to the
// host's Unicode string service.
#include <cstring>

#include "abi/host.h"
#include "abi/host_chars.h"
#include "abi/host_unicode.h"
#include "strfn/calls/args.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/utf8_strict.h"
#include "strfn/kernels/bytes.h"
#include "strfn/calls/cursors.h"
#include "strfn/kernels/encoding.h"
#include "strfn/service/service_modifiers.h"
#include "strfn/service/unicode_service.h"
#include "strfn/kernels/work_buffer.h"
#include "strfn/calls/modifiers.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {
namespace {

using host::UniString;

constexpr const char* FUNCTION_NAME = "KCOMPARE";
constexpr int64_t NO_LIMIT = -1;

// What the argument checks settled.
struct Request {
    bool modifierPath = false;
    int64_t start = 0;   // 0-based character position
    int64_t count = -1;  // −1 none given; 0 to the end; > 0 characters
};

// A usable position (at least 1 once truncated), as a 0-based start.
bool readPosition(const ArgBlock* args, int i, int64_t* start) {
    int32_t p = 0;
    if (!wholeNumberArg(args, i, 1, &p)) return false;
    *start = static_cast<int64_t>(p) - 1;
    return true;
}

// A usable count: at least 0 once truncated.
bool readCount(const ArgBlock* args, int i, int64_t* count) {
    int32_t c = 0;
    if (!wholeNumberArg(args, i, 0, &c)) return false;
    *count = c;
    return true;
}

// The checks in their order; a rejection marks the argument and ends the call.
uint32_t checkArguments(ArgBlock* args, Request* req) {
    const int argc = args->argc;
    if (argc < 2) return STATUS_INVALID_ARGUMENT;  // there is no argument 2 to mark
    const int64_t sourceLength = valueLength(charArg(args, 0));
    switch (argc) {
        case 2:
            return STATUS_OK;
        case 3:
            if (isCharacterArg(args->arg(1))) {
                req->modifierPath = true;
                req->start = 0;
                req->count = 0;
                return STATUS_OK;
            }
            if (!readPosition(args, 1, &req->start)) return rejectArgument(args->arg(1));
            req->count = -1;
            return STATUS_OK;
        case 4:
            if (!readPosition(args, 1, &req->start)) return rejectArgument(args->arg(1));
            if (isCharacterArg(args->arg(2))) {
                req->modifierPath = true;
                const int64_t rest = sourceLength - req->start;
                req->count = rest > 0 ? rest : 0;
                return STATUS_OK;
            }
            if (!readCount(args, 2, &req->count)) return rejectArgument(args->arg(2));
            return STATUS_OK;
        case 5:
            if (!readPosition(args, 1, &req->start)) return rejectArgument(args->arg(1));
            if (isCharacterArg(args->arg(2))) return rejectArgument(args->arg(2));
            if (!readCount(args, 2, &req->count)) return rejectArgument(args->arg(2));
            req->modifierPath = true;
            return STATUS_OK;
        default:
            return rejectArgument(args->arg(1));
    }
}

// ---- the cursor comparison --------------------------------------------------------------------

// Bytes taken by the first `characters` characters (all of the value when it has fewer). The
// window a count gives must end on a character boundary: cut after so many bytes instead, it
// would end inside a character whenever multi-byte characters come before its end.
int64_t byteEndOfCharacters(const uint8_t* data, int64_t length, int64_t characters) {
    if (data == nullptr || length <= 0) return 0;
    const mb::SessionEncoding enc = mb::sessionEncoding();
    mb::CharStepper stepper(enc, data, length);
    int64_t start = 0, bytes = 0;
    bool truncated = false;
    for (int64_t k = 0; k < characters; ++k) {
        if (!stepper.next(&start, &bytes, &truncated)) return length;
    }
    return stepper.place();
}

double compareByCursors(ArgBlock* args, const Request& req) {
    const CharValue* source = charArg(args, 0);
    const CharValue* excerpt = charArg(args, args->argc - 1);
    const int64_t sourceLength = valueLength(source);
    const int64_t excerptLength = valueLength(excerpt);

    int64_t narrowed = sourceLength;
    if (req.count > 0 && source != nullptr) narrowed = byteEndOfCharacters(source->data, sourceLength, req.start + req.count);
    uint32_t limit = static_cast<uint32_t>(narrowed);
    if (source != nullptr && source->declaredLength >= 0) limit = static_cast<uint32_t>(source->declaredLength);

    host::CharCursor sourceCursor;
    mb::openCursorOver(&sourceCursor, source != nullptr ? source->data : nullptr, static_cast<uint32_t>(narrowed),
                       limit, static_cast<uint32_t>(req.start));
    host::CharCursor excerptCursor;
    mb::openCursor(&excerptCursor, excerpt, 0);

    int64_t n = 0;
    if (args->argc == 2) {
        n = sourceLength > excerptLength ? sourceLength : excerptLength;
    } else if (args->argc == 3) {
        n = NO_LIMIT;
    } else if (req.count > 0) {
        n = req.count > excerptLength ? req.count : excerptLength;
    }
    return static_cast<double>(host::cursorCompare(&sourceCursor, &excerptCursor, n));
}

// ---- two UTF-8 values on their bytes -----------------------------------------------------------
//
// The cursor comparison reads both values by the decoder's rule (utf8_strict.h), compares
// them a character at a time (the bytes, then the shorter first), a missing character counting
// as a blank, and answers ±(position of the first difference). Up to the first byte where the
// values differ, both read alike; so the walk starts at the last character start before that
// byte (any byte that is no continuation byte starts one, in both values), after counting the
// characters before it.

// One value's characters from a character start, and a blank once they run out.
class Utf8Reader {
public:
    Utf8Reader(const Text& t, int64_t at) : t_(t), at_(at) {}
    bool done() const { return at_ >= t_.length; }
    // The next character's bytes (a blank past the end).
    void next(const uint8_t** bytes, int64_t* length) {
        static const uint8_t BLANK_BYTE[1] = {BLANK};
        if (done()) {
            *bytes = BLANK_BYTE;
            *length = 1;
            return;
        }
        *bytes = t_.data + at_;
        *length = mb::utf8CharAt(t_.data, t_.length, at_).length;
        at_ += *length;
    }

private:
    const Text& t_;
    int64_t at_;
};

int compareCharacterBytes(const uint8_t* a, int64_t la, const uint8_t* b, int64_t lb) {
    const int c = std::memcmp(a, b, static_cast<size_t>(la < lb ? la : lb));
    if (c != 0) return c;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

double compareUtf8Values(const Text& a, const Text& b) {
    const int64_t shorter = a.length < b.length ? a.length : b.length;
    const int64_t differ = firstDifferentByte(a.data, b.data, 0, shorter);
    int64_t start = differ > 0 ? differ - 1 : 0;
    while (start > 0 && mb::isUtf8Continuation(a.data[start])) --start;
    int64_t position = mb::utf8WellFormedCount(a.data, a.length, 0, start);
    Utf8Reader ra(a, start), rb(b, start);
    while (!ra.done() || !rb.done()) {
        ++position;
        const uint8_t *ca, *cb;
        int64_t la, lb;
        ra.next(&ca, &la);
        rb.next(&cb, &lb);
        const int c = compareCharacterBytes(ca, la, cb, lb);
        if (c != 0) return static_cast<double>(c < 0 ? -position : position);
    }
    return 0;
}

// ---- the modifier comparison ------------------------------------------------------------------

// A value as the modifiers leave it: leading blanks dropped (L) and name literals unquoted (N),
// in that order when L came first, else the other way round.
struct PreparedText {
    const uint8_t* data = nullptr;
    int64_t length = 0;
    mb::WorkBuffer<uint8_t, 64> unquoted;

    uint32_t prepare(const CharValue* v, const ModifierFlags& flags) {
        const Text text = textOf(v);
        data = text.data;
        length = text.length;
        const bool lFirst = flags.has(MOD_L) && (!flags.has(MOD_N) || flags.has(MOD_L_BEFORE_N));
        if (lFirst) dropLeadingBlanks();
        if (flags.has(MOD_N) && length > 0) {
            if (!unquoted.reserve(length)) return STATUS_NO_MEMORY;
            const int64_t n = unquoteNameLiteral(data, length, unquoted.data(), length);
            if (n >= 0) {
                data = unquoted.data();
                length = n;
            }
        }
        if (flags.has(MOD_L) && !lFirst) dropLeadingBlanks();
        return STATUS_OK;
    }
    void dropLeadingBlanks() {
        const int64_t blanks = leadingBlanks(data, length);
        data += blanks;
        length -= blanks;
    }
};

bool signatureIsAllCharacter(const ArgBlock* args) {
    // One digit per argument for up to three: 1 numeric, 2 anything else; 22 or 222 pass.
    const int n = args->argc < 3 ? args->argc : 3;
    if (n < 2) return false;
    for (int i = 0; i < n; ++i) {
        if (args->arg(i).flags & ARG_NUMERIC) return false;
    }
    return true;
}

uint32_t compareWithModifiers(const void* table, ArgBlock* args, double* out) {
    if (!signatureIsAllCharacter(args)) return STATUS_INVALID_ARGUMENT;
    const CharValue* source = charArg(args, 0);
    const CharValue* excerpt = charArg(args, 1);
    if (source == nullptr && excerpt == nullptr) {
        *out = 0;
        return STATUS_OK;
    }
    ModifierFlags flags;
    mb::parseModifiers(table, mb::CALLER_KCOMPARE, args->argc, charArg(args, 2), FUNCTION_NAME, &flags);

    PreparedText first, second;
    uint32_t status = first.prepare(source, flags);
    if (status == STATUS_OK) status = second.prepare(excerpt, flags);
    if (status != STATUS_OK) return status;

    const bool trim = flags.has(MOD_T);
    UniString a, b;
    status = mb::makeServiceString(table, first.data, first.length, trim, &a);
    if (status != STATUS_OK) return status;
    status = mb::makeServiceString(table, second.data, second.length, trim, &b);
    if (status != STATUS_OK) {
        mb::releaseServiceString(table, &a);
        return status;
    }
    const bool truncate = flags.has(MOD_COLON);
    int64_t l1 = 0, l2 = 0;
    if (!truncate && fastPathsEnabled() && mb::sessionEncoding().kind != mb::EncodingKind::ShiftCode) {
        // Padded, the comparison runs over the longer string's characters whatever count it is
        // given from there on, so a bound on it does: the units, each character taking at least
        // one. Only whether a string is empty matters besides, and outside shift-code a string of
        // units holds characters. So neither string is walked to be counted.
        l1 = a.units;
        l2 = b.units;
    } else {
        l1 = a.units > 0 ? host::uniStringCount(table, &a) : 0;
        l2 = b.units > 0 ? host::uniStringCount(table, &b) : 0;
    }
    double result = 0;
    if (l1 == 0) {
        result = l2 > 0 ? -1 : 0;
    } else if (l2 == 0) {
        result = 1;
    } else {
        const int64_t n = truncate ? (l1 < l2 ? l1 : l2) : (l1 > l2 ? l1 : l2);
        uint32_t options = truncate ? 0 : host::UNI_COMPARE_PAD;
        if (flags.has(MOD_I) || flags.has(MOD_N)) options |= host::UNI_COMPARE_IGNORE_CASE;
        result = static_cast<double>(host::uniCompare(table, &a, &b, n, options));
    }
    mb::releaseServiceString(table, &a);
    mb::releaseServiceString(table, &b);
    *out = result;
    return STATUS_OK;
}

// Four and five arguments: the chosen part of the source becomes argument 1 of a three-argument
// block (source part, excerpt, modifiers) that the modifier comparison then reads.
// The part is copied into the frame when it fits there (the block always does), into the general
// pool beyond.
constexpr int64_t INLINE_PART_BYTES = 256;

uint32_t compareRebuilt(const void* table, ArgBlock* args, const Request& req, double* out) {
    const CharValue* source = charArg(args, 0);
    const int64_t sourceLength = valueLength(source);
    mb::WorkBuffer<uint8_t, INLINE_PART_BYTES> part;
    if (!part.reserve(sourceLength > 0 ? sourceLength : 1)) return STATUS_NO_MEMORY;
    uint8_t* buffer = part.data();

    int64_t written = 0;
    if (source != nullptr && source->data != nullptr && sourceLength > 0 && req.start < sourceLength) {
        const int64_t characters = req.count > 0 ? req.count : sourceLength - req.start;
        host::CharCursor from;
        mb::openCursorOver(&from, source->data, static_cast<uint32_t>(sourceLength), static_cast<uint32_t>(sourceLength),
                           static_cast<uint32_t>(req.start));
        // The destination is bounded by the buffer's bytes; the character count bounds the copy.
        host::CharCursor to;
        mb::openCursorOver(&to, buffer, 0, static_cast<uint32_t>(sourceLength), 0);
        written = host::cursorCopy(&from, characters, &to);
        if (written < 0) written = 0;
        if (written > sourceLength) written = sourceLength;
    }

    uint64_t blockWords[(argBlockBytes(3) + 7) / 8] = {};
    ArgBlock* block = reinterpret_cast<ArgBlock*>(blockWords);
    CharValue value;
    value.declaredLength = sourceLength;
    value.length = written;
    value.data = buffer;
    block->session = args->session;
    block->callForm = args->callForm;
    block->siteWord = args->siteWord;
    block->siteKind = args->siteKind;
    block->argc = 3;
    block->arg(0).flags = args->arg(0).flags;
    block->arg(0).value = &value;
    block->arg(1) = args->arg(args->argc - 2);
    block->arg(2) = args->arg(args->argc - 1);
    return compareWithModifiers(table, block, out);
}

uint32_t modifierPath(ArgBlock* args, const Request& req, double* out) {
    const void* table = mb::unicodeService();
    if (!host::uniAvailable(table)) return STATUS_INVALID_ARGUMENT;
    if (args->argc > 3) return compareRebuilt(table, args, req, out);
    return compareWithModifiers(table, args, out);
}

}  // namespace

uint32_t KCOMPARE(ArgBlock* args, double* out) {
    Request req;
    const uint32_t status = checkArguments(args, &req);
    if (status != STATUS_OK) return status;
    if (req.modifierPath) return modifierPath(args, req, out);

    const mb::SessionEncoding enc = mb::sessionEncoding();
    if (args->argc == 2) {
        if (!enc.multiByte()) return COMPARE(args, out);
        if (enc.utf8()) {
            const CharValue* v1 = charArg(args, 0);
            const CharValue* v2 = charArg(args, 1);
            const CharValue* shorter = valueLength(v1) < valueLength(v2) ? v1 : v2;
            const int64_t n = valueLength(shorter);
            if (n <= 0 || shorter->data == nullptr || !hasNonAscii(shorter->data, n)) {
                const Text a = textOf(v1), b = textOf(v2);
                *out = static_cast<double>(blankPaddedCompare(a.data, a.length, b.data, b.length));
                return STATUS_OK;
            }
            if (fastPathsEnabled()) {
                *out = compareUtf8Values(textOf(v1), textOf(v2));
                return STATUS_OK;
            }
        }
    }
    *out = compareByCursors(args, req);
    return STATUS_OK;
}

}  // namespace fn
}  // namespace qpr
