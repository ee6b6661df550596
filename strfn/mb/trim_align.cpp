// Blanks at the ends of a value in a multi-byte session: mb_trim_trailing (slot 25), mb_strip
// (20), mb_left_align (13) and mb_right_align (17 of the multi-byte vector). They know the
// encoding's blanks (strfn/kernels/blank_runs.h), and a result shorter than its text never ends inside
// a character: the cut goes through the host's whole-character length.
#include "abi/host_chars.h"
#include "abi/nls.h"
#include "strfn/calls/args.h"
#include "strfn/calls/in_place_text.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/bytes.h"
#include "strfn/kernels/blank_runs.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/work_buffer.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {
namespace {

uint32_t emptyResult(ResultBuffer* result) {
    result->length = 0;
    return STATUS_OK;
}

// A cut result is padded with blanks to its room, except at a varying-length call site, whose
// results are never blank-padded: there it ends after its last whole character.
CutEnd cutEndFor(const ArgBlock* args) {
    return args->siteKind == SITE_VARYING ? CutEnd::Shorten : CutEnd::BlankRest;
}

// ---- mb_right_align ---------------------------------------------------------------------------

bool isAsciiWhiteSpace(uint8_t b) { return b == BLANK || (b >= 0x09 && b <= 0x0D); }

// UTF-8 text without a byte of 128 or above: the trailing white space (0x20, 0x09..0x0D) goes to
// the front as blanks, as much of the rest after it as the result's `length` bytes take.
void rightAlignAscii(const Text& source, int64_t length, ResultBuffer* result) {
    int64_t text = source.length;
    while (text > 0 && isAsciiWhiteSpace(source.data[text - 1])) --text;
    const int64_t trailing = source.length - text;
    const int64_t blanks = trailing < length ? trailing : length;
    const int64_t copied = text < length - blanks ? text : length - blanks;
    fillBlanks(result->data, blanks);
    if (copied > 0) std::memcpy(result->data + blanks, source.data, static_cast<size_t>(copied));
    result->length = blanks + copied;
}

// Text read in place (strfn/calls/in_place_text.h): what the host would decode and encode again
// is the text itself, so the same alignment is done on the bytes. The trailing blanks (in UTF-8
// every White_Space character, elsewhere 0x20) go to the front; the text keeps its first whole
// characters when it must shrink.
void rightAlignInPlace(const Text& source, InPlace k, int64_t length, ResultBuffer* result) {
    int64_t text = source.length;
    if (k == InPlace::Utf8) {
        for (int blank = mb::utf8BlankLengthBefore(source.data, text); blank > 0;
             blank = mb::utf8BlankLengthBefore(source.data, text)) {
            text -= blank;
        }
    } else {
        text = trimmedLength(source.data, source.length);
    }
    const int64_t textRoom = length - (source.length - text) > 0 ? length - (source.length - text) : 0;
    const int64_t kept = text <= textRoom ? text : wholeCharacterPrefix(k, source.data, textRoom);
    fillBlanks(result->data, length - kept);
    copyBytes(result->data + length - kept, source.data, kept);
    result->length = length;
}

// Character bytes re-encoded from codes: room for twice the value, inside the frame up to the
// size that goes with INLINE_CODES characters.
using EncodedBuffer = mb::WorkBuffer<uint8_t, 2 * mb::INLINE_CODES>;

// Any other text: the host decodes it without its trailing blanks (whichever the encoding has),
// the codes are encoded again, and the blanks go in front. When the result's `length` is smaller
// than the value, the text keeps its first whole characters and the blanks take up what is left.
uint32_t rightAlignDecoded(const Text& source, int64_t length, ResultBuffer* result) {
    mb::CodeBuffer codes;
    EncodedBuffer bytes;
    if (!codes.reserve(source.length) || !bytes.reserve(2 * source.length)) return STATUS_NO_MEMORY;
    int64_t count = host::decodeRange(source.data, 0, source.length, codes.data(), codes.capacity(),
                                      host::HX_DECODE_NO_TRAILING);
    if (count < 0) count = 0;
    const int64_t encoded = host::encode(codes.data(), count, bytes.data(), bytes.capacity());
    // Text that encodes longer than it stood (a shift-out run the value left open gets its
    // shift-in) leaves no blanks, never a negative number of them.
    int64_t blanks = source.length - encoded;
    if (blanks < 0) blanks = 0;
    const int64_t textRoom = length > blanks ? length - blanks : 0;
    int64_t text = host::encode(codes.data(), count, bytes.data(), textRoom);
    if (text < 0) text = 0;
    if (text > textRoom) text = textRoom;
    blanks = length - text;
    fillBlanks(result->data, blanks);
    if (text > 0) std::memcpy(result->data + blanks, bytes.data(), static_cast<size_t>(text));
    result->length = length;
    return STATUS_OK;
}

// ---- mb_left_align ----------------------------------------------------------------------------

// Writes the text after the leading blanks into the result: a fresh shift-out first when the
// blanks opened a run that goes on, then the value's bytes from `from` on, at most `room` bytes.
// Returns the bytes written.
int64_t writeLeftText(const Text& source, const mb::LeadingBlanks& lead, uint8_t* out, int64_t room) {
    int64_t written = 0;
    int64_t from = lead.textStart;
    if (lead.reopenShift && room > 0) {
        out[written++] = mb::SHIFT_OUT;
        ++from;
    }
    int64_t n = source.length - from;
    if (n > room - written) n = room - written;
    if (n > 0) std::memcpy(out + written, source.data + from, static_cast<size_t>(n));
    return written + n;
}

}  // namespace

uint32_t mb_trim_trailing(ArgBlock* args, ResultBuffer* result) {
    const Text source = textArg(args, 0);
    if (source.empty()) return emptyResult(result);
    if (!sessionIsMultiByte()) return trim_trailing(args, result);
    const mb::TrailingBlanks trimmed = mb::trimTrailingBlanks(mb::sessionEncoding(), source.data, source.length);
    // An all-blank value gives one blank, written only where the result has room for it.
    if (trimmed.textLength == 0) return oneBlankResult(result);
    const uint32_t status = reserveResult(result, trimmed.textLength);
    if (status != STATUS_OK) return status;
    if (trimmed.textLength <= resultRoom(result)) {
        copyIntoResult(result, source.data, trimmed.textLength);
        if (trimmed.closeMoved) result->data[trimmed.textLength - 1] = mb::SHIFT_IN;
        return STATUS_OK;
    }
    // The moved shift-in lies past the room; the cut closes the run it leaves open.
    copyCutAtWholeCharacter(result, source.data, trimmed.textLength, cutEndFor(args));
    return STATUS_OK;
}

// Only the single blank 0x20 is stripped here, in every encoding: the trimming and alignment
// functions also drop UTF-8 white space and double-byte blanks, but this one keeps them.
uint32_t mb_strip(ArgBlock* args, ResultBuffer* result) {
    const Text source = textArg(args, 0);
    if (source.empty()) return emptyResult(result);
    const int64_t end = trimmedLength(source.data, source.length);
    const int64_t start = leadingBlanks(source.data, end);
    const uint32_t status = reserveResult(result, end - start);
    if (status != STATUS_OK) return status;
    copyCutAtWholeCharacter(result, source.data + start, end - start, CutEnd::Shorten);
    return STATUS_OK;
}

uint32_t mb_left_align(ArgBlock* args, ResultBuffer* result) {
    const Text source = textArg(args, 0);
    if (source.empty()) return emptyResult(result);
    const bool varying = args->siteKind == SITE_VARYING;
    if (!sessionIsMultiByte() && !varying) return left_align(args, result);
    const mb::LeadingBlanks lead = mb::skipLeadingBlanks(mb::sessionEncoding(), source.data, source.length);
    int64_t length = 0;
    const uint32_t status = reserveUpTo(result, source.length, &length);
    if (status != STATUS_OK) return status;
    const int64_t text = source.length - lead.textStart;
    if (text > length) {
        if (!lead.reopenShift) {
            copyCutAtWholeCharacter(result, source.data + lead.textStart, text, cutEndFor(args));
            return STATUS_OK;
        }
        // The text begins with a shift-out the value does not hold: cut what was written.
        writeLeftText(source, lead, result->data, length);
        cutResultAtWholeCharacter(result, cutEndFor(args));
        return STATUS_OK;
    }
    const int64_t written = writeLeftText(source, lead, result->data, length);
    if (varying) {
        result->length = written;
        return STATUS_OK;
    }
    // The skipped blanks reappear as blanks at the end.
    fillBlanks(result->data + written, length - written);
    result->length = length;
    return STATUS_OK;
}

uint32_t mb_right_align(ArgBlock* args, ResultBuffer* result) {
    const Text source = textArg(args, 0);
    if (source.empty()) return emptyResult(result);
    int64_t length = 0;
    const uint32_t status = reserveUpTo(result, source.length, &length);
    if (status != STATUS_OK) return status;
    if (sessionIsUtf8() && !hasNonAscii(source.data, source.length)) {
        rightAlignAscii(source, length, result);
        return STATUS_OK;
    }
    const InPlace inPlace = inPlaceReading(mb::sessionEncoding(), source);
    if (inPlace != InPlace::No) {
        rightAlignInPlace(source, inPlace, length, result);
        return STATUS_OK;
    }
    return rightAlignDecoded(source, length, result);
}

}  // namespace fn
}  // namespace qpr
