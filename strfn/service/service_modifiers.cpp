// The modifier parser of the Unicode-service paths.
#include "strfn/service/service_modifiers.h"

#include <cstring>

#include "abi/host_unicode.h"
#include "strfn/calls/args.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/kernels/encoding.h"
#include "strfn/service/unicode_service.h"

namespace qpr {
namespace mb {
namespace {

using host::UniString;

bool callLacksList(int kind, int argc) {
    switch (kind) {
        case CALLER_COUNT: return argc < 2;
        case CALLER_SCAN: return argc < 3;
        case CALLER_SCAN_ROUTINE: return argc < 5;
        case CALLER_KCOMPRESS: return argc < 2;
        default: return false;
    }
}

// The letters each caller takes; null: all of MODIFIER_LETTERS.
const char* acceptedBy(int kind) { return kind == CALLER_KCOMPRESS ? COMPRESS_MODIFIERS : nullptr; }

// Whether the modifier string can be read byte by byte: the session reads each printable ASCII
// byte as the character of that code (UTF-8 and single-byte sessions), and the service's
// upper case of such a character is its ASCII upper case.
bool readableAsAscii(const Text& given) {
    if (!fastPathsEnabled()) return false;
    const SessionEncoding enc = sessionEncoding();
    if (enc.multiByte() && !enc.utf8()) return false;
    for (int64_t i = 0; i < given.length; ++i) {
        if (given.data[i] < 0x20 || given.data[i] > 0x7E) return false;
    }
    return true;
}

uint32_t asciiUpper(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<uint32_t>(b - ('a' - 'A')) : b; }

// The service loop below on the bytes in place: the same record, warnings and count.
int readAsciiModifiers(const Text& given, const char* accepted, const char* functionName, ModifierFlags* flags) {
    int valid = 0;
    for (int64_t i = 0; i < given.length; ++i) {
        const uint32_t upper = asciiUpper(given.data[i]);
        const int which = modifierByteOf(upper);
        if (which == MODIFIER_BLANK) continue;
        if (!modifierAccepted(which, accepted)) {
            warnInvalidModifier(functionName, upper);
            continue;
        }
        ++valid;
        recordModifier(flags, which, i + 1);
    }
    return valid;
}

void markLBeforeN(int kind, ModifierFlags* flags) {
    if (kind == CALLER_KCOMPARE && flags->b[MOD_L] != 0 && flags->b[MOD_N] != 0 && flags->b[MOD_L] < flags->b[MOD_N]) {
        flags->b[MOD_L_BEFORE_N] = 1;
    }
}

}  // namespace

int parseModifiers(const void* table, int kind, int argc, const CharValue* modifiers, const char* functionName,
                   ModifierFlags* flags) {
    std::memset(flags, 0, sizeof *flags);
    flags->b[MOD_NO_LIST] = callLacksList(kind, argc) ? 1 : 0;
    const Text given = textOf(modifiers);
    if (given.empty()) return 0;
    const char* accepted = acceptedBy(kind);
    if (readableAsAscii(given)) {
        const int valid = readAsciiModifiers(given, accepted, functionName, flags);
        markLBeforeN(kind, flags);
        return valid;
    }
    if (host::uniCheck(table, given.data, given.length) != 0) return 0;

    UniString text;
    if (makeServiceString(table, given.data, given.length, false, &text) != STATUS_OK) return 0;
    const UniString letters = constantString(table, LIST_MODIFIER_LETTERS);
    host::UniIter it;
    host::uniIterBegin(table, &text, &it, false);
    int valid = 0;
    int64_t position = 0;
    while (host::uniIterNext(table, &it)) {
        ++position;
        const uint32_t upper = host::uniToUpper(table, it.code);
        const int which = modifierByteAt(host::uniSearch(table, &letters, upper));
        if (which == MODIFIER_BLANK) continue;
        if (!modifierAccepted(which, accepted)) {
            warnInvalidModifier(functionName, upper);
            continue;
        }
        ++valid;
        recordModifier(flags, which, position);
    }
    releaseServiceString(table, &text);
    markLBeforeN(kind, flags);
    return valid;
}

}  // namespace mb
}  // namespace qpr
