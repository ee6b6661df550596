// mb_reverse (slot 16 of the multi-byte vector, and the hand-off of reverse): the characters of a
// value in reverse order, each keeping its bytes in order. UTF-8 is reversed by the module; other
// encodings go through the host, which decodes the value last character first, and its encoder,
// which never writes part of a character.
#include "abi/host_chars.h"
#include "abi/nls.h"
#include "strfn/calls/args.h"
#include "strfn/calls/in_place_text.h"
#include "strfn/kernels/bytes.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/work_buffer.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {
namespace {

// The reversed value in a work area when it does not fit the result: only its leading whole
// characters go into the room.
using ReversedBuffer = mb::WorkBuffer<uint8_t, mb::INLINE_CODES>;

uint32_t reverseUtf8(const Text& source, ResultBuffer* result) {
    int64_t length = 0;
    const uint32_t status = reserveUpTo(result, source.length, &length);
    if (status != STATUS_OK) return status;
    if (length == source.length) {
        mb::utf8ReverseCopy(source.data, source.length, result->data);
        result->length = source.length;
        return STATUS_OK;
    }
    ReversedBuffer reversed;
    if (!reversed.reserve(source.length)) return STATUS_NO_MEMORY;
    mb::utf8ReverseCopy(source.data, source.length, reversed.data());
    result->length = mb::copyUtf8Padded(reversed.data(), source.length, result->data, length);
    return STATUS_OK;
}

// In a single-byte session characters are bytes (strfn/calls/in_place_text.h): the host's reversed
// decode and its encoding give the bytes in reverse order, as many as the room takes.
uint32_t reverseBytes(const Text& source, ResultBuffer* result) {
    const uint32_t status = reserveResult(result, source.length);
    if (status != STATUS_OK) return status;
    const int64_t room = resultRoom(result);
    const int64_t n = source.length < room ? source.length : room;
    reverseCopy(source.data, source.length, result->data, n);
    result->length = n;
    return STATUS_OK;
}

uint32_t reverseDecoded(const Text& source, ResultBuffer* result) {
    if (inPlaceReading(mb::sessionEncoding(), source) == InPlace::Bytes) return reverseBytes(source, result);
    mb::CodeBuffer codes;
    if (!codes.reserve(source.length)) return STATUS_NO_MEMORY;
    int64_t count = host::decodeRange(source.data, source.length - 1, source.length, codes.data(),
                                      codes.capacity(), host::HX_DECODE_REVERSED);
    if (count < 0) count = 0;
    const uint32_t status = reserveResult(result, source.length);
    if (status != STATUS_OK) return status;
    const int64_t room = resultRoom(result);
    int64_t written = host::encode(codes.data(), count, result->data, room);
    if (written < 0) written = 0;
    result->length = written < room ? written : room;
    return STATUS_OK;
}

}  // namespace

uint32_t mb_reverse(ArgBlock* args, ResultBuffer* result) {
    const Text source = textArg(args, 0);
    if (source.empty()) {
        result->length = 0;
        return STATUS_OK;
    }
    return sessionIsUtf8() ? reverseUtf8(source, result) : reverseDecoded(source, result);
}

}  // namespace fn
}  // namespace qpr
