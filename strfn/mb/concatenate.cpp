// KSTRCAT (slot 19 of the multi-byte vector): every argument appended, numbers as the host formats
// them, without ever leaving a broken character in the result. In a UTF-8 session the pieces are
// copied here with their edges repaired (stray continuation bytes at the front and a cut-off
// character at the end are left out) and the piece that overflows goes through the session's
// string object, which places the whole characters of it that fit; in the other encodings the
// host's cursors append the pieces. On overflow the argument that did not fit is marked, message
// 744/28 tells the needed and available bytes, and the bytes placed are the result.
#include <cstdint>
#include <cstring>

#include "abi/callframe.h"
#include "abi/host.h"
#include "abi/host_chars.h"
#include "abi/host_strings.h"
#include "abi/nls.h"
#include "strfn/calls/args.h"
#include "strfn/calls/in_place_text.h"
#include "strfn/kernels/bytes.h"
#include "strfn/kernels/encoding.h"
#include "strfn/calls/cursors.h"
#include "strfn/kernels/utf8.h"
#include "strfn/calls/number_text.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {
namespace {

constexpr const char KSTRCAT_NAME[] = "KSTRCAT";

void reportOverflow(int64_t needed, int64_t room) {
    host::numberedMessage(host::HX_MESSAGE_SET_GENERAL, host::HX_MESSAGE_TRUNCATED, KSTRCAT_NAME, needed, room);
}

// The sum of the pieces' byte lengths (numbers formatted), or a host status from the formatting.
// A fixed result (no pool) needs it only for the message of an overflow, and gets it then.
uint32_t totalLength(ArgBlock* args, int64_t* total) {
    *total = 0;
    for (int i = 0; i < args->argc; ++i) {
        NumberText number;
        Text piece;
        const uint32_t status = textOrNumberArg(args, i, CONCATENATION_WIDTH, &number, &piece);
        if (status != STATUS_OK) return status;
        *total += piece.length;
    }
    return STATUS_OK;
}

// Marks argument i as the one that did not fit and tells the needed and available bytes; total
// is known here only when the result could grow (a fixed one learns it now).
void rejectOverflowAt(ArgBlock* args, const ResultBuffer* out, int i, int64_t total, int64_t room) {
    rejectArgumentAt(args, i);
    if (out->pool == nullptr) totalLength(args, &total);
    reportOverflow(total, room);
}

// Reserves a growable result for all the pieces (*total), empties the result and sets *room to
// what it holds, at most what a cursor's 32-bit length reaches.
uint32_t openResult32(ArgBlock* args, ResultBuffer* out, int64_t* total, int64_t* room) {
    *total = 0;
    const uint32_t status = out->pool != nullptr ? totalLength(args, total) : STATUS_OK;
    if (status != STATUS_OK) return status;
    if (reserveResult(out, *total) != STATUS_OK) return STATUS_NO_MEMORY;
    out->length = 0;
    *room = resultRoom(out);
    if (*room > UINT32_MAX) *room = UINT32_MAX;
    return STATUS_OK;
}

// Copies a UTF-8 piece without the stray continuation bytes it starts with and without a cut-off
// character at its end; returns the bytes copied. The last character is the last first byte and
// the continuation bytes after it. Dropping a cut-off one can leave another at the end (two first
// bytes in a row, E2 E2), so the end is repaired until its last character is whole.
int64_t copyWholeUtf8(const Text& piece, uint8_t* destination) {
    if (piece.length == 0) return 0;
    if (!mb::isUtf8Continuation(piece.data[0]) && piece.data[piece.length - 1] < 0x80) {
        std::memmove(destination, piece.data, static_cast<size_t>(piece.length));
        return piece.length;
    }
    int64_t begin = 0;
    while (begin < piece.length && mb::isUtf8Continuation(piece.data[begin])) ++begin;
    int64_t end = piece.length;
    while (end > begin) {
        int64_t last = end - 1;
        while (last > begin && mb::isUtf8Continuation(piece.data[last])) --last;
        if (mb::utf8SeqLength(piece.data[last]) <= end - last) break;
        end = last;
    }
    if (end <= begin) return 0;
    std::memmove(destination, piece.data + begin, static_cast<size_t>(end - begin));
    return end - begin;
}

uint32_t concatenateUtf8(ArgBlock* args, ResultBuffer* out) {
    void* strings = host::sessionStringObject(callSession(args));
    int64_t total = 0;
    uint32_t status = out->pool != nullptr ? totalLength(args, &total) : STATUS_OK;
    if (status != STATUS_OK) return status;
    status = reserveResult(out, total);
    if (status != STATUS_OK) return status;
    out->length = 0;
    const int64_t room = resultRoom(out);

    NumberText number;
    for (int i = 0; i < args->argc; ++i) {
        Text piece;
        status = textOrNumberArg(args, i, CONCATENATION_WIDTH, &number, &piece);
        if (status != STATUS_OK) return status;
        const int64_t placed = out->length;
        if (placed + piece.length > room) {
            rejectOverflowAt(args, out, i, total, room);
            // The string object places the whole characters of this piece that still fit.
            const int64_t left = room - placed;
            if (strings != nullptr && left > 0) {
                int64_t got = host::partialCopy(strings, piece.data, piece.length, left, out->data + placed);
                if (got < 0) got = 0;
                out->length = placed + (got < left ? got : left);
            }
            return STATUS_INVALID_ARGUMENT;
        }
        if (piece.length > 0) out->length = placed + copyWholeUtf8(piece, out->data + placed);
    }
    return STATUS_OK;
}

// Appends every argument in turn (numbers formatted) with an Appender made over the opened
// result: a piece that does not fit in full is marked, the overflow is told, and what was placed
// is the result.
template <typename Appender>
uint32_t appendEachPiece(ArgBlock* args, ResultBuffer* out) {
    int64_t total = 0;
    int64_t room = 0;
    uint32_t status = openResult32(args, out, &total, &room);
    if (status != STATUS_OK) return status;
    Appender appender(out, room);
    NumberText number;
    for (int i = 0; i < args->argc; ++i) {
        Text piece;
        status = textOrNumberArg(args, i, CONCATENATION_WIDTH, &number, &piece);
        if (status != STATUS_OK) return status;
        if (piece.empty()) continue;
        if (!appender.append(args, i, piece)) {
            rejectOverflowAt(args, out, i, total, room);
            return STATUS_INVALID_ARGUMENT;
        }
    }
    return STATUS_OK;
}

// In a single-byte session characters are bytes (strfn/calls/in_place_text.h): each piece is
// copied as far as the room takes it, as the host's cursors append it.
class BytePieces {
public:
    BytePieces(ResultBuffer* out, int64_t room) : out_(out), room_(room) {}
    // False when part of the piece did not fit.
    bool append(ArgBlock*, int, const Text& piece) {
        const int64_t placed = out_->length;
        const int64_t fits = piece.length < room_ - placed ? piece.length : room_ - placed;
        copyBytes(out_->data + placed, piece.data, fits);
        out_->length = placed + fits;
        return fits >= piece.length;
    }

private:
    ResultBuffer* out_;
    int64_t room_;
};

// The other encodings: the host's cursors append each piece (a character argument through its
// own cursor, a formatted number over its bytes).
class CursorPieces {
public:
    CursorPieces(ResultBuffer* out, int64_t room) : out_(out), room_(room) {
        mb::openCursorOver(&into_, out->data, 0, static_cast<uint32_t>(room), 0);
    }
    // False when the cursor could not take all of the piece.
    bool append(ArgBlock* args, int i, const Text& piece) {
        host::CharCursor from;
        const CharValue* value = charArg(args, i);
        if (value != nullptr) {
            mb::openCursor(&from, value, 0);
        } else {
            const uint32_t n = static_cast<uint32_t>(piece.length);
            mb::openCursorOver(&from, const_cast<uint8_t*>(piece.data), n, n, 0);
        }
        const int64_t missing = host::cursorAppend(&into_, &from);
        out_->length = into_.length < room_ ? into_.length : room_;
        return missing <= 0;
    }

private:
    ResultBuffer* out_;
    int64_t room_;
    host::CharCursor into_;
};

}  // namespace

uint32_t KSTRCAT(ArgBlock* args, ResultBuffer* out) {
    if (sessionIsUtf8()) return concatenateUtf8(args, out);
    if (inPlaceReading(mb::sessionEncoding(), Text{}) == InPlace::Bytes) return appendEachPiece<BytePieces>(args, out);
    return appendEachPiece<CursorPieces>(args, out);
}

}  // namespace fn
}  // namespace qpr
