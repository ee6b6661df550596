// The peers the module's functions are measured against: the strongest code a user would reach for
// where a library has it (glibc memmem, strspn/strcspn, std::string_view::find,
// std::reverse_copy, ICU's case mapping), and where none does, the loop such a user would write,
// left to the compiler to vectorise, or written with AVX2 here (the UTF-8 character count and
// walk). Nothing in this file switches vectorisation off.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "abi/cpu.h"

#if QPR_X86_64
#include <immintrin.h>
#endif

#if HXHOST_HAVE_ICU
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>
#endif

namespace qprbench {

// ---- UTF-8 characters -------------------------------------------------------------------------

// Characters are the bytes that are not continuation bytes (10xxxxxx).
inline int64_t utf8CountScalar(const uint8_t* p, int64_t n) {
    int64_t count = 0;
    for (int64_t i = 0; i < n; ++i) count += (p[i] & 0xC0) != 0x80;
    return count;
}

#if QPR_X86_64
// 32 bytes a step: a continuation byte is a signed byte below -64 (0x80..0xBF); the rest is the
// scalar loop. Only where cpu::supports(Newer) (haveAvx2).
QPR_NEWER_TARGET inline int64_t utf8CountAvx2(const uint8_t* p, int64_t n) {
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(0xBF));
    int64_t continuation = 0;
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(v, limit)));
        continuation += 32 - __builtin_popcount(mask);
    }
    return (i - continuation) + utf8CountScalar(p + i, n - i);
}
#endif

inline bool haveAvx2() {
    static const bool yes = QPR_X86_64 && qpr::cpu::supports(qpr::cpu::Target::Newer);
    return yes;
}

inline int64_t utf8Count(const uint8_t* p, int64_t n) {
#if QPR_X86_64
    if (haveAvx2()) return utf8CountAvx2(p, n);
#endif
    return utf8CountScalar(p, n);
}

// The byte offset where character `k` (0-based) starts, or n: whole 32-byte blocks counted with
// AVX2 while the characters they hold are all before it, then a walk.
inline int64_t utf8Skip(const uint8_t* p, int64_t n, int64_t k) {
    int64_t i = 0;
#if QPR_X86_64
    if (haveAvx2()) {
        // A block is skipped whole when its characters and the next byte's say it ends on a start:
        // counting the starts in [i, i + 32) tells how many characters begin there.
        while (i + 64 <= n) {
            const int64_t starts = utf8CountAvx2(p + i, 32);
            if (starts > k) break;
            k -= starts;
            i += 32;
        }
    }
#endif
    // Now k characters are left to pass; bytes between i and the next start are continuation
    // bytes of a character already counted.
    while (i < n && (p[i] & 0xC0) == 0x80) ++i;
    for (; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            if (k == 0) return i;
            --k;
        }
    }
    return n;
}

// Strict UTF-8 validation (no overlong forms, surrogates or codes above U+10FFFF), ASCII eight
// bytes a step.
inline bool utf8Valid(const uint8_t* p, int64_t n) {
    int64_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int len;
        uint32_t min;
        if ((b & 0xE0) == 0xC0) len = 2, min = 0x80;
        else if ((b & 0xF0) == 0xE0) len = 3, min = 0x800;
        else if ((b & 0xF8) == 0xF0) len = 4, min = 0x10000;
        else return false;
        if (i + len > n) return false;
        uint32_t code = b & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// ---- byte loops the compiler may vectorise ------------------------------------------------------

// Removes the blanks: every byte is stored, the output moves on past the kept ones.
inline int64_t removeBlanks(const uint8_t* src, int64_t n, uint8_t* dst) {
    int64_t j = 0;
    for (int64_t i = 0; i < n; ++i) {
        dst[j] = src[i];
        j += src[i] != ' ';
    }
    return j;
}

// Removes the bytes a 256-entry table marks.
inline int64_t removeMarked(const uint8_t* src, int64_t n, const uint8_t* remove, uint8_t* dst) {
    int64_t j = 0;
    for (int64_t i = 0; i < n; ++i) {
        dst[j] = src[i];
        j += remove[src[i]] == 0;
    }
    return j;
}

// The blanks of a UTF-8 session removed: U+0020, U+00A0 (C2 A0) and U+3000 (E3 80 80); ASCII is
// the branch-free loop, the rest looks at the lead byte.
inline int64_t removeUtf8Blanks(const uint8_t* src, int64_t n, uint8_t* dst) {
    int64_t j = 0;
    int64_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, src + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {  // eight ASCII bytes: the branch-free loop
                for (int k = 0; k < 8; ++k) {
                    dst[j] = src[i + k];
                    j += src[i + k] != ' ';
                }
                i += 8;
                continue;
            }
        }
        const uint8_t b = src[i];
        if (b < 0x80) {
            dst[j] = b;
            j += b != ' ';
            ++i;
        } else if (b == 0xC2 && i + 1 < n && src[i + 1] == 0xA0) {
            i += 2;
        } else if (b == 0xE3 && i + 2 < n && src[i + 1] == 0x80 && src[i + 2] == 0x80) {
            i += 3;
        } else {
            dst[j++] = b;
            ++i;
        }
    }
    return j;
}

inline void tableLoop(const uint8_t* table, const uint8_t* src, int64_t n, uint8_t* dst) {
    for (int64_t i = 0; i < n; ++i) dst[i] = table[src[i]];
}

// Length without the trailing blanks, from the end.
inline int64_t trimmedLength(const uint8_t* p, int64_t n) {
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p + n - 8, 8);
        if (w != 0x2020202020202020ull) break;
        n -= 8;
    }
    while (n > 0 && p[n - 1] == ' ') --n;
    return n;
}

// ---- ICU case mapping -------------------------------------------------------------------------

#if HXHOST_HAVE_ICU
struct IcuCaseMap {
    IcuCaseMap() {
        UErrorCode status = U_ZERO_ERROR;
        map = ucasemap_open("", 0, &status);
    }
    ~IcuCaseMap() { ucasemap_close(map); }
    IcuCaseMap(const IcuCaseMap&) = delete;
    IcuCaseMap& operator=(const IcuCaseMap&) = delete;
    int32_t upper(const char* src, int32_t n, char* dst, int32_t room) const {
        UErrorCode status = U_ZERO_ERROR;
        return ucasemap_utf8ToUpper(map, dst, room, src, n, &status);
    }
    int32_t lower(const char* src, int32_t n, char* dst, int32_t room) const {
        UErrorCode status = U_ZERO_ERROR;
        return ucasemap_utf8ToLower(map, dst, room, src, n, &status);
    }
    UCaseMap* map = nullptr;
};

inline const IcuCaseMap& icuCaseMap() {
    static IcuCaseMap m;
    return m;
}

inline int32_t icuUpper16(const UChar* src, int32_t n, UChar* dst, int32_t room) {
    UErrorCode status = U_ZERO_ERROR;
    return u_strToUpper(dst, room, src, n, "", &status);
}
inline int32_t icuLower16(const UChar* src, int32_t n, UChar* dst, int32_t room) {
    UErrorCode status = U_ZERO_ERROR;
    return u_strToLower(dst, room, src, n, "", &status);
}
#endif

}  // namespace qprbench
