// The byte-removal kernels COMPRESS and the KCOMPRESS front end share (the removal of one or two
// byte values in the builds of abi/cpu.h, chosen once at load; every build gives the same
// bytes), and the modifier table of COMPRESS's call-site cache.
#pragma once

#include <cstdint>

#include "abi/callframe.h"
#include "abi/cpu.h"

namespace qpr {
namespace compress {

// Copies each byte b of src[0..n) with table[b] == want into out, stopping once `room` bytes are
// written; returns the bytes written. Never writes at or beyond out[room].
int64_t core(const uint8_t* src, int64_t n, const uint8_t* table, uint8_t want, uint8_t* out, int64_t room);

// Copies the bytes of src that are neither a nor b (pass one value twice to remove just it),
// with the same room rule as the core. removeByteValues.builds lists its builds.
using RemoveByteValuesFn = int64_t (*)(const uint8_t* src, int64_t n, uint8_t a, uint8_t b, uint8_t* out,
                                       int64_t room);
extern const cpu::Dispatched<RemoveByteValuesFn> removeByteValues;

// Copies the bytes of src that are not among the list's bytes (through a 256-entry table).
int64_t removeListedBytes(const uint8_t* src, int64_t n, const uint8_t* list, int64_t listLength, uint8_t* out,
                          int64_t room);

// The same with `keep`: only the list's bytes stay.
int64_t filterListedBytes(const uint8_t* src, int64_t n, const uint8_t* list, int64_t listLength, bool keep,
                          uint8_t* out, int64_t room);

// COMPRESS on bytes (one, two or three and more arguments), without the multi-byte hand-off.
// With tabsAreBlanks the one-argument form removes tab bytes as well as blanks.
uint32_t compressBytes(ArgBlock* args, ResultBuffer* result, bool tabsAreBlanks);

// KCOMPRESS in a UTF-8 session on the bytes in place: the characters of the list leave the source
// (with `keep`, only they stay), both read by the host decoder's rule (utf8_strict.h), into
// the result after reserving the source's length. STATUS_NO_MEMORY when a long list's set cannot
// be pooled. The way the decoded and service paths stand for.
uint32_t removeUtf8ListCharacters(const uint8_t* source, int64_t sourceLength, const uint8_t* list, int64_t listLength,
                                  bool keep, ResultBuffer* result);

// Byte 0 of a cached 257-byte table.
constexpr uint8_t CACHE_KEEP = 0x01;  // keep the set's bytes instead of removing them
constexpr uint8_t CACHE_TRIM = 0x02;  // drop the source's trailing blanks (modifier T)
constexpr int CACHE_TABLE_BYTES = 257;

}  // namespace compress
}  // namespace qpr
