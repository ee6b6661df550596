// Replacing characters of a string: mb_splice (slot 28) puts a replacement in place of `length`
// characters from a position (none: the characters are deleted); mb_overlay (slot 30) writes the
// replacement over exactly `length` characters, cut or padded with blanks, so what follows stays
// where it was; cursor_splice (slot 29) does the splice through the host's cursors.
//
// Arguments: (string, position, length, replacement); (string, position, length); or (string,
// position, replacement), where the length is the rest of the string.
//
// String and replacement that can be read in place (strfn/calls/in_place_text.h) are spliced as
// bytes: the host would decode them and encode the characters back into the same bytes.
// cursor_splice does so when the whole result fits.
#include <cstdint>

#include "abi/callframe.h"
#include "abi/host_chars.h"
#include "strfn/calls/args.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/calls/in_place_text.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/bytes.h"
#include "strfn/calls/cursors.h"
#include "strfn/kernels/work_buffer.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {
namespace {

constexpr int STRING = 0;
constexpr int POSITION = 1;
constexpr int THIRD = 2;
constexpr int REPLACEMENT = 3;
constexpr uint32_t BLANK_CODE = 0x20;

struct Splice {
    Text string;
    int64_t position = 0;  // 1-based
    int64_t length = 0;    // characters replaced
    const CharValue* replacement = nullptr;  // null: none (mb_splice) or blanks
    bool lengthGiven = false;  // the third argument was the length
};

bool isNumericArg(const ArgBlock* args, int i) {
    return i < args->argc && !isCharacterArg(args->arg(i)) && (args->arg(i).flags & ARG_NUMERIC) != 0;
}

// Reads the arguments every form shares. `restFromPosition`: a replacement given as the third
// argument replaces the rest of the string from the position (cursor_splice) rather than
// `string length` characters (mb_splice, mb_overlay). False when the call is answered in *status.
bool readSplice(ArgBlock* args, bool restFromPosition, Splice* s, uint32_t* status) {
    *status = STATUS_OK;
    s->string = textArg(args, STRING);
    if (s->string.empty()) return false;
    if (args->argc < 3) {
        *status = rejectArgumentAt(args, THIRD);
        return false;
    }
    double position = 0;
    double length = 0;
    const bool numericThird = args->argc > REPLACEMENT || isNumericArg(args, THIRD);
    if (numericThird && !numberArg(args, THIRD, &length)) {
        *status = rejectArgumentAt(args, THIRD);
        return false;
    }
    if (!numberArg(args, POSITION, &position)) {
        *status = rejectArgumentAt(args, POSITION);
        return false;
    }
    s->position = truncateToInt32(position);
    s->lengthGiven = numericThird;
    if (numericThird) {
        s->length = truncateToInt32(length);
        s->replacement = args->argc > REPLACEMENT ? charArg(args, REPLACEMENT) : nullptr;
    } else {
        s->replacement = charArg(args, THIRD);
        s->length = restFromPosition ? s->string.length - s->position + 1 : s->string.length;
    }
    if (s->position < 1 || s->position > s->string.length) {
        *status = rejectArgumentAt(args, POSITION);
        return false;
    }
    return true;
}

// Writes pieces one after another into the result, each as far as the room takes it, and ends
// the result after the last whole character that fits, as the host's encoder does.
class InPlaceAssembly {
public:
    InPlaceAssembly(ResultBuffer* out, InPlace k) : out_(out), kind_(k), room_(resultRoom(out)) {}
    void append(const uint8_t* data, int64_t n) {
        if (full_ || n <= 0) return;
        if (placed_ + n > room_) {
            const int64_t whole = wholeCharacterPrefix(kind_, data, room_ - placed_);
            copyBytes(out_->data + placed_, data, whole);
            placed_ += whole;
            full_ = true;
            return;
        }
        copyBytes(out_->data + placed_, data, n);
        placed_ += n;
    }
    void appendBlanks(int64_t n) {
        if (full_ || n <= 0) return;
        if (placed_ + n > room_) {
            n = room_ - placed_;
            full_ = true;
        }
        fillBlanks(out_->data + placed_, n);
        placed_ += n;
    }
    void finish() { out_->length = placed_; }

private:
    ResultBuffer* out_;
    InPlace kind_;
    int64_t room_;
    int64_t placed_ = 0;
    bool full_ = false;
};

// The splice of text read in place, in bytes.
uint32_t spliceInPlace(ArgBlock* args, ResultBuffer* out, InPlace k, const Splice& s, const Text& replacement,
                       bool overlay) {
    const Text& string = s.string;
    int64_t at = 0;
    if (advanceCharacters(k, string.data, string.length, 0, s.position - 1, &at) < s.position - 1 ||
        at >= string.length) {
        return rejectArgumentAt(args, POSITION);
    }
    int64_t resume = at;
    advanceCharacters(k, string.data, string.length, at, s.length, &resume);
    // The overlay takes at most `length` characters of the replacement and pads with blanks.
    int64_t inserted = replacement.length;
    int64_t padding = 0;
    if (overlay) {
        const int64_t taken = advanceCharacters(k, replacement.data, replacement.length, 0, s.length, &inserted);
        padding = s.length - taken;
    }
    const int64_t longer = replacement.length > s.length ? replacement.length : s.length;
    const uint32_t status = reserveResult(out, string.length + longer);
    if (status != STATUS_OK) return status;
    InPlaceAssembly result(out, k);
    result.append(string.data, at);
    result.append(replacement.data, inserted);
    result.appendBlanks(padding);
    result.append(string.data + resume, string.length - resume);
    result.finish();
    return STATUS_OK;
}

// The codes of the string with `length` characters from the position replaced; `overlay` fits
// the replacement to exactly `length` characters (cut, or padded with blanks).
uint32_t spliceCodes(ArgBlock* args, ResultBuffer* out, const Splice& s, bool overlay) {
    const InPlace inPlace = inPlaceReading(mb::sessionEncoding(), s.string, textOf(s.replacement));
    if (inPlace != InPlace::No) return spliceInPlace(args, out, inPlace, s, textOf(s.replacement), overlay);
    mb::CodeBuffer string;
    int64_t n = 0;
    uint32_t status = mb::decodeValue(s.string.data, s.string.length, &string, &n);
    if (status != STATUS_OK) return status;
    if (s.position > n) return rejectArgumentAt(args, POSITION);
    const Text replacementText = textOf(s.replacement);
    mb::CodeBuffer replacement;
    int64_t m = 0;
    status = mb::decodeValue(replacementText.data, replacementText.length, &replacement, &m);
    if (status != STATUS_OK) return status;

    // Room for every code the output can hold: the overlay's blank padding can make it longer
    // than string and replacement together.
    const int64_t inserted = overlay ? s.length : m;
    const int64_t most = n + (inserted > m ? inserted : m);
    mb::CodeBuffer output;
    if (!output.reserve(most > static_cast<int64_t>(mb::INLINE_CODES) ? most : mb::INLINE_CODES)) {
        return STATUS_NO_MEMORY;
    }
    uint32_t* o = output.data();
    const int64_t capacity = output.capacity();
    int64_t k = 0;
    for (int64_t i = 0; i < s.position - 1 && k < capacity; ++i) o[k++] = string.data()[i];
    const int64_t taken = overlay && m > s.length ? s.length : m;
    for (int64_t i = 0; i < taken && k < capacity; ++i) o[k++] = replacement.data()[i];
    for (int64_t i = taken; overlay && i < s.length && k < capacity; ++i) o[k++] = BLANK_CODE;
    for (int64_t i = s.position - 1 + s.length; i < n && k < capacity; ++i) o[k++] = string.data()[i];

    const int64_t longer = replacementText.length > s.length ? replacementText.length : s.length;
    status = reserveResult(out, s.string.length + longer);
    if (status != STATUS_OK) return status;
    const int64_t room = resultRoom(out);
    const int64_t written = k > 0 ? host::encode(o, k, out->data, room) : 0;
    out->length = written < 0 ? 0 : (written > room ? room : written);
    return STATUS_OK;
}

uint32_t codeSplice(ArgBlock* args, ResultBuffer* out, bool overlay) {
    out->length = 0;
    Splice s;
    uint32_t status = STATUS_OK;
    if (!readSplice(args, false, &s, &status)) return status;
    if (s.length < 1 || s.length > s.string.length) return rejectArgumentAt(args, THIRD);
    return spliceCodes(args, out, s, overlay);
}

// cursor_splice's answer for text read in place when the whole result fits (string and
// replacement together within the room): the characters before the position (all of them when it
// lies past the end), the replacement, and the characters after the `length` replaced ones. The
// host's cursors give the same bytes in the same case.
uint32_t cursorSpliceInPlace(ResultBuffer* out, InPlace k, const Splice& s, const Text& replacement, int64_t length) {
    const Text& string = s.string;
    int64_t at = 0;
    int64_t resume = 0;
    advanceCharacters(k, string.data, string.length, 0, s.position - 1, &at);
    advanceCharacters(k, string.data, string.length, at, length > 0 ? length : 0, &resume);
    uint8_t* o = out->data;
    copyBytes(o, string.data, at);
    int64_t placed = at;
    copyBytes(o + placed, replacement.data, replacement.length);
    placed += replacement.length;
    copyBytes(o + placed, string.data + resume, string.length - resume);
    out->length = placed + string.length - resume;
    return STATUS_OK;
}

}  // namespace

uint32_t mb_splice(ArgBlock* args, ResultBuffer* out) { return codeSplice(args, out, false); }

uint32_t mb_overlay(ArgBlock* args, ResultBuffer* out) { return codeSplice(args, out, true); }

uint32_t cursor_splice(ArgBlock* args, ResultBuffer* out) {
    out->length = 0;
    Splice s;
    uint32_t status = STATUS_OK;
    if (!readSplice(args, true, &s, &status)) return status;
    if (s.length > s.string.length) return rejectArgumentAt(args, THIRD);

    // A numeric length without a replacement replaces that many characters by as many blanks.
    const bool blanks = s.lengthGiven && args->argc <= REPLACEMENT;
    mb::WorkBuffer<uint8_t, mb::INLINE_CODES> blankText;
    const int64_t blankCount = blanks && s.length > 0 ? s.length : 0;
    if (blanks) {
        if (!blankText.reserve(blankCount)) return STATUS_NO_MEMORY;
        fillBlanks(blankText.data(), blankCount);
    }
    const int64_t replacementLength = blanks ? blankCount : textOf(s.replacement).length;

    status = reserveResult(out, s.string.length + replacementLength);
    if (status != STATUS_OK) return status;
    int64_t room = resultRoom(out);
    if (room > UINT32_MAX) room = UINT32_MAX;
    int64_t length = s.length;
    if (length > room - s.position + 1) length = room - s.position + 1 > 0 ? room - s.position + 1 : 0;

    if (fastPathsEnabled() && s.string.length + replacementLength <= room) {
        const Text replacement =
            blanks ? (blankCount > 0 ? Text{blankText.data(), blankCount} : Text{}) : textOf(s.replacement);
        const InPlace inPlace = inPlaceReading(mb::sessionEncoding(), s.string, replacement);
        if (inPlace != InPlace::No) return cursorSpliceInPlace(out, inPlace, s, replacement, length);
    }

    host::CharCursor into;
    mb::openCursorOver(&into, out->data, 0, static_cast<uint32_t>(room), 0);
    host::CharCursor string;
    mb::openCursor(&string, charArg(args, STRING), 0);
    host::cursorAppend(&into, &string);
    host::cursorSet(&into, s.position - 1);
    host::CharCursor replacement;
    if (blanks) {
        const uint32_t n = static_cast<uint32_t>(blankCount);
        mb::openCursorOver(&replacement, blankText.data(), n, n, 0);
    } else {
        mb::openCursor(&replacement, s.replacement, 0);
    }
    if (host::cursorReplace(&into, length, &replacement) != 0) {
        out->length = 0;
        return rejectArgumentAt(args, STRING);
    }
    out->length = into.length < room ? into.length : room;
    return STATUS_OK;
}

}  // namespace fn
}  // namespace qpr
