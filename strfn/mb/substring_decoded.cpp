// Substrings over character codes: mb_substring (slot 23), the character-wise counterpart of
// substring, and blank_invalid_chars (slot 26), which turns every byte that is not a valid
// character of the session encoding into a blank. Both decode with the host, pick or change the
// codes, and encode back with the host, which never writes part of a character.
//
// Text that can be read in place (strfn/calls/in_place_text.h) is answered from its bytes. In
// UTF-8 the host's decoder takes a well-formed sequence as one character and anything else as one
// undecodable byte, and its encoder gives every character back its bytes; so blank_invalid_chars
// reads any UTF-8 text in place, telling the well-formed sequences from the rest itself.
#include <cstdint>

#include "abi/callframe.h"
#include "abi/host_chars.h"
#include "strfn/calls/args.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/calls/in_place_text.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/bytes.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/work_buffer.h"
#include "strfn/calls/number_text.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"
#include "strfn/calls/substring_part.h"

namespace qpr {
namespace fn {
namespace {

constexpr uint32_t BLANK_CODE = 0x20;

// Encodes codes into the result, at most `limit` bytes and never past its room.
void encodeIntoResult(ResultBuffer* out, const uint32_t* codes, int64_t count, int64_t limit) {
    int64_t room = resultRoom(out);
    if (room > limit) room = limit;
    if (room < 0) room = 0;
    const int64_t written = count > 0 ? host::encode(codes, count, out->data, room) : 0;
    out->length = written < 0 ? 0 : (written > room ? room : written);
}

// blank_invalid_chars' byte range and length: (string [, length]) or (string, position, length).
// False when an argument is refused (its status in *status).
bool blankingRange(ArgBlock* args, const ResultBuffer* out, int64_t* start, double* length, uint32_t* status) {
    *start = 1;
    *length = static_cast<double>(out->maxLength);
    if (args->argc == 2 && !numberArg(args, 1, length)) {
        *status = rejectArgumentAt(args, 1);
        return false;
    }
    if (args->argc >= 3) {
        double position = 0;
        if (!numberArg(args, 1, &position)) {
            *status = rejectArgumentAt(args, 1);
            return false;
        }
        if (!numberArg(args, 2, length)) {
            *status = rejectArgumentAt(args, 2);
            return false;
        }
        *start = truncateToInt32(position);
    }
    return true;
}

// Copies the whole characters of data[0, n) that fit in the result's room (at most `limit`
// bytes), as the host's encoder writes them: it stops before the first one that does not fit.
void copyWholeCharacters(ResultBuffer* out, InPlace k, const uint8_t* data, int64_t n, int64_t limit) {
    int64_t room = resultRoom(out);
    if (room > limit) room = limit;
    if (n > room) n = wholeCharacterPrefix(k, data, room);
    copyIntoResult(out, data, n);
}

// mb_substring's part of a value of n characters (bytes long), with the result reserved for the
// whole value when there is a part to copy; a refused argument is marked and its status returned.
uint32_t partWithRoom(ArgBlock* args, ResultBuffer* out, int64_t n, int64_t bytes, SubstringPart* part) {
    int rejected = 0;
    if (!tolerantPart(args, n, part, &rejected)) return rejectArgumentAt(args, rejected);
    if (part->count == 0) return STATUS_OK;
    return reserveResult(out, bytes);
}

// mb_substring of text read in place: the characters counted and walked on the bytes.
uint32_t substringInPlace(ArgBlock* args, ResultBuffer* out, InPlace k, const Text& text) {
    const int64_t n = characterCount(k, text.data, text.length);
    SubstringPart part;
    const uint32_t status = partWithRoom(args, out, n, text.length, &part);
    if (status != STATUS_OK || part.count == 0) return status;
    int64_t start = 0;
    int64_t end = 0;
    advanceCharacters(k, text.data, text.length, 0, part.start, &start);
    advanceCharacters(k, text.data, text.length, start, part.count, &end);
    copyWholeCharacters(out, k, text.data + start, end - start, text.length);
    return STATUS_OK;
}

// blank_invalid_chars in UTF-8: data[0, n) with every byte that starts no well-formed sequence
// made a blank, written whole character by whole character while they fit in `limit` bytes.
void blankInvalidUtf8(ResultBuffer* out, const uint8_t* data, int64_t n, int64_t limit) {
    int64_t room = resultRoom(out);
    if (room > limit) room = limit;
    uint8_t* o = out->data;
    int64_t i = 0;
    while (i < n) {
        // A well-formed stretch is copied as it stands, cut before a character that would not fit.
        const int64_t good = mb::utf8WellFormedPrefix(data + i, n - i);
        if (good > 0) {
            if (i + good > room) {
                const int64_t whole = mb::utf8WholePrefix(data + i, room - i);
                copyBytes(o + i, data + i, whole);
                out->length = i + whole;
                return;
            }
            copyBytes(o + i, data + i, good);
            i += good;
            continue;
        }
        if (i >= room) break;
        o[i++] = BLANK;
    }
    out->length = i;
}

// The bytes blank_invalid_chars may write: the rest of the string from its start, no more than
// the result's maximum or the length asked for.
int64_t blankingLimit(const ResultBuffer* out, int64_t bytes, double length) {
    int64_t limit = bytes < out->maxLength ? bytes : out->maxLength;
    if (length < static_cast<double>(limit)) limit = truncateToInt32(length);
    return limit < 0 ? 0 : limit;
}

}  // namespace

uint32_t mb_substring(ArgBlock* args, ResultBuffer* out) {
    out->length = 0;
    NumberText number;
    Text text;
    const uint32_t formatted = textOrNumberArg(args, SUBSTRING_SOURCE, NUMBER_FIELD_WIDE, &number, &text);
    if (formatted != STATUS_OK) return formatted;
    if (text.empty()) return STATUS_OK;
    const InPlace inPlace = inPlaceReading(mb::sessionEncoding(), text);
    if (inPlace != InPlace::No) return substringInPlace(args, out, inPlace, text);

    mb::CodeBuffer codes;
    int64_t n = 0;
    const uint32_t decoded = mb::decodeValue(text.data, text.length, &codes, &n);
    if (decoded != STATUS_OK) return decoded;
    SubstringPart part;
    const uint32_t status = partWithRoom(args, out, n, text.length, &part);
    if (status != STATUS_OK || part.count == 0) return status;
    encodeIntoResult(out, codes.data() + part.start, part.count, text.length);
    return STATUS_OK;
}

uint32_t blank_invalid_chars(ArgBlock* args, ResultBuffer* out) {
    out->length = 0;
    const Text text = textArg(args, SUBSTRING_SOURCE);
    if (text.empty()) return STATUS_OK;
    int64_t start = 1;
    double length = 0;
    uint32_t status = STATUS_OK;
    if (!blankingRange(args, out, &start, &length, &status)) return status;
    // A start outside the string gives the empty result: nothing outside the value is read.
    if (start < 1 || start > text.length) return STATUS_OK;

    const int64_t from = start - 1;
    const int64_t bytes = text.length - from;
    const mb::EncodingKind kind = mb::sessionEncoding().kind;
    if (fastPathsEnabled() && (kind == mb::EncodingKind::Utf8 || kind == mb::EncodingKind::SingleByte)) {
        const int64_t limit = blankingLimit(out, bytes, length);
        status = reserveResult(out, limit);
        if (status != STATUS_OK) return status;
        if (kind == mb::EncodingKind::Utf8) {
            blankInvalidUtf8(out, text.data + from, bytes, limit);
        } else {
            // Every byte is a valid character.
            copyWholeCharacters(out, InPlace::Bytes, text.data + from, bytes, limit);
        }
        return STATUS_OK;
    }
    mb::CodeBuffer codes;
    if (!codes.reserve(bytes)) return STATUS_NO_MEMORY;
    int64_t n = host::decodeRange(text.data, from, bytes, codes.data(), codes.capacity(), 0);
    if (n < 0) n = 0;
    uint32_t* code = codes.data();
    for (int64_t i = 0; i < n; ++i) {
        if (code[i] >= host::CHAR_UNDECODABLE_BASE) code[i] = BLANK_CODE;
    }

    const int64_t limit = blankingLimit(out, bytes, length);
    status = reserveResult(out, limit);
    if (status != STATUS_OK) return status;
    encodeIntoResult(out, code, n, limit);
    return STATUS_OK;
}

}  // namespace fn
}  // namespace qpr
