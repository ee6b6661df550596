// Text a character function may read in place rather than through the host's decode and encode
// round trip. Two kinds of text give the host's answer from their bytes alone:
//
// - in a single-byte session every byte is a character, and decoding and encoding it again gives
//   the byte back;
// - in a UTF-8 session, well-formed text: the host's decoder takes each well-formed sequence as
//   one character (which is the sequence rule's character) and its encoder writes the same bytes.
//
// Anything else (broken UTF-8, double-byte and shift-code text, whose characters depend on the
// host's conversion tables) keeps the host path. Reading in place is a fast path: with
// fastPathsEnabled() false every text takes the host path.
#pragma once

#include <cstdint>

#include "strfn/calls/args.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/utf8_strict.h"

namespace qpr {

enum class InPlace : uint8_t { No, Bytes, Utf8 };

// How the texts can be read in place in this session (all of them the same way), or No.
inline InPlace inPlaceReading(const mb::SessionEncoding& enc, const Text& a, const Text& b = Text{}) {
    if (!fastPathsEnabled()) return InPlace::No;
    if (enc.kind == mb::EncodingKind::SingleByte) return InPlace::Bytes;
    if (enc.kind != mb::EncodingKind::Utf8) return InPlace::No;
    return mb::utf8IsWellFormed(a.data, a.length) && mb::utf8IsWellFormed(b.data, b.length) ? InPlace::Utf8
                                                                                           : InPlace::No;
}

// The characters of data[0, n).
inline int64_t characterCount(InPlace k, const uint8_t* data, int64_t n) {
    return k == InPlace::Utf8 ? mb::utf8CharCount(data, n) : n;
}

// Walks at most `count` characters of data[from, n); *end is where the walk stopped (never past
// n). Returns the characters walked.
inline int64_t advanceCharacters(InPlace k, const uint8_t* data, int64_t n, int64_t from, int64_t count,
                                 int64_t* end) {
    if (k == InPlace::Utf8) return mb::utf8AdvanceWellFormed(data, n, from, count, end);
    if (count < 0) count = 0;
    const int64_t walked = count < n - from ? count : (n - from > 0 ? n - from : 0);
    *end = from + walked;
    return walked;
}

// The longest prefix of data[0, n) that holds whole characters only (the text it is cut from
// goes on past n).
inline int64_t wholeCharacterPrefix(InPlace k, const uint8_t* data, int64_t n) {
    return k == InPlace::Utf8 ? mb::utf8WholePrefix(data, n) : n;
}

}  // namespace qpr
