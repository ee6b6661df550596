// KSUBSTR (slot 21 of the multi-byte vector): a part of a string by character position and
// character count; KSUBSTRB (slot 22): by byte position and byte count through the host's
// character copy, which never cuts a character; and the single-byte form that fills both slots of
// the single-byte vector, where characters are bytes.
//
// A length below 1 fails with message 935/110; a length that runs past the end is cut to the rest
// of the string with message 935/111, and the call goes on.
#include <cmath>
#include <cstdint>

#include "abi/callframe.h"
#include "abi/host.h"
#include "abi/host_chars.h"
#include "strfn/calls/args.h"
#include "strfn/kernels/bytes.h"
#include "strfn/calls/handoff.h"
#include "strfn/calls/cursors.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/work_buffer.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"
#include "strfn/calls/substring_part.h"

namespace qpr {
namespace fn {
namespace {

constexpr const char KSUBSTR_NAME[] = "KSUBSTR";
constexpr const char KSUBSTRB_NAME[] = "KSUBSTRB";

// KSUBSTR decodes up to this many characters inside its own frame.
constexpr size_t KSUBSTR_INLINE_CODES = 1024;
using KsubstrCodes = mb::WorkBuffer<uint32_t, KSUBSTR_INLINE_CODES>;

void lengthBelowOne(const char* name) {
    host::numberedMessage(host::HX_MESSAGE_SET_SUBSTR, host::HX_MESSAGE_LENGTH_BELOW_ONE, name, 0, 0);
}
void lengthPastEnd(const char* name) {
    host::numberedMessage(host::HX_MESSAGE_SET_SUBSTR, host::HX_MESSAGE_LENGTH_PAST_END, name, 0, 0);
}

bool hasLength(const ArgBlock* args) { return args->argc > SUBSTRING_LENGTH; }

// The start every form shares: the string (empty: an empty result, whatever else was passed) and
// the position truncated toward zero. `answered`: the call ends here with `status`.
struct Start {
    Text source;
    int64_t position = 0;
    bool answered = false;
    uint32_t status = STATUS_OK;
};

Start commonStart(ArgBlock* args, ResultBuffer* out) {
    Start s;
    s.source = textArg(args, SUBSTRING_SOURCE);
    s.answered = true;
    if (s.source.empty()) {
        out->length = 0;
        return s;
    }
    double p = 0;
    if (!numberArg(args, SUBSTRING_POSITION, &p)) {
        s.status = rejectArgumentAt(args, SUBSTRING_POSITION);
        return s;
    }
    s.position = truncateToInt32(p);
    s.answered = false;
    return s;
}

// The byte algorithm: the single-byte form, and KSUBSTR on pure-ASCII text in a UTF-8 session.
uint32_t byteSubstring(ArgBlock* args, ResultBuffer* out, const Text& source, int64_t p) {
    double length = 0;
    if (hasLength(args) && !numberArg(args, SUBSTRING_LENGTH, &length)) return rejectArgumentAt(args, SUBSTRING_LENGTH);
    const int64_t n = source.length;
    if (p < 1 || p > n) return rejectArgumentAt(args, SUBSTRING_POSITION);
    const int64_t rest = n - p + 1;
    int64_t count = hasLength(args) ? truncateToInt32(length) : rest;
    if (count < 1) {
        lengthBelowOne(KSUBSTR_NAME);
        return rejectArgumentAt(args, SUBSTRING_LENGTH);
    }
    if (count > rest) {
        lengthPastEnd(KSUBSTR_NAME);
        count = rest;
    }
    const uint32_t status = reserveResult(out, count);
    if (status != STATUS_OK) return status;
    copyIntoResult(out, source.data + p - 1, count);
    return STATUS_OK;
}

// KSUBSTR in a multi-byte session other than UTF-8: decode, pick the codes, encode them back.
uint32_t decodedSubstring(ArgBlock* args, ResultBuffer* out, const Text& source, int64_t p) {
    KsubstrCodes codes;
    int64_t n = 0;
    const uint32_t decoded = mb::decodeInto(source.data, source.length, &codes, &n);
    if (decoded != STATUS_OK) return decoded;
    double length = static_cast<double>(n - p + 1);
    if (hasLength(args) && !numberArg(args, SUBSTRING_LENGTH, &length)) return rejectArgumentAt(args, SUBSTRING_LENGTH);
    if (p > n || p < 1) return rejectArgumentAt(args, SUBSTRING_POSITION);
    int64_t count = truncateToInt32(length);
    if (count < 1) {
        lengthBelowOne(KSUBSTR_NAME);
        return rejectArgumentAt(args, SUBSTRING_LENGTH);
    }
    if (count > n - p + 1) {
        lengthPastEnd(KSUBSTR_NAME);
        count = n - p + 1;
    }
    const uint32_t status = reserveResult(out, source.length);
    if (status != STATUS_OK) return status;
    int64_t room = resultRoom(out);
    if (room > source.length) room = source.length;
    int64_t written = host::encode(codes.data() + p - 1, count, out->data, room);
    out->length = written < 0 ? 0 : (written > room ? room : written);
    return STATUS_OK;
}

// KSUBSTR on UTF-8 text with multi-byte characters: characters are walked by the sequence rule,
// never past the end of the value, and the length is used as it is, unrounded.
uint32_t utf8Substring(ArgBlock* args, ResultBuffer* out, const Text& source, int64_t p) {
    if (p < 1) return rejectArgumentAt(args, SUBSTRING_POSITION);
    int64_t start = 0;
    if (mb::utf8Advance(source.data, source.length, 0, p - 1, &start) < p - 1 || start >= source.length) {
        return rejectArgumentAt(args, SUBSTRING_POSITION);
    }
    int64_t end = source.length;
    if (hasLength(args)) {
        double length = 0;
        if (!numberArg(args, SUBSTRING_LENGTH, &length)) return rejectArgumentAt(args, SUBSTRING_LENGTH);
        if (!(length > 0.0)) {
            lengthBelowOne(KSUBSTR_NAME);
            return rejectArgumentAt(args, SUBSTRING_LENGTH);
        }
        // The walk stops where the count of characters, starting from p - 1, equals
        // (p - 1) + length. A sum that is not whole, that no step can reach, or that asks for
        // more characters than the value has bytes runs the walk past the end.
        const double before = static_cast<double>(p - 1);
        const double target = before + length;
        const double wanted = target - before;
        const bool reachable = target == std::trunc(target) && wanted >= 1 &&
                               wanted <= static_cast<double>(source.length);
        int64_t walkedTo = source.length;
        if (reachable && mb::utf8Advance(source.data, source.length, start, static_cast<int64_t>(wanted),
                                         &walkedTo) == static_cast<int64_t>(wanted)) {
            end = walkedTo;
        } else {
            lengthPastEnd(KSUBSTR_NAME);
        }
    }
    const int64_t partLength = end - start;
    const uint32_t status = reserveResult(out, partLength);
    if (status != STATUS_OK) return status;
    const int64_t room = resultRoom(out);
    if (partLength <= room) {
        copyIntoResult(out, source.data + start, partLength);
    } else {
        out->length = mb::copyUtf8Padded(source.data + start, partLength, out->data, room);
    }
    return STATUS_OK;
}

// KSUBSTRB's byte reading of the length: the count to copy, or false when the call ends here.
bool byteCount(ArgBlock* args, const Text& source, int64_t p, int64_t* count, uint32_t* status) {
    const int lastArgument = args->argc - 1;
    double length = static_cast<double>(source.length - p + 1);
    if (hasLength(args) && !numberArg(args, SUBSTRING_LENGTH, &length)) {
        *status = rejectArgumentAt(args, lastArgument);
        return false;
    }
    const CharValue* value = charArg(args, SUBSTRING_SOURCE);
    const int64_t declared = value->declaredLength == -1 ? source.length : value->declaredLength;
    if (p < 1 || p > declared) {
        *status = rejectArgumentAt(args, SUBSTRING_POSITION);
        return false;
    }
    const int64_t rest = source.length - p + 1;
    int64_t l = truncateToInt32(length);
    if (l > rest || l <= 0) {
        // Marked even when the call goes on with the rest of the string.
        rejectArgumentAt(args, lastArgument);
        if (l > rest) {
            lengthPastEnd(KSUBSTRB_NAME);
            l = rest;
        } else {
            lengthBelowOne(KSUBSTRB_NAME);
            *status = STATUS_INVALID_ARGUMENT;
            return false;
        }
    }
    *count = l;
    return true;
}

}  // namespace

uint32_t KSUBSTR(ArgBlock* args, void* result) {
    auto* out = static_cast<ResultBuffer*>(result);
    const Start s = commonStart(args, out);
    if (s.answered) return s.status;
    if (!sessionIsUtf8()) return decodedSubstring(args, out, s.source, s.position);
    if (!hasNonAscii(s.source.data, s.source.length)) return byteSubstring(args, out, s.source, s.position);
    return utf8Substring(args, out, s.source, s.position);
}

uint32_t KSUBSTRB(ArgBlock* args, void* result) {
    auto* out = static_cast<ResultBuffer*>(result);
    const Start s = commonStart(args, out);
    if (s.answered) return s.status;
    const Text& source = s.source;
    const int64_t p = s.position;
    uint32_t status = STATUS_OK;
    int64_t count = 0;
    if (!byteCount(args, source, p, &count, &status)) return status;
    out->length = 0;
    if (p > source.length || count < 1) return STATUS_OK;

    host::CharCursor from;
    mb::openCursor(&from, charArg(args, SUBSTRING_SOURCE), static_cast<uint32_t>(p - 1));
    if (reserveResult(out, count) != STATUS_OK) return STATUS_NO_MEMORY;
    // The destination takes at most the bytes asked for and never more than the buffer's room.
    int64_t limit = resultRoom(out);
    if (limit > count) limit = count;
    host::CharCursor to;
    mb::openCursorOver(&to, out->data, 0, static_cast<uint32_t>(limit), 0);
    const int64_t written = host::cursorCopy(&from, count, &to);
    out->length = written < 0 ? 0 : (written > limit ? limit : written);
    return STATUS_OK;
}

uint32_t ksubstr_single_byte(ArgBlock* args, void* result) {
    if (shouldHandOff(args)) return KSUBSTR(args, result);
    auto* out = static_cast<ResultBuffer*>(result);
    const Start s = commonStart(args, out);
    if (s.answered) return s.status;
    return byteSubstring(args, out, s.source, s.position);
}

}  // namespace fn
}  // namespace qpr
