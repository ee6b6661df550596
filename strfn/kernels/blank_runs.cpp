// Leading and trailing blanks in every kind of encoding.
#include "strfn/kernels/blank_runs.h"

#include "strfn/kernels/bytes.h"
#include "strfn/kernels/utf8.h"

namespace qpr {
namespace mb {
namespace {

bool isShiftBlankPair(const uint8_t* data, int64_t pos) {
    return data[pos] == SHIFT_BLANK_BYTE && data[pos + 1] == SHIFT_BLANK_BYTE;
}

// A shift-out run starting at data[pos] (which is 0x0E): how far its leading double-byte blanks
// reach. Afterwards *next is the offset just past the run when it held only blanks (its shift-in
// included; the end of the value for a run left open), and −1 when other characters follow the
// blanks at *firstOther.
void leadingShiftBlanks(const uint8_t* data, int64_t length, int64_t pos, int64_t* next, int64_t* firstOther) {
    int64_t i = pos + 1;
    while (i + 1 < length && isShiftBlankPair(data, i)) i += 2;
    if (i >= length) {
        *next = length;
    } else if (data[i] == SHIFT_IN) {
        *next = i + 1;
    } else {
        *next = -1;
        *firstOther = i;
    }
}

// The blank that ends at data[end − 1] in a double-byte or UTF-8 value: its length, or 0.
int64_t trailingBlankLength(const SessionEncoding& enc, const uint8_t* data, int64_t end) {
    if (data[end - 1] == BLANK) return 1;
    if (enc.utf8()) return utf8BlankLengthBefore(data, end);
    if (enc.doubleByte() && end >= 2 && enc.doubleByteBlankAt(data, end, end - 2) &&
        doubleByteBoundaryAt(enc, data, end - 2)) {
        return 2;
    }
    return 0;
}

// A shift-code value whose text ends with the shift-in at data[end − 1]: drops what of the run
// before it is blank. Returns false when nothing can be dropped there.
bool dropTrailingShiftBlanks(const uint8_t* data, TrailingBlanks* t) {
    const int64_t close = t->textLength - 1;
    int64_t open = close - 1;
    while (open >= 0 && data[open] != SHIFT_OUT && data[open] != SHIFT_IN) --open;
    // A shift-in that closes nothing, or a run with an odd byte in it, is left as it is.
    if (open < 0 || data[open] != SHIFT_OUT || (close - open - 1) % 2 != 0) return false;
    int64_t blanksFrom = close;
    while (blanksFrom - 2 > open && isShiftBlankPair(data, blanksFrom - 2)) blanksFrom -= 2;
    if (blanksFrom == open + 1) {
        t->textLength = open;  // the run (or the empty pair) held only blanks
        return true;
    }
    if (blanksFrom == close) return false;
    // The run keeps its other characters and closes right after them.
    t->textLength = blanksFrom + 1;
    t->closeMoved = true;
    return true;
}

}  // namespace

LeadingBlanks skipLeadingBlanks(const SessionEncoding& enc, const uint8_t* data, int64_t length) {
    LeadingBlanks lead;
    if (data == nullptr || length <= 0) return lead;
    int64_t pos = 0;
    while (pos < length) {
        int64_t step = 0;
        if (data[pos] == BLANK) {
            step = 1;
        } else if (enc.utf8()) {
            step = utf8BlankLengthAt(data, length, pos);
        } else if (enc.doubleByteBlankAt(data, length, pos)) {
            step = 2;
        } else if (enc.kind == EncodingKind::ShiftCode && data[pos] == SHIFT_OUT) {
            int64_t next = 0;
            int64_t firstOther = 0;
            leadingShiftBlanks(data, length, pos, &next, &firstOther);
            if (next < 0) {
                // Blanks open a run that goes on with other characters: they go, the run stays.
                if (firstOther > pos + 1) {
                    lead.textStart = firstOther - 1;
                    lead.reopenShift = true;
                    return lead;
                }
            } else {
                step = next - pos;
            }
        }
        if (step == 0) break;
        pos += step;
    }
    lead.textStart = pos;
    return lead;
}

TrailingBlanks trimTrailingBlanks(const SessionEncoding& enc, const uint8_t* data, int64_t length) {
    TrailingBlanks t;
    t.textLength = trimmedLength(data, length);
    while (t.textLength > 0) {
        if (enc.kind == EncodingKind::ShiftCode && data[t.textLength - 1] == SHIFT_IN) {
            if (!dropTrailingShiftBlanks(data, &t)) break;
            if (t.closeMoved) break;  // the byte before the moved shift-in is no blank
            continue;
        }
        const int64_t blank = trailingBlankLength(enc, data, t.textLength);
        if (blank == 0) break;
        t.textLength -= blank;
    }
    return t;
}

}  // namespace mb
}  // namespace qpr
