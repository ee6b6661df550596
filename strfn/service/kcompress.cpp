// KCOMPRESS with modifiers: removes whole characters of a list and of character classes (or
// keeps only them, with K). Every class decision on multi-byte text is the Unicode string
// service's; this routine decides which questions are asked and in which order.
#include "strfn/service/kcompress.h"

#include <cstring>

#include "abi/host_unicode.h"
#include "strfn/calls/args.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/compress_core.h"
#include "strfn/kernels/char_sets.h"
#include "strfn/service/service_char_set.h"
#include "strfn/service/service_modifiers.h"
#include "strfn/service/unicode_service.h"
#include "strfn/calls/modifiers.h"
#include "strfn/calls/result.h"

namespace qpr {
namespace mb {

const ServiceRecord SERVICE_RECORD_TEMPLATE = {sizeof(ServiceRecord), 1, nullptr, {}};

namespace {

using host::UniString;

constexpr const char* FUNCTION_NAME = "KCOMPRESS";
constexpr uint8_t ONE_BLANK[] = {' '};

// The list argument's bytes: one blank without a second argument, none when it is not a
// character value.
Text listBytes(const ArgBlock* args) {
    if (args->argc < 2) return Text{ONE_BLANK, 1};
    return textArg(args, 1);
}

// Whether the service finds the one-byte character b in the list. In 16-bit units an ASCII byte is
// its own unit; any other byte is a character of the session's encoding (a half-width katakana in
// Shift_JIS is U+FF61 and up, not U+00A1), so the service converts it as it converted the list.
bool listHoldsByte(const void* table, const UniString* list, uint8_t b) {
    if (list->unitBytes == 2 && b >= 0x80) {
        UniString needle;
        if (makeServiceString(table, &b, 1, false, &needle) != STATUS_OK || needle.units == 0) return false;
        const bool found = host::uniFind(table, list, &needle) >= 0;
        releaseServiceString(table, &needle);
        return found;
    }
    const char16_t wideUnit = b;
    UniString needle;
    std::memset(&needle, 0, sizeof needle);
    needle.unitBytes = list->unitBytes;
    needle.data = list->unitBytes == 2 ? static_cast<const void*>(&wideUnit) : static_cast<const void*>(&b);
    needle.units = 1;
    return host::uniFind(table, list, &needle) >= 0;
}

// The byte path: the service decides once per byte value whether the list holds it.
int64_t removeListedBytes(const void* table, const uint8_t* src, int64_t n, const UniString* list, uint8_t* out,
                          int64_t room) {
    enum : uint8_t { UNKNOWN, LISTED, NOT_LISTED };
    uint8_t answer[256];
    std::memset(answer, UNKNOWN, sizeof answer);
    int64_t written = 0;
    for (int64_t i = 0; i < n && written < room; ++i) {
        const uint8_t b = src[i];
        if (list->units > 0 && answer[b] == UNKNOWN) answer[b] = listHoldsByte(table, list, b) ? LISTED : NOT_LISTED;
        if (answer[b] == LISTED) continue;
        out[written++] = b;
    }
    return written;
}

// The character path: each source character the set does not claim (after K) goes out through
// the service's output iterator until the result is full.
int64_t copyCharactersNotInSet(const void* table, const UniString* source, const ServiceCharTest& test, bool keep,
                               ResultBuffer* r) {
    host::UniOut out;
    host::uniOutBegin(table, &out, r->data, resultRoom(r));
    host::UniIter it;
    host::uniIterBegin(table, source, &it, false);
    while (host::uniIterNext(table, &it)) {
        if (test.contains(it.code) != keep) continue;
        if (host::uniOutPut(table, &out, it.code) < 0) break;
    }
    return host::uniOutFinish(table, &out);
}

// Whether the modifiers ask for nothing but K (keep) and T (trim): then the set is the list.
bool onlyKeepOrTrim(const ModifierFlags& flags) {
    for (int i = 0; i < MOD_RECORD_BYTES; ++i) {
        if (i != MOD_K && i != MOD_T && flags.b[i] != 0) return false;
    }
    return true;
}

}  // namespace

uint32_t compressWithModifiers(ArgBlock* args, ResultBuffer* result, const ServiceRecord* record) {
    const void* table = record->table;
    const Text source = textArg(args, 0);
    const uint8_t* src = source.data;
    int64_t sourceLength = source.length;
    const Text listText = listBytes(args);
    const uint8_t* list = listText.data;
    int64_t listLength = listText.length;

    if (!host::uniAvailable(table)) {
        // Without a usable service only the list's bytes can be removed, byte by byte.
        const uint32_t status = reserveResult(result, sourceLength);
        if (status != STATUS_OK) return status;
        result->length = compress::removeListedBytes(src, sourceLength, list, listLength, result->data,
                                                     resultRoom(result));
        return STATUS_OK;
    }

    ModifierFlags flags;
    const int validModifiers = parseModifiers(table, CALLER_KCOMPRESS, args->argc, charArg(args, 2), FUNCTION_NAME,
                                              &flags);
    if (validModifiers == 0) std::memset(flags.b, 0, sizeof flags.b);
    if (flags.has(MOD_T)) {
        if (sourceLength > 0) sourceLength = host::uniTrimBytes(table, src, sourceLength);
        if (listLength > 0) listLength = host::uniTrimBytes(table, list, listLength);
    }

    uint32_t status = reserveResult(result, sourceLength);
    if (status != STATUS_OK) return status;

    if (fastPathsEnabled() && onlyKeepOrTrim(flags) && !sessionEncoding().multiByte()) {
        // The set is the list alone and each byte is one character whose code is the byte: the
        // service's answer, character by character, is the byte table's.
        result->length = compress::filterListedBytes(src, sourceLength, list, listLength, flags.has(MOD_K),
                                                     result->data, resultRoom(result));
        return STATUS_OK;
    }

    const bool sourceMulti = holdsMultiByteText(table, args->arg(0), src, source.length);
    const bool listMulti = args->argc >= 2 && holdsMultiByteText(table, args->arg(1), list, listText.length);
    const bool bytePath = validModifiers == 0 && !sourceMulti && !listMulti;
    // (The byte path fills the result to its last byte, a character cut or not; the character
    // paths stop at a whole character.)
    if (!bytePath && fastPathsEnabled() && sessionEncoding().utf8() && onlyKeepOrTrim(flags)) {
        // The set is the list alone: no class or case question for the service, so the
        // characters are read in place.
        return compress::removeUtf8ListCharacters(src, sourceLength, list, listLength, flags.has(MOD_K), result);
    }

    UniString listString;
    status = makeServiceString(table, list, listLength, false, &listString);
    if (status != STATUS_OK) return status;

    if (bytePath) {
        result->length = removeListedBytes(table, src, sourceLength, &listString, result->data, resultRoom(result));
        releaseServiceString(table, &listString);
        return STATUS_OK;
    }

    ListCodes listCodes;
    status = listCodes.build(table, &listString);
    UniString sourceString;
    if (status == STATUS_OK) status = makeServiceString(table, src, sourceLength, false, &sourceString);
    if (status != STATUS_OK) {
        releaseServiceString(table, &listString);
        return status;
    }
    const ServiceCharTest test{table, &flags, &listCodes};
    result->length = copyCharactersNotInSet(table, &sourceString, test, flags.has(MOD_K), result);
    releaseServiceString(table, &sourceString);
    releaseServiceString(table, &listString);
    return STATUS_OK;
}

}  // namespace mb
}  // namespace qpr
