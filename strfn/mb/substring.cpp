// KSUBSTR (slot 21 of the multi-byte vector): a part of a string by character position and
// character count; KSUBSTRB (slot 22): by byte position and byte count through the host's
// character copy, which never cuts a character. The single-byte form that fills both slots of
// the single-byte vector, where characters are bytes, is strfn/substring.cpp's.
//
// A length below 1 fails with message 935/110; a length that runs past the end is cut to the rest
// of the string with message 935/111, and the call goes on (strfn/calls/substring_part.h).
#include <cmath>
#include <cstdint>

#include "abi/callframe.h"
#include "abi/host.h"
#include "abi/host_chars.h"
#include "abi/nls.h"
#include "strfn/calls/args.h"
#include "strfn/calls/in_place_text.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/bytes.h"
#include "strfn/calls/cursors.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/utf8_strict.h"
#include "strfn/kernels/work_buffer.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"
#include "strfn/calls/substring_part.h"

namespace qpr {
namespace fn {
namespace {

constexpr const char KSUBSTR_NAME[] = "KSUBSTR";
constexpr const char KSUBSTRB_NAME[] = "KSUBSTRB";

// From this many bytes on, KSUBSTR checks whether UTF-8 text is well-formed, to walk it faster.
constexpr int64_t WELL_FORMED_WALK_FROM = 256;

// KSUBSTR decodes up to this many characters inside its own frame.
constexpr size_t KSUBSTR_INLINE_CODES = 1024;
using KsubstrCodes = mb::WorkBuffer<uint32_t, KSUBSTR_INLINE_CODES>;

// KSUBSTR in a multi-byte session other than UTF-8: decode, pick the codes, encode them back.
uint32_t decodedSubstring(ArgBlock* args, ResultBuffer* out, const KsubstrArgs& a) {
    const Text& source = a.source;
    KsubstrCodes codes;
    int64_t n = 0;
    const uint32_t decoded = mb::decodeInto(source.data, source.length, &codes, &n);
    if (decoded != STATUS_OK) return decoded;
    const CheckedPart checked = ksubstrPart(n, a);
    uint32_t status = STATUS_OK;
    if (!settleCheckedPart(args, checked, KSUBSTR_NAME, &status)) return status;
    status = reserveResult(out, source.length);
    if (status != STATUS_OK) return status;
    int64_t room = resultRoom(out);
    if (room > source.length) room = source.length;
    int64_t written = host::encode(codes.data() + checked.part.start, checked.part.count, out->data, room);
    out->length = written < 0 ? 0 : (written > room ? room : written);
    return STATUS_OK;
}

// KSUBSTR's part of UTF-8 text with multi-byte characters, in bytes: characters are walked by the
// sequence rule, never past the end of the value, and the length is used as it is, unrounded.
// The position is checked before the length. Well-formed text may be walked by the walk made for
// it (the same answer, faster on long values).
CheckedPart utf8Part(const KsubstrArgs& a, mb::Utf8AdvanceFn advance) {
    const Text& source = a.source;
    const int64_t p = a.position;
    if (p < 1) return refusedPart(SUBSTRING_POSITION);
    int64_t start = 0;
    if (advance(source.data, source.length, 0, p - 1, &start) < p - 1 || start >= source.length) {
        return refusedPart(SUBSTRING_POSITION);
    }
    CheckedPart checked{SubstringPart{start, source.length - start}};
    if (!a.hasLength) return checked;
    if (!a.lengthUsable) return refusedPart(SUBSTRING_LENGTH);
    if (!(a.length > 0.0)) return refusedPart(SUBSTRING_LENGTH, LengthNote::BelowOne);
    // The walk stops where the count of characters, starting from p - 1, equals (p - 1) + length.
    // A sum that is not whole, that no step can reach, or that asks for more characters than the
    // value has bytes runs the walk past the end.
    const double before = static_cast<double>(p - 1);
    const double target = before + a.length;
    const double wanted = target - before;
    const bool reachable =
        target == std::trunc(target) && wanted >= 1 && wanted <= static_cast<double>(source.length);
    int64_t walkedTo = source.length;
    if (reachable && advance(source.data, source.length, start, static_cast<int64_t>(wanted), &walkedTo) ==
                         static_cast<int64_t>(wanted)) {
        checked.part.count = walkedTo - start;
    } else {
        checked.note = LengthNote::PastEnd;
    }
    return checked;
}

uint32_t utf8Substring(ArgBlock* args, ResultBuffer* out, const KsubstrArgs& a) {
    // The check costs more than it saves on short values.
    const bool wellFormed = fastPathsEnabled() && a.source.length >= WELL_FORMED_WALK_FROM &&
                            mb::utf8IsWellFormed(a.source.data, a.source.length);
    const CheckedPart checked = utf8Part(a, wellFormed ? mb::utf8AdvanceWellFormed.chosen : mb::utf8Advance.chosen);
    uint32_t status = STATUS_OK;
    if (!settleCheckedPart(args, checked, KSUBSTR_NAME, &status)) return status;
    const uint8_t* part = a.source.data + checked.part.start;
    const int64_t partLength = checked.part.count;
    status = reserveResult(out, partLength);
    if (status != STATUS_OK) return status;
    const int64_t room = resultRoom(out);
    if (partLength <= room) {
        copyIntoResult(out, part, partLength);
    } else {
        out->length = mb::copyUtf8Padded(part, partLength, out->data, room);
    }
    return STATUS_OK;
}

// KSUBSTRB's byte part: an unusable length is refused first (as the call's last argument), then a
// position outside the declared length. A length past the rest or below 1 marks the last
// argument even when the call goes on with the rest of the string.
CheckedPart byteCountPart(const KsubstrArgs& a, int lastArgument) {
    const int64_t n = a.source.length;
    const int64_t p = a.position;
    if (a.hasLength && !a.lengthUsable) return refusedPart(lastArgument);
    const int64_t declared = a.value->declaredLength == -1 ? n : a.value->declaredLength;
    if (p < 1 || p > declared) return refusedPart(SUBSTRING_POSITION);
    const int64_t rest = n - p + 1;
    const int64_t count = truncateToInt32(a.hasLength ? a.length : static_cast<double>(rest));
    if (count > rest) return CheckedPart{SubstringPart{p - 1, rest}, LengthNote::PastEnd, lastArgument};
    if (count <= 0) return refusedPart(lastArgument, LengthNote::BelowOne);
    return CheckedPart{SubstringPart{p - 1, count}};
}

// KSUBSTRB's bytes of text read in place, as the host's copy finds them: from the first character
// that starts at or after byte `first`, the whole characters that end within `count` bytes of it.
SubstringPart wholeCharactersWithin(InPlace k, const Text& source, int64_t first, int64_t count) {
    int64_t start = first;
    int64_t end = first + count < source.length ? first + count : source.length;
    if (k == InPlace::Utf8) {
        // In well-formed text a character starts at every byte that is no continuation byte.
        while (start < source.length && mb::isUtf8Continuation(source.data[start])) ++start;
        while (end > start && end < source.length && mb::isUtf8Continuation(source.data[end])) --end;
    }
    return SubstringPart{start, end > start ? end - start : 0};
}

}  // namespace

uint32_t KSUBSTR(ArgBlock* args, ResultBuffer* out) {
    KsubstrArgs a;
    uint32_t status = STATUS_OK;
    if (!readKsubstrArgs(args, out, &a, &status)) return status;
    if (!sessionIsUtf8()) {
        // In a single-byte session characters are bytes (strfn/calls/in_place_text.h).
        if (inPlaceReading(mb::sessionEncoding(), a.source) == InPlace::Bytes) return ksubstrBytes(args, out, a);
        return decodedSubstring(args, out, a);
    }
    if (!hasNonAscii(a.source.data, a.source.length)) return ksubstrBytes(args, out, a);
    return utf8Substring(args, out, a);
}

uint32_t KSUBSTRB(ArgBlock* args, ResultBuffer* out) {
    KsubstrArgs a;
    uint32_t status = STATUS_OK;
    if (!readKsubstrArgs(args, out, &a, &status)) return status;
    const CheckedPart checked = byteCountPart(a, args->argc - 1);
    if (!settleCheckedPart(args, checked, KSUBSTRB_NAME, &status)) return status;
    const int64_t p = a.position;
    const int64_t count = checked.part.count;
    out->length = 0;
    if (p > a.source.length || count < 1) return STATUS_OK;
    const InPlace inPlace = inPlaceReading(mb::sessionEncoding(), a.source);
    if (inPlace != InPlace::No) {
        if (reserveResult(out, count) != STATUS_OK) return STATUS_NO_MEMORY;
        const SubstringPart part = wholeCharactersWithin(inPlace, a.source, p - 1, count);
        const int64_t limit = resultRoom(out) < count ? resultRoom(out) : count;
        const uint8_t* from = a.source.data + part.start;
        copyIntoResult(out, from, part.count <= limit ? part.count : wholeCharacterPrefix(inPlace, from, limit));
        return STATUS_OK;
    }

    host::CharCursor from;
    mb::openCursor(&from, a.value, static_cast<uint32_t>(p - 1));
    // Position and count are bytes: the host starts the copy at the first whole character from
    // byte p - 1 and takes those that end within the count.
    from.options = host::CURSOR_BYTE_COUNTS;
    host::cursorSet(&from, p - 1);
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

}  // namespace fn
}  // namespace qpr
