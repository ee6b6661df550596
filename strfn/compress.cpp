// COMPRESS: the source with bytes removed: blanks by default, the bytes of a character list, or,
// with modifier letters, whole character classes too (or, with K, all but the set). A call site
// that guarantees constant arguments may keep the built table in its siteWord (modifier O).
#include <cstring>

#include "abi/cpu.h"
#include "abi/host.h"
#include "strfn/calls/args.h"
#include "strfn/kernels/bytes.h"
#include "strfn/kernels/compress_core.h"
#include "strfn/calls/handoff.h"
#include "strfn/calls/list_sets.h"
#include "strfn/calls/modifiers.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"

#if QPR_X86_64
#include <immintrin.h>
#endif

namespace qpr {
namespace compress {

// ---- the copy loop both kernels share -----------------------------------------------------------

namespace {

// Copies the bytes of src[from, n) that keep(byte) accepts to out from `written` on, stopping
// once `room` bytes are written; returns the new written count. Every byte is stored and the
// output advances only past the ones kept, in stretches no longer than the room left, so even the
// unconditional store stays inside the output.
template <typename Keep>
__attribute__((always_inline)) inline int64_t copyKept(const uint8_t* src, int64_t from, int64_t n, uint8_t* out,
                                                       int64_t written, int64_t room, Keep keep) {
    int64_t i = from;
    while (i < n && written < room) {
        int64_t stretch = n - i;
        if (stretch > room - written) stretch = room - written;
        const int64_t end = i + stretch;
        for (; i < end; ++i) {
            const uint8_t b = src[i];
            out[written] = b;
            written += keep(b);
        }
    }
    return written;
}

}  // namespace

// ---- the table core ---------------------------------------------------------------------------
//
// One build: the same loop compiled for the newer processor level measured no faster on 1 MiB
// (bench/bench_strings.cpp), so only the removal of one or two byte values below has a second.

int64_t core(const uint8_t* src, int64_t n, const uint8_t* table, uint8_t want, uint8_t* out, int64_t room) {
    return copyKept(src, 0, n, out, 0, room, [table, want](uint8_t b) { return table[b] == want; });
}

// ---- removing one or two byte values --------------------------------------------------------

namespace {

__attribute__((always_inline)) inline int64_t removeBody(const uint8_t* src, int64_t from, int64_t n, uint8_t a,
                                                          uint8_t b, uint8_t* out, int64_t written, int64_t room) {
    return copyKept(src, from, n, out, written, room, [a, b](uint8_t x) { return (x != a) & (x != b); });
}

#if QPR_X86_64
// Positions of the set bits of every 8-bit mask, for packing the kept bytes of 8 with one shuffle.
struct PackTable {
    uint8_t index[256][8];
    constexpr PackTable() : index() {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (m & (1 << bit)) index[m][k++] = static_cast<uint8_t>(bit);
            }
            for (; k < 8; ++k) index[m][k] = 0x80;
        }
    }
};
constexpr PackTable PACK;
#endif

int64_t removeByteValuesBaseline(const uint8_t* src, int64_t n, uint8_t a, uint8_t b, uint8_t* out, int64_t room) {
    return removeBody(src, 0, n, a, b, out, 0, room);
}

#if QPR_X86_64
// Sixteen bytes at a time: compare, turn the kept bytes into a bit mask and pack each half with a
// shuffle. Each step stores 16 bytes from the current end of the output, so it runs only while
// that much room is left; the rest goes byte by byte.
QPR_NEWER_TARGET int64_t removeByteValuesAvx2(const uint8_t* src, int64_t n, uint8_t a, uint8_t b, uint8_t* out,
                                              int64_t room) {
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    const __m128i eight = _mm_set1_epi8(8);
    int64_t i = 0, written = 0;
    while (i + 16 <= n && written + 16 <= room) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i drop = _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb));
        const unsigned keep = ~static_cast<unsigned>(_mm_movemask_epi8(drop)) & 0xFFFFu;
        const unsigned low = keep & 0xFFu, high = keep >> 8;
        const __m128i lowOrder = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(PACK.index[low]));
        const __m128i highOrder = _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(PACK.index[high])), eight);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), _mm_shuffle_epi8(v, lowOrder));
        written += __builtin_popcount(low);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), _mm_shuffle_epi8(v, highOrder));
        written += __builtin_popcount(high);
        i += 16;
    }
    return removeBody(src, i, n, a, b, out, written, room);
}
#endif

}  // namespace

QPR_DISPATCH(removeByteValues);

}  // namespace compress

namespace fn {
namespace {

using compress::CACHE_KEEP;
using compress::CACHE_TABLE_BYTES;
using compress::CACHE_TRIM;

constexpr const char FUNCTION_NAME[] = "COMPRESS";
constexpr uint8_t TAB = 0x09;

void addList(Text chars, const ModifierFlags& flags, uint8_t* set) {
    if (flags.has(MOD_T)) chars.length = trimmedLength(chars.data, chars.length);
    const uint8_t* upper = host::upperTable();
    const uint8_t* lower = host::lowerTable();
    for (int64_t i = 0; i < chars.length; ++i) {
        const uint8_t b = chars.data[i];
        if (flags.has(MOD_I)) {
            set[upper[b]] = 1;
            set[lower[b]] = 1;
        } else {
            set[b] = 1;
        }
    }
}

// ---- copying ----------------------------------------------------------------------------------

// Below this source length the list's bytes go into 256 bits, cheaper to build than the core's
// 256-entry table, and each byte is tested there.
constexpr int64_t BITS_BELOW = 256;

// Up to 64 bytes at a time: which of them stay is worked out first, into one word, and only then
// are they stored, so no test waits on a store of the output before it.
int64_t copyUnlessInBits(const uint8_t* src, int64_t n, const ListBits& bits, uint8_t* out, int64_t room) {
    int64_t written = 0;
    for (int64_t from = 0; from < n && written < room; from += 64) {
        const int64_t count = n - from < 64 ? n - from : 64;
        uint64_t stays = 0;
        for (int64_t i = 0; i < count; ++i) stays |= static_cast<uint64_t>(!bits.has(src[from + i])) << i;
        for (; stays != 0 && written < room; stays &= stays - 1) {
            out[written++] = src[from + __builtin_ctzll(stays)];
        }
    }
    return written;
}

// Blanks go anyway in this call: drop the trailing ones first, which spares the core the work.
int64_t sourceLengthForBlankRemoval(const uint8_t* src, int64_t n, bool blanksRemoved) {
    if (!blanksRemoved || n <= 16) return n;
    return trimmedLength(src, n);
}

int64_t compressWithTable(const uint8_t* src, int64_t n, const uint8_t* set, bool keep, uint8_t* out, int64_t room) {
    const uint8_t want = keep ? 1 : 0;
    const bool blanksRemoved = set[BLANK] != want;
    n = sourceLengthForBlankRemoval(src, n, blanksRemoved);
    return compress::core(src, n, set, want, out, room);
}

int64_t compressTwoArguments(const uint8_t* src, int64_t n, Text chars, uint8_t* out, int64_t room) {
    if (chars.empty()) {
        const int64_t copied = n < room ? n : room;
        std::memcpy(out, src, static_cast<size_t>(copied));
        return copied;
    }
    if (chars.length == 1) {
        const uint8_t drop = chars.data[0];
        return compress::removeByteValues(src, sourceLengthForBlankRemoval(src, n, drop == BLANK), drop, drop, out, room);
    }
    if (n < BITS_BELOW) {
        ListBits bits;
        bits.addAll(chars.data, chars.length);
        return copyUnlessInBits(src, n, bits, out, room);
    }
    return compress::removeListedBytes(src, n, chars.data, chars.length, out, room);
}

// ---- three arguments --------------------------------------------------------------------------

uint8_t* cachedTable(const ArgBlock* args) {
    if (!siteHasPersistentWord(args->siteKind) || args->siteWord == 0) return nullptr;
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(args->siteWord));
}

// Builds the 257-byte table in the session pool: byte 0 the keep and trim flags, bytes 1..256 the
// set of the modifier classes and the list.
uint8_t* buildTable(ArgBlock* args, host::MemoryPool* pool, bool* cacheAsked) {
    uint8_t* table = static_cast<uint8_t*>(host::allocate(pool, CACHE_TABLE_BYTES, host::HX_ALLOC_SITE_TABLE));
    if (table == nullptr) return nullptr;
    std::memset(table, 0, CACHE_TABLE_BYTES);
    ModifierFlags flags;
    readModifierBytes(charArg(args, 2), COMPRESS_MODIFIERS, FUNCTION_NAME, &flags);
    addModifierClasses(flags, table + 1);
    addList(textArg(args, 1), flags, table + 1);
    // The cached table remembers every modifier a later call from this site would need.
    table[0] = static_cast<uint8_t>((flags.has(MOD_K) ? CACHE_KEEP : 0) | (flags.has(MOD_T) ? CACHE_TRIM : 0));
    *cacheAsked = flags.has(MOD_O);
    return table;
}

uint32_t compressWithModifiers(ArgBlock* args, const uint8_t* src, int64_t n, uint8_t* out, int64_t room,
                               int64_t* written) {
    uint8_t* table = cachedTable(args);
    const bool built = table == nullptr;
    host::MemoryPool* pool = nullptr;
    if (built) {
        pool = host::sessionPool(callSession(args));
        bool cacheAsked = false;
        table = buildTable(args, pool, &cacheAsked);
        if (table == nullptr) return STATUS_RESULT_NO_ROOM;
        if (cacheAsked && siteHasPersistentWord(args->siteKind) && args->siteWord == 0) {
            args->siteWord = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(table));
            pool = nullptr;  // the call site owns it now
        }
    }
    const bool keep = (table[0] & CACHE_KEEP) != 0;
    if (table[0] & CACHE_TRIM) n = trimmedLength(src, n);
    *written = compressWithTable(src, n, table + 1, keep, out, room);
    if (built && pool != nullptr) host::release(pool, table);
    return STATUS_OK;
}

}  // namespace
}  // namespace fn

namespace compress {

int64_t filterListedBytes(const uint8_t* src, int64_t n, const uint8_t* list, int64_t listLength, bool keep,
                          uint8_t* out, int64_t room) {
    uint8_t set[256];
    std::memset(set, 0, sizeof set);
    for (int64_t i = 0; i < listLength; ++i) set[list[i]] = 1;
    return fn::compressWithTable(src, n, set, keep, out, room);
}

int64_t removeListedBytes(const uint8_t* src, int64_t n, const uint8_t* list, int64_t listLength, uint8_t* out,
                          int64_t room) {
    return filterListedBytes(src, n, list, listLength, false, out, room);
}

uint32_t compressBytes(ArgBlock* args, ResultBuffer* r, bool tabsAreBlanks) {
    const CharValue* source = charArg(args, 0);
    if (source == nullptr) {
        r->length = 0;
        return STATUS_OK;
    }
    const Text src = textOf(source);
    const uint32_t status = reserveResult(r, src.length);
    if (status != STATUS_OK) return status;
    const int64_t room = resultRoom(r);
    if (room == 0 || src.empty()) {
        r->length = 0;
        return STATUS_OK;
    }
    int64_t written = 0;
    if (args->argc == 1) {
        const int64_t n = trimmedLength(src.data, src.length);
        written = removeByteValues(src.data, n, BLANK, tabsAreBlanks ? fn::TAB : BLANK, r->data, room);
    } else if (args->argc == 2) {
        written = fn::compressTwoArguments(src.data, src.length, textArg(args, 1), r->data, room);
    } else {
        const uint32_t s = fn::compressWithModifiers(args, src.data, src.length, r->data, room, &written);
        if (s != STATUS_OK) return s;
    }
    r->length = written;
    return STATUS_OK;
}

}  // namespace compress

namespace fn {

uint32_t COMPRESS(ArgBlock* args, ResultBuffer* result) {
    if (shouldHandOff(args)) return KCOMPRESS(args, result);
    return compress::compressBytes(args, result, false);
}

}  // namespace fn
}  // namespace qpr
