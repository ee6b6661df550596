// Encoding kinds and character stepping.
#include "strfn/kernels/encoding.h"

#include <cstring>

#include "strfn/kernels/bytes.h"
#include "strfn/kernels/utf8.h"

namespace qpr {
namespace mb {

SessionEncoding encodingOf(const NlsRecord* nls) {
    SessionEncoding enc;
    enc.nls = nls;
    if (nls == nullptr) return enc;
    // The blank pair is copied whatever the kind. doubleByteBlankAt uses it only in the
    // double-byte kinds.
    enc.blankLead = nls->dbcsBlankLead;
    enc.blankTrail = nls->dbcsBlankTrail;
    // The order of the tests decides the kind. A record with the multi-byte flag clear is
    // single-byte whatever its encoding id, and UTF-8 is checked before the shift and table-driven
    // kinds.
    if (!nlsIsMultiByte(nls)) {
        enc.kind = EncodingKind::SingleByte;
    } else if (nlsIsUtf8(nls)) {
        enc.kind = EncodingKind::Utf8;
    } else if (nls->shiftEncoding != 0) {
        enc.kind = EncodingKind::ShiftCode;
    } else if (nls->encodingId == NLS_ENCODING_SINGLE_SHIFT && nls->auxTable != nullptr &&
               nls->auxTable[NLS_AUX_SINGLE_SHIFT_FLAG] != 0) {
        enc.kind = EncodingKind::SingleShift;
        // singleShiftByte keeps its −1 in every other kind, so startsPair never matches it there.
        enc.singleShiftByte = nls->auxTable[NLS_AUX_SINGLE_SHIFT_BYTE];
    } else {
        enc.kind = EncodingKind::TableDouble;
    }
    return enc;
}

SessionEncoding sessionEncoding() { return encodingOf(sessionNls()); }

bool holdsMultiByteText(const SessionEncoding& enc, const uint8_t* data, int64_t length) {
    if (!enc.multiByte()) return false;
    if (hasNonAscii(data, length)) return true;
    // Text inside a shift-out run may hold only low bytes, so a shift byte alone makes the value
    // multi-byte.
    return enc.kind == EncodingKind::ShiftCode && hasShiftByte(data, length);
}

int64_t charLengthAt(const SessionEncoding& enc, const uint8_t* data, int64_t length, int64_t pos) {
    int64_t n = 1;
    if (enc.kind == EncodingKind::Utf8) {
        n = utf8SeqLength(data[pos]);
    } else if (enc.doubleByte()) {
        n = enc.startsPair(data[pos]) ? 2 : 1;
    }
    const int64_t left = length - pos;
    // The length is cut at the end of the data. For example, length 5, pos 4 and a three-byte lead
    // give 1.
    return n < left ? n : left;
}

bool doubleByteBoundaryAt(const SessionEncoding& enc, const uint8_t* data, int64_t pos) {
    int64_t run = 0;
    while (pos - run > 0 && enc.startsPair(data[pos - run - 1])) ++run;
    return run % 2 == 0;
}

int64_t openShiftOutAt(const uint8_t* data, int64_t n) {
    int64_t open = -1;
    for (int64_t i = 0; i < n;) {
        if (data[i] == SHIFT_OUT) {
            open = i++;
        } else if (data[i] == SHIFT_IN) {
            open = -1;
            ++i;
        } else {
            // Inside an open run, bytes go in pairs. A shift byte that falls second in a pair is
            // therefore never read as a shift.
            i += open >= 0 ? 2 : 1;
        }
    }
    return open;
}

namespace {

int64_t utf8WholeLength(const uint8_t* data, int64_t n) {
    // The walk a word at a time up to a boundary a few bytes short of n (a character is at most
    // six bytes long), then one character at a time up to the cut.
    constexpr int64_t TAIL = 8;
    int64_t place = 0;
    if (n > TAIL) utf8StepTo(data, &place, n - TAIL);
    while (place < n) {
        const int64_t len = utf8SeqLength(data[place]);
        // A character that would run past n is not whole. For example, n 5, place 3 and a
        // three-byte lead stop at 3.
        if (len > n - place) break;
        place += len;
    }
    return place;
}

int64_t shiftCodeWholeLength(const uint8_t* data, int64_t n) {
    int64_t whole = 0;
    bool shifted = false;
    for (int64_t i = 0; i < n;) {
        const uint8_t b = data[i];
        if (b == SHIFT_OUT || b == SHIFT_IN) {
            shifted = b == SHIFT_OUT;
            ++i;
            // Only a shift-in moves `whole`. A shift-in just after the last whole character is
            // counted, and a trailing shift-out is not.
            if (!shifted) whole = i;
            continue;
        }
        const int64_t len = shifted ? 2 : 1;
        // Half a pair at the end is left out.
        if (len > n - i) break;
        i += len;
        whole = i;
    }
    return whole;
}

}  // namespace

int64_t wholeLengthByRule(const SessionEncoding& enc, const uint8_t* data, int64_t maxBytes) {
    if (data == nullptr || maxBytes <= 0) return 0;
    switch (enc.kind) {
        case EncodingKind::Utf8: return utf8WholeLength(data, maxBytes);
        case EncodingKind::TableDouble:
        // If maxBytes is not a boundary, its last byte starts a pair that is cut off, so one byte
        // is dropped.
        case EncodingKind::SingleShift: return doubleByteBoundaryAt(enc, data, maxBytes) ? maxBytes : maxBytes - 1;
        case EncodingKind::ShiftCode: return shiftCodeWholeLength(data, maxBytes);
        case EncodingKind::SingleByte: break;
    }
    return maxBytes;
}

bool CharStepper::next(int64_t* start, int64_t* bytes, bool* truncated) {
    if (enc_.kind == EncodingKind::ShiftCode) {
        // Shift bytes change the mode and are stepped over; they are never characters.
        while (pos_ < length_ && (data_[pos_] == SHIFT_OUT || data_[pos_] == SHIFT_IN)) {
            // shifted_ follows each shift byte passed, so it gives the mode of the character that
            // comes next.
            shifted_ = data_[pos_] == SHIFT_OUT;
            ++pos_;
        }
    }
    if (pos_ >= length_) return false;
    int64_t n = 1;
    switch (enc_.kind) {
        case EncodingKind::Utf8: n = utf8SeqLength(data_[pos_]); break;
        case EncodingKind::TableDouble:
        case EncodingKind::SingleShift: n = enc_.startsPair(data_[pos_]) ? 2 : 1; break;
        case EncodingKind::ShiftCode: n = shifted_ ? 2 : 1; break;
        case EncodingKind::SingleByte: break;
    }
    const int64_t left = length_ - pos_;
    *start = pos_;
    *truncated = n > left;
    *bytes = n < left ? n : left;
    pos_ += *bytes;
    return true;
}

int64_t copyCharacters(const SessionEncoding& enc, const uint8_t* data, int64_t length, int64_t from, int64_t to,
                       uint8_t* out, int64_t room) {
    if (data == nullptr || out == nullptr || room <= 0) return 0;
    // The stepper sees only data[0, to). A character that crosses `to` comes back truncated and
    // ends the copy.
    if (to > length) to = length;
    const bool shiftCode = enc.kind == EncodingKind::ShiftCode;
    CharStepper stepper(enc, data, to);
    int64_t written = 0;
    bool outShifted = false;
    int64_t start = 0, bytes = 0;
    bool truncated = false;
    while (stepper.next(&start, &bytes, &truncated)) {
        // Characters before `from` are still stepped through, so that the shift state is right
        // when copying starts.
        if (start < from) continue;
        if (truncated) break;
        const bool wide = shiftCode && stepper.shifted();
        const int64_t shiftByte = wide != outShifted ? 1 : 0;
        const int64_t closing = wide ? 1 : 0;
        // A shift byte is added when the mode changes, and a shift-in is held back for the end.
        // For example, a wide character after narrow ones needs 1 + 2 + 1 = 4 bytes of room.
        if (written + shiftByte + bytes + closing > room) break;
        if (shiftByte != 0) out[written++] = wide ? SHIFT_OUT : SHIFT_IN;
        std::memcpy(out + written, data + start, static_cast<size_t>(bytes));
        written += bytes;
        outShifted = wide;
    }
    // This shift-in always fits, because each wide character reserved a byte for it.
    if (outShifted) out[written++] = SHIFT_IN;
    return written;
}

}  // namespace mb
}  // namespace qpr
