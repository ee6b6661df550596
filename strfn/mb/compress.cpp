// The KCOMPRESS front end (slot 7): COMPRESS for multi-byte sessions, removing whole characters.
// Three arguments go to compressWithModifiers with the Unicode string service; one and two are
// done here, on bytes when the text is plain ASCII in UTF-8, otherwise on decoded character codes.
#include <cstring>

#include "abi/host.h"
#include "abi/host_chars.h"
#include "strfn/calls/args.h"
#include "strfn/kernels/bytes.h"
#include "strfn/kernels/compress_core.h"
#include "strfn/kernels/char_sets.h"
#include "strfn/kernels/encoding.h"
#include "strfn/service/kcompress.h"
#include "strfn/service/unicode_service.h"
#include "strfn/kernels/work_buffer.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {
namespace {

// Blanks the one-argument form removes in a UTF-8 session.
constexpr uint32_t UTF8_BLANK_CODES[] = {
    0x20,   0x09,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
    0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x200B, 0x202F, 0x205F, 0x3000,
};
static_assert(sizeof(UTF8_BLANK_CODES) / sizeof(UTF8_BLANK_CODES[0]) == 19, "nineteen UTF-8 blanks");

// Lists of up to 255 codes are looked up in a table inside the frame.
constexpr size_t INLINE_SET_SLOTS = 512;

bool isBlankCode(uint32_t code, bool utf8, uint32_t sessionBlank) {
    if (!utf8) return code == 0x20 || code == sessionBlank;
    for (uint32_t b : UTF8_BLANK_CODES) {
        if (b == code) return true;
    }
    return false;
}

// Keeps the codes that are not blanks, in place; returns how many remain.
int64_t dropBlankCodes(uint32_t* codes, int64_t n, bool utf8) {
    const uint32_t sessionBlank = utf8 ? 0x20 : host::blankCode();
    int64_t kept = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (!isBlankCode(codes[i], utf8, sessionBlank)) codes[kept++] = codes[i];
    }
    return kept;
}

// Keeps the codes that do not occur in the list's codes, in place.
uint32_t dropListedCodes(uint32_t* codes, int64_t* n, const uint32_t* list, int64_t listCount) {
    mb::CharSetBuffer<INLINE_SET_SLOTS> listed;
    if (!listed.reserve(mb::slotsForKeys(listCount))) return STATUS_NO_MEMORY;
    for (int64_t i = 0; i < listCount; ++i) listed.set().insert(list[i]);
    int64_t kept = 0;
    for (int64_t i = 0; i < *n; ++i) {
        if (!listed.set().contains(codes[i])) codes[kept++] = codes[i];
    }
    *n = kept;
    return STATUS_OK;
}

// The one- and two-argument forms on decoded codes: `list` is argument 2 of the two-argument form
// (null in the one-argument form, which drops the blanks).
uint32_t compressDecoded(const Text& source, const Text* list, ResultBuffer* r, bool utf8) {
    if (list != nullptr && list->empty()) return copyToResult(r, source.data, source.length);
    mb::CodeBuffer codes;
    int64_t n = 0;
    uint32_t status = mb::decodeValue(source.data, source.length, &codes, &n);
    if (status != STATUS_OK) return status;
    if (list != nullptr) {
        mb::CodeBuffer listCodes;
        int64_t listCount = 0;
        status = mb::decodeValue(list->data, list->length, &listCodes, &listCount);
        if (status == STATUS_OK) status = dropListedCodes(codes.data(), &n, listCodes.data(), listCount);
        if (status != STATUS_OK) return status;
    } else {
        n = dropBlankCodes(codes.data(), n, utf8);
    }
    status = reserveResult(r, source.length);
    if (status != STATUS_OK) return status;
    int64_t room = resultRoom(r);
    if (room > source.length) room = source.length;
    const int64_t written = room > 0 ? host::encode(codes.data(), n, r->data, room) : 0;
    r->length = written > 0 ? written : 0;
    return STATUS_OK;
}

uint32_t compressThroughService(ArgBlock* args, ResultBuffer* r) {
    mb::ServiceRecord record = mb::SERVICE_RECORD_TEMPLATE;
    record.table = mb::unicodeService();
    return mb::compressWithModifiers(args, r, &record);
}

}  // namespace

uint32_t KCOMPRESS(ArgBlock* args, ResultBuffer* r) {
    const mb::SessionEncoding enc = mb::sessionEncoding();
    if (!enc.multiByte() && args->argc < 3) return COMPRESS(args, r);

    // The front end asks the host for the session's character information (kind 17) before it
    // looks at its arguments, as the host's calling sequence for this slot has it. None of the
    // record's fields is needed here (the session's blank code comes from its own service), so
    // the record is filled and not read.
    host::CharInfo info;
    std::memset(&info, 0, sizeof info);
    host::charInfo(host::HX_CHAR_INFO_SESSION, &info);

    const Text source = textArg(args, 0);
    if (source.empty()) {
        r->length = 0;
        return STATUS_OK;
    }
    if (args->argc >= 3) return compressThroughService(args, r);
    if (enc.utf8() && !hasNonAscii(source.data, source.length)) {
        return compress::compressBytes(args, r, true);
    }
    const Text list = textArg(args, 1);
    return compressDecoded(source, args->argc >= 2 ? &list : nullptr, r, enc.utf8());
}

}  // namespace fn
}  // namespace qpr
