// The RNG engine's settings and voice: the name-value functions over the host's registry (with
// their trace lines under OSENV.QPR_HXNR_DEBUG), the RNG message function with its severity
// override, threshold and per-kind limits, and the state-dump printer every method shares.
#pragma once

#include <cstdint>

#include "abi/host_services2.h"

namespace qpr {
namespace rng {

// Message codes.
constexpr uint32_t RNG_MSG_SEED_REFUSED = 0x8c7fe817;
constexpr uint32_t RNG_MSG_SEED_CHANGED = 0x8c7fe818;
constexpr uint32_t RNG_MSG_SEED_OUT_OF_RANGE = 0x8c7fe819;
constexpr uint32_t RNG_MSG_KEY_REFUSED = 0x8c7fe81a;
constexpr uint32_t RNG_MSG_KEY_NUMBER_BAD = 0x8c7fe81b;
constexpr uint32_t RNG_MSG_KEY_TOO_LARGE = 0x8c7fe81c;
constexpr uint32_t RNG_MSG_METHOD_IN_USE = 0x8c7fe828;
constexpr uint32_t RNG_MSG_METHOD_IN_USE_SEED = 0x8c7fe829;
constexpr uint32_t RNG_MSG_METHOD_IN_USE_KEY = 0x8c7fe82a;
constexpr uint32_t RNG_MSG_RECORD_FILLED = 0x8c7fe851;
constexpr uint32_t RNG_MSG_STATE_SIZE = 0x8c7fe852;
// Issued to the sink directly, never filtered.
constexpr uint32_t RNG_MSG_COUNTER_BAD = 0x8c7fe8c8;
constexpr uint32_t RNG_MSG_WORD_UNKNOWN = 0x8c7fe8c9;
constexpr uint32_t RNG_MSG_LIMIT_REACHED = 0x8c7fe8ca;

// Severities.
constexpr int32_t RNG_INFO = 1;
constexpr int32_t RNG_NOTE = 2;
constexpr int32_t RNG_WARNING = 3;
constexpr int32_t RNG_ERROR = 4;

constexpr int64_t RNG_DEFAULT_LIMIT = 100;

// One accepted word of a word setting and the number it stands for.
struct LookWord {
    const char16_t* word;
    int32_t value;
};

// The name-value functions. A key is 16-bit text; keyLength < 1 means NUL-terminated.
// hxnrtget: the text value into buffer (at most capacity - 1 characters, terminated); its length,
// 0 when absent.
int32_t hxnrtget(const char16_t* key, int32_t keyLength, char16_t* buffer, int32_t capacity);
// hxnrdget: the number, or fallback when absent or unreadable.
double hxnrdget(const char16_t* key, int32_t keyLength, double fallback);
// hxnrlimit: counts a limit down by one and returns what is left (-1 once used up). An unset key
// is set to `fallback`, which is returned as it is. A stored limit N > 0 becomes N - 1, so N more
// messages pass; any stored value <= 0, down to -2^63, becomes -1 and lets none pass. Integer
// values are taken at their full 64 bits; text values are read as parseCounter says (capped at
// 2^53).
int64_t hxnrlimit(const char16_t* key, int32_t keyLength, int64_t fallback);
// hxnrlook: maps a word setting (trailing blanks dropped, upper-cased) through `words`; fallback
// when absent, empty or unknown (an unknown word is reported once and the key emptied).
int32_t hxnrlook(const char16_t* key, int32_t keyLength, int32_t fallback, const LookWord* words,
                 int32_t wordCount);

// Issues an RNG message through the filter; 0 or the sink's status.
uint32_t rngMessage(int32_t severity, uint32_t code, const host::SinkArg* args, int32_t count);

template <typename... Args>
uint32_t rngMessageOf(int32_t severity, uint32_t code, Args... args) {
    const host::SinkArg list[] = {args...};
    return rngMessage(severity, code, list, static_cast<int32_t>(sizeof...(Args)));
}
inline uint32_t rngMessageOf(int32_t severity, uint32_t code) { return rngMessage(severity, code, nullptr, 0); }

// The state dumps: `words` holds `total` elements (read with memcpy, so any alignment); at most
// `count` of them are printed four to a line, then the omission line when some were left out.
void dumpWords32(const void* words, int32_t total, int32_t count);
void dumpWords64(const void* words, int32_t total, int32_t count);

// Length of a NUL-terminated 16-bit text.
int32_t wideLength(const char16_t* text);

}  // namespace rng
}  // namespace qpr
