// Lengths in characters in a multi-byte session: mb_length (slot 14), the characters of a value
// without its trailing blanks (all of it at a varying-length site), and count_wide_chars (slot
// 8), the number of its characters that take more than one byte.
#include "abi/host_chars.h"
#include "strfn/calls/args.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/kernels/bytes.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/utf8_strict.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {
namespace {

constexpr int64_t WIDE_COUNT_BY_WORDS_FROM = 64;

uint32_t answer(double* out, int64_t value) {
    *out = static_cast<double>(value);
    return STATUS_OK;
}

// The bytes at the start of a value that are one character each: those below 128, and in
// shift-code only up to the first shift byte (the double-byte blank 0x40 0x40 inside a shift is
// below 128 too, and a shift byte is no character at all).
int64_t singleByteCharacterPrefix(const mb::SessionEncoding& enc, const uint8_t* data, int64_t length) {
    int64_t k = asciiPrefixLength(data, length);
    if (enc.kind != mb::EncodingKind::ShiftCode) return k;
    for (int64_t i = 0; i < k; ++i) {
        if (data[i] == mb::SHIFT_OUT || data[i] == mb::SHIFT_IN) return i;
    }
    return k;
}

// A UTF-8 wide character is a first byte C0..FF followed, inside the value, by every continuation
// byte its length claims. Anything else is one byte that starts no wide character: an ASCII
// byte, a stray continuation byte, or a first byte whose sequence is broken or cut off (counting
// goes on at the byte after it). So each wide character is one of the characters
// utf8CharCount counts, and valid UTF-8 is stepped exactly by the sequence rule.
int64_t utf8WideCharacters(const uint8_t* data, int64_t length) {
    int64_t wide = 0;
    int64_t i = 0;
    while (i < length) {
        if (data[i] < 0xC0) {
            ++i;
            continue;
        }
        const int64_t n = mb::utf8SeqLength(data[i]);
        if (n <= length - i && mb::utf8SequenceIsWhole(data + i, n)) {
            ++wide;
            i += n;
        } else {
            ++i;
        }
    }
    return wide;
}

// Other multi-byte encodings: the host's runs, single-byte and double-byte in turn, starting with
// single-byte; half the bytes of each double-byte run are characters (in shift-code a run's
// shift-out byte is rounded away).
int64_t doubleByteCharacters(const uint8_t* data, int64_t length) {
    host::CharInfo info{};
    host::charInfo(host::HX_CHAR_INFO_SESSION, &info);
    int64_t wide = 0;
    int64_t pos = 0;
    int32_t kind = host::HX_RUN_SINGLE;
    int emptyRuns = 0;
    while (pos < length) {
        const int64_t run = host::runLength(&info, data + pos, length - pos, kind);
        int64_t bytes = run < 0 ? -run : run;
        if (bytes > length - pos) bytes = length - pos;
        if (kind == host::HX_RUN_DOUBLE) wide += bytes / 2;
        if (run < 0) break;
        // Two empty runs in a row would never move on.
        emptyRuns = bytes == 0 ? emptyRuns + 1 : 0;
        if (emptyRuns == 2) break;
        pos += bytes;
        kind = kind == host::HX_RUN_SINGLE ? host::HX_RUN_DOUBLE : host::HX_RUN_SINGLE;
    }
    return wide;
}

}  // namespace

uint32_t mb_length(ArgBlock* args, double* out) {
    const Text source = textArg(args, 0);
    if (source.empty()) return answer(out, 0);
    const mb::SessionEncoding enc = mb::sessionEncoding();
    if (args->siteKind == SITE_VARYING) {
        if (!enc.multiByte()) return answer(out, source.length);
        // The host counts UTF-8 characters by the sequence rule, as the module does.
        if (enc.utf8() && fastPathsEnabled()) return answer(out, mb::utf8CharCount(source.data, source.length));
        return answer(out, host::charCount(source.data, source.length));
    }
    const int64_t text = trimmedLength(source.data, source.length);
    if (!enc.multiByte()) return answer(out, text);
    if (enc.utf8()) return answer(out, mb::utf8CharCount(source.data, text));
    const int64_t single = singleByteCharacterPrefix(enc, source.data, text);
    if (single == text) return answer(out, text);
    return answer(out, single + host::charCount(source.data + single, text - single));
}

uint32_t count_wide_chars(ArgBlock* args, double* out) {
    const Text source = textArg(args, 0);
    if (source.empty()) return answer(out, 0);
    const int64_t text = trimmedLength(source.data, source.length);
    const mb::SessionEncoding enc = mb::sessionEncoding();
    // A session that is not multi-byte has no wide characters.
    if (!enc.multiByte() || text == 0) return answer(out, 0);
    if (enc.utf8()) {
        if (!hasNonAscii(source.data, text)) return answer(out, 0);
        // In well-formed text every first byte of 0xC0 or above starts a whole sequence (the check
        // pays from a few words on).
        if (fastPathsEnabled() && text >= WIDE_COUNT_BY_WORDS_FROM && mb::utf8IsWellFormed(source.data, text)) {
            return answer(out, mb::utf8LeadBytes(source.data, text));
        }
        return answer(out, utf8WideCharacters(source.data, text));
    }
    return answer(out, doubleByteCharacters(source.data, text));
}

}  // namespace fn
}  // namespace qpr
