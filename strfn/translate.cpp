// Translation and case conversion on a copy of the source in the result buffer: translate
// replaces bytes by pairs of lists (to, from), upper_case and lower_case ask the host for the
// session's case mapping. translate hands multi-byte text to mb_translate in a multi-byte
// session; the case functions leave the encoding to the host.
#include <cstring>

#include "abi/host.h"
#include "strfn/calls/args.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/kernels/case_runs.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/bytes.h"
#include "strfn/calls/handoff.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"
#include "strfn/kernels/translate_core.h"

namespace qpr {
namespace fn {
namespace {

// The map the pairs describe. The first pair that names a from-byte decides what it becomes:
// the to-byte at the same index, or a blank for the surplus bytes of a from-list longer than its
// to-list (a from-byte sent to the blank counts as decided too, so a later pair cannot change
// the blank itself into something else). A to-list without a from-list (the last argument, or a
// from-argument with no value) is copied into the entries 0, 1, 2, … onwards, whatever earlier
// pairs decided, continuing where the previous such list stopped and starting again at 0 once
// the map is full.
void buildTranslateMap(const ArgBlock* args, ByteMap* map) {
    map->identityNoting();
    DecidedBytes decided;
    int next = 0;  // where the next to-list without a from-list goes
    for (int a = 1; a < args->argc; a += 2) {
        const CharValue* toValue = charArg(args, a);
        if (toValue == nullptr) continue;
        const Text to = textOf(toValue);
        const CharValue* fromValue = charArg(args, a + 1);
        if (fromValue == nullptr) {
            const int64_t n = to.length < 256 - next ? to.length : 256 - next;
            if (n > 0) {
                std::memcpy(map->to + next, to.data, static_cast<size_t>(n));
                map->stopNoting();
            }
            next += static_cast<int>(n);
            if (next > 255) next = 0;
            continue;
        }
        const Text from = textOf(fromValue);
        for (int64_t j = 0; j < from.length; ++j) {
            const uint8_t c = from.data[j];
            if (map->to[c] != c || decided.has(c)) continue;
            map->set(c, j < to.length ? to.data[j] : BLANK);
            decided.mark(c);
        }
    }
}

enum class Case : uint8_t { Upper, Lower };

uint32_t convertCase(ArgBlock* args, ResultBuffer* result, Case which) {
    const Text source = textArg(args, 0);
    const uint32_t status = reserveResult(result, source.length);
    if (status != STATUS_OK) return status;
    // A result with less room than the source ends on a whole character, its shift run closed;
    // the mapping keeps every character's length, so it may work on the cut copy in place.
    if (sessionIsMultiByte()) {
        copyCutAtWholeCharacter(result, source.data, source.length, CutEnd::Shorten);
    } else {
        copyIntoResult(result, source.data, source.length);
    }
    const int64_t n = result->length;
    if (n == 0) return STATUS_OK;
    const mb::SessionEncoding enc = mb::sessionEncoding();
    if (enc.multiByte() && fastPathsEnabled()) {
        // The ASCII letters here, the rest by the host a stretch at a time.
        const bool upper = which == Case::Upper;
        mb::convertCaseByStretches(enc, result->data, n, upper ? mb::CaseDirection::Upper : mb::CaseDirection::Lower,
                                   [upper](uint8_t* stretch, int64_t length) {
                                       if (upper) {
                                           host::upperInPlace(stretch, length);
                                       } else {
                                           host::lowerInPlace(stretch, length);
                                       }
                                   });
        return STATUS_OK;
    }
    if (which == Case::Lower) {
        host::lowerInPlace(result->data, n);
    } else if (host::nlsRecord() != nullptr) {
        host::upperInPlace(result->data, n);
    } else {
        const uint8_t* upper = host::upperTable();
        for (int64_t i = 0; i < n; ++i) result->data[i] = upper[result->data[i]];
    }
    return STATUS_OK;
}

}  // namespace

uint32_t translate(ArgBlock* args, ResultBuffer* result) {
    if (shouldHandOff(args)) return mb_translate(args, result);
    const CharValue* sourceValue = charArg(args, 0);
    if (sourceValue == nullptr) {
        // One blank when there is room for it; the argument is rejected either way.
        const uint32_t status = oneBlankResult(result);
        if (args->argc >= 1) rejectArgument(args->arg(0));
        return status != STATUS_OK ? status : STATUS_INVALID_ARGUMENT;
    }
    ByteMap map;
    buildTranslateMap(args, &map);
    const Text source = textOf(sourceValue);
    int64_t n = 0;
    const uint32_t status = reserveUpTo(result, source.length, &n);
    if (status != STATUS_OK) return status;
    translateBytes(map, source.data, n, result->data);
    result->length = n;
    return STATUS_OK;
}

uint32_t upper_case(ArgBlock* args, ResultBuffer* result) { return convertCase(args, result, Case::Upper); }

uint32_t lower_case(ArgBlock* args, ResultBuffer* result) { return convertCase(args, result, Case::Lower); }

}  // namespace fn
}  // namespace qpr
