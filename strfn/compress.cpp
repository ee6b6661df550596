// COMPRESS: the source with bytes removed: blanks by default, the bytes of a character list, or,
// with modifier letters, whole character classes too (or, with K, all but the set). A call site
// that guarantees constant arguments may keep the built table in its siteWord (modifier O).
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

#include "module/callframe.h"
#include "module/host.h"
#include "strfn/compress_core.h"
#include "strfn/slot_functions.h"

#if defined(__x86_64__) || defined(_M_X64)
#define QPR_COMPRESS_X86 1
#else
#define QPR_COMPRESS_X86 0
#endif

namespace qpr {
namespace compress {

// ---- the core in two builds -------------------------------------------------------------------

namespace {

// Writes every byte and advances the output only past the ones to keep, in stretches no longer
// than the room left, so even the unconditional store stays inside the output.
__attribute__((always_inline)) inline int64_t coreBody(const uint8_t* src, int64_t n, const uint8_t* table,
                                                        uint8_t want, uint8_t* out, int64_t room) {
    int64_t written = 0;
    int64_t i = 0;
    while (i < n && written < room) {
        int64_t stretch = n - i;
        if (stretch > room - written) stretch = room - written;
        const int64_t end = i + stretch;
        for (; i < end; ++i) {
            const uint8_t b = src[i];
            out[written] = b;
            written += table[b] == want;
        }
    }
    return written;
}

}  // namespace

int64_t coreBaseline(const uint8_t* src, int64_t n, const uint8_t* table, uint8_t want, uint8_t* out, int64_t room) {
    return coreBody(src, n, table, want, out, room);
}

#if QPR_COMPRESS_X86
__attribute__((target("avx2"))) int64_t coreAvx2(const uint8_t* src, int64_t n, const uint8_t* table, uint8_t want,
                                                 uint8_t* out, int64_t room) {
    return coreBody(src, n, table, want, out, room);
}
#else
int64_t coreAvx2(const uint8_t* src, int64_t n, const uint8_t* table, uint8_t want, uint8_t* out, int64_t room) {
    return coreBody(src, n, table, want, out, room);
}
#endif

// ---- removing one or two byte values --------------------------------------------------------

namespace {

__attribute__((always_inline)) inline int64_t removeBody(const uint8_t* src, int64_t from, int64_t n, uint8_t a,
                                                          uint8_t b, uint8_t* out, int64_t written, int64_t room) {
    int64_t i = from;
    while (i < n && written < room) {
        int64_t stretch = n - i;
        if (stretch > room - written) stretch = room - written;
        const int64_t end = i + stretch;
        for (; i < end; ++i) {
            const uint8_t x = src[i];
            out[written] = x;
            written += (x != a) & (x != b);
        }
    }
    return written;
}

#if QPR_COMPRESS_X86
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

}  // namespace

int64_t removeBaseline(const uint8_t* src, int64_t n, uint8_t a, uint8_t b, uint8_t* out, int64_t room) {
    return removeBody(src, 0, n, a, b, out, 0, room);
}

#if QPR_COMPRESS_X86
// Sixteen bytes at a time: compare, turn the kept bytes into a bit mask and pack each half with a
// shuffle. Each step stores 16 bytes from the current end of the output, so it runs only while
// that much room is left; the rest goes byte by byte.
__attribute__((target("avx2,popcnt"))) int64_t removeAvx2(const uint8_t* src, int64_t n, uint8_t a, uint8_t b,
                                                           uint8_t* out, int64_t room) {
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
#else
int64_t removeAvx2(const uint8_t* src, int64_t n, uint8_t a, uint8_t b, uint8_t* out, int64_t room) {
    return removeBody(src, 0, n, a, b, out, 0, room);
}
#endif

namespace {

CoreFn g_core = nullptr;  // chosen on first use
RemoveFn g_remove = nullptr;

bool processorHasAvx2() {
#if QPR_COMPRESS_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

}  // namespace

CoreFn core() {
    CoreFn fn = __atomic_load_n(&g_core, __ATOMIC_RELAXED);
    if (fn == nullptr) {
        fn = processorHasAvx2() ? coreAvx2 : coreBaseline;
        __atomic_store_n(&g_core, fn, __ATOMIC_RELAXED);
    }
    return fn;
}

RemoveFn remover() {
    RemoveFn fn = __atomic_load_n(&g_remove, __ATOMIC_RELAXED);
    if (fn == nullptr) {
        fn = processorHasAvx2() ? removeAvx2 : removeBaseline;
        __atomic_store_n(&g_remove, fn, __ATOMIC_RELAXED);
    }
    return fn;
}

// ---- short lists ------------------------------------------------------------------------------

namespace {

struct ShortListStep {
    int64_t fromLength;
    int64_t limit;
};
// Measured break-even points: below them searching the list beats building the table. Lengths
// between two rows take the row below.
constexpr ShortListStep SHORT_LIST_STEPS[] = {
    {2, 28}, {3, 23}, {4, 20}, {5, 18}, {6, 17}, {7, 16}, {8, 15}, {9, 14},
    {10, 13}, {16, 11}, {32, 8}, {64, 6}, {96, 5}, {159, 4}, {160, 3},
};

}  // namespace

int64_t shortListLimit(int64_t listLength) {
    int64_t limit = 0;
    for (const ShortListStep& s : SHORT_LIST_STEPS) {
        if (listLength >= s.fromLength) limit = s.limit;
    }
    return listLength >= 2 && listLength <= 255 ? limit : 0;
}

}  // namespace compress

namespace fn {
namespace {

using compress::CACHE_KEEP;
using compress::CACHE_TABLE_BYTES;
using compress::CACHE_TRIM;

constexpr uint8_t BLANK = 0x20;
constexpr uint8_t TAB = 0x09;

// Argument i as a character value; a numeric or absent argument reads as no value.
const CharValue* charArg(const ArgBlock* args, int i) {
    if (i >= args->argc || !isCharacterArg(args->arg(i))) return nullptr;
    return charValue(args->arg(i));
}

// ---- modifier letters -------------------------------------------------------------------------

enum class Action : uint8_t { Invalid, Ignore, ClassMask, Digits, Letters, NameChars, Tab, IgnoreCase, Keep, Cache, Trim };

struct Modifier {
    Action action;
    uint8_t mask;
};

// Indexed by the upper-cased modifier byte minus 'A'.
constexpr Modifier LETTER_MODIFIERS[26] = {
    {Action::ClassMask, 0x03},  // A letters
    {Action::Invalid, 0},       // B
    {Action::ClassMask, 0x40},  // C control
    {Action::Digits, 0},        // D
    {Action::Invalid, 0},       // E
    {Action::Letters, 0},       // F letters and underscore
    {Action::ClassMask, 0x17},  // G
    {Action::Tab, 0},           // H
    {Action::IgnoreCase, 0},    // I
    {Action::Invalid, 0},       // J
    {Action::Keep, 0},          // K
    {Action::ClassMask, 0x02},  // L lower case
    {Action::Invalid, 0},       // M
    {Action::NameChars, 0},     // N letters, underscore, digits
    {Action::Cache, 0},         // O
    {Action::ClassMask, 0x10},  // P punctuation
    {Action::Invalid, 0},       // Q
    {Action::Invalid, 0},       // R
    {Action::ClassMask, 0x08},  // S space
    {Action::Trim, 0},          // T
    {Action::ClassMask, 0x01},  // U upper case
    {Action::Invalid, 0},       // V
    {Action::ClassMask, 0x37},  // W
    {Action::ClassMask, 0x80},  // X hexadecimal digits
    {Action::Invalid, 0},       // Y
    {Action::Invalid, 0},       // Z
};

Modifier modifierFor(uint8_t upper) {
    if (upper == BLANK) return {Action::Ignore, 0};
    if (upper >= 'A' && upper <= 'Z') return LETTER_MODIFIERS[upper - 'A'];
    return {Action::Invalid, 0};
}

struct ModifierState {
    bool ignoreCase = false;
    bool keep = false;
    bool cache = false;
    bool trim = false;
};

void addClassMask(uint8_t* set, uint8_t mask) {
    const uint8_t* classes = host::classTable();
    for (int b = 0; b < 256; ++b) {
        if (classes[b] & mask) set[b] = 1;
    }
}

void addLettersAndUnderscore(uint8_t* set) {
    const uint8_t* lower = host::lowerTable();
    for (int b = 'A'; b <= 'Z'; ++b) {
        set[b] = 1;
        set[lower[b]] = 1;
    }
    constexpr uint8_t UNDERSCORE = '_';
    set[UNDERSCORE] = 1;
    set[lower[UNDERSCORE]] = 1;
}

void addDigits(uint8_t* set) {
    for (int b = '0'; b <= '9'; ++b) set[b] = 1;
}

// Applies the modifier bytes in order; set is the 256 bytes after the table's flag byte.
void applyModifiers(const CharValue* modifiers, uint8_t* set, ModifierState* state) {
    const int64_t n = valueLength(modifiers);
    if (modifiers == nullptr || modifiers->data == nullptr) return;
    const uint8_t* upper = host::upperTable();
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t u = upper[modifiers->data[i]];
        const Modifier m = modifierFor(u);
        switch (m.action) {
            case Action::Invalid:
                host::numberedMessage(host::HX_MESSAGE_SET_GENERAL, 6, "COMPRESS", u, 0);
                break;
            case Action::Ignore: break;
            case Action::ClassMask: addClassMask(set, m.mask); break;
            case Action::Digits: addDigits(set); break;
            case Action::Letters: addLettersAndUnderscore(set); break;
            case Action::NameChars:
                addDigits(set);
                addLettersAndUnderscore(set);
                break;
            case Action::Tab: set[TAB] = 1; break;
            case Action::IgnoreCase: state->ignoreCase = true; break;
            case Action::Keep: state->keep = true; break;
            case Action::Cache: state->cache = true; break;
            case Action::Trim: state->trim = true; break;
        }
    }
}

void addList(const CharValue* chars, const ModifierState& state, uint8_t* set) {
    if (chars == nullptr || chars->data == nullptr) return;
    int64_t n = valueLength(chars);
    if (state.trim) n = trimmedLength(chars->data, n);
    const uint8_t* upper = host::upperTable();
    const uint8_t* lower = host::lowerTable();
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t b = chars->data[i];
        if (state.ignoreCase) {
            set[upper[b]] = 1;
            set[lower[b]] = 1;
        } else {
            set[b] = 1;
        }
    }
}

// ---- copying ----------------------------------------------------------------------------------

int64_t copyUnlessInShortList(const uint8_t* src, int64_t n, const uint8_t* list, int64_t listLength, uint8_t* out,
                              int64_t room) {
    int64_t written = 0;
    for (int64_t i = 0; i < n && written < room; ++i) {
        const uint8_t b = src[i];
        int64_t k = listLength - 1;
        while (k >= 0 && list[k] != b) --k;
        if (k < 0) out[written++] = b;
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
    return compress::core()(src, n, set, want, out, room);
}

int64_t compressTwoArguments(const uint8_t* src, int64_t n, const CharValue* chars, uint8_t* out, int64_t room) {
    const int64_t listLength = chars != nullptr && chars->data != nullptr ? valueLength(chars) : 0;
    if (listLength <= 0) {
        const int64_t copied = n < room ? n : room;
        std::memcpy(out, src, static_cast<size_t>(copied));
        return copied;
    }
    if (listLength == 1) {
        const uint8_t drop = chars->data[0];
        return compress::remover()(src, sourceLengthForBlankRemoval(src, n, drop == BLANK), drop, drop, out, room);
    }
    if (listLength < 256 && n <= compress::shortListLimit(listLength)) {
        return copyUnlessInShortList(src, n, chars->data, listLength, out, room);
    }
    uint8_t set[256];
    std::memset(set, 0, sizeof set);
    for (int64_t i = 0; i < listLength; ++i) set[chars->data[i]] = 1;
    return compressWithTable(src, n, set, false, out, room);
}

// ---- three arguments --------------------------------------------------------------------------

uint8_t* cachedTable(const ArgBlock* args) {
    if (!siteHasPersistentWord(args->siteKind) || args->siteWord == 0) return nullptr;
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(args->siteWord));
}

uint32_t compressWithModifiers(ArgBlock* args, const uint8_t* src, int64_t n, uint8_t* out, int64_t room,
                               int64_t* written) {
    uint8_t* table = cachedTable(args);
    const bool built = table == nullptr;
    host::MemoryPool* pool = nullptr;
    if (built) {
        if (args->session == nullptr) args->session = host::currentSession();
        pool = host::sessionPool(args->session);
        table = static_cast<uint8_t*>(host::allocate(pool, CACHE_TABLE_BYTES, host::HX_ALLOC_SITE_TABLE));
        if (table == nullptr) return STATUS_RESULT_NO_ROOM;
        std::memset(table, 0, CACHE_TABLE_BYTES);
        ModifierState state;
        applyModifiers(charArg(args, 2), table + 1, &state);
        addList(charArg(args, 1), state, table + 1);
        // The cached table remembers every modifier a later call from this site would need.
        table[0] = static_cast<uint8_t>((state.keep ? CACHE_KEEP : 0) | (state.trim ? CACHE_TRIM : 0));
        if (state.cache && siteHasPersistentWord(args->siteKind) && args->siteWord == 0) {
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

uint32_t compressBytes(ArgBlock* args, ResultBuffer* r, bool tabsAreBlanks) {
    const CharValue* source = fn::charArg(args, 0);
    if (source == nullptr) {
        r->length = 0;
        return STATUS_OK;
    }
    int64_t n = valueLength(source);
    if (n < 0 || source->data == nullptr) n = 0;
    const uint32_t status = reserveResult(r, n);
    if (status != STATUS_OK) return status;
    const int64_t room = static_cast<int32_t>(r->capacity);
    if (room <= 0 || n == 0) {
        r->length = 0;
        return STATUS_OK;
    }
    const uint8_t* src = source->data;
    int64_t written = 0;
    if (args->argc == 1) {
        n = trimmedLength(src, n);
        written = remover()(src, n, fn::BLANK, tabsAreBlanks ? fn::TAB : fn::BLANK, r->data, room);
    } else if (args->argc == 2) {
        written = fn::compressTwoArguments(src, n, fn::charArg(args, 1), r->data, room);
    } else {
        const uint32_t s = fn::compressWithModifiers(args, src, n, r->data, room, &written);
        if (s != STATUS_OK) return s;
    }
    r->length = written;
    return STATUS_OK;
}

}  // namespace compress

namespace fn {

uint32_t COMPRESS(ArgBlock* args, void* result) {
    if (shouldHandOff(args)) return KCOMPRESS(args, result);
    return compress::compressBytes(args, static_cast<ResultBuffer*>(result), false);
}

}  // namespace fn
}  // namespace qpr
