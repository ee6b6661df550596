// CAT (slot 19 of the single-byte vector): every argument appended as it stands, blanks kept,
// numbers as the host formats them. A result that does not fit is cut at the room there is, the
// first argument that did not fit whole is marked, and message 744/28 says what was needed; a
// call site with a persistent word counts its truncations there and goes quiet after the fifth,
// which also says so with message 744/29. Multi-byte text goes to KSTRCAT.
#include <cstdint>
#include <cstring>

#include "abi/callframe.h"
#include "abi/host.h"
#include "strfn/calls/args.h"
#include "strfn/calls/handoff.h"
#include "strfn/calls/number_text.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {
namespace {

constexpr const char CAT_NAME[] = "CAT";
constexpr uint64_t TRUNCATION_MESSAGES_PER_SITE = 5;

// Tells of a truncation: every time at an ordinary call site; at a site with a persistent word,
// counted there, the first five times only, the fifth with the notice that no more will come.
void reportTruncation(ArgBlock* args, int64_t needed, int64_t room) {
    const bool counted = siteHasPersistentWord(args->siteKind);
    if (counted) {
        args->siteWord += 1;
        if (args->siteWord > TRUNCATION_MESSAGES_PER_SITE) return;
    }
    host::numberedMessage(host::HX_MESSAGE_SET_GENERAL, host::HX_MESSAGE_TRUNCATED, CAT_NAME, needed, room);
    if (counted && args->siteWord == TRUNCATION_MESSAGES_PER_SITE) {
        host::numberedMessage(host::HX_MESSAGE_SET_GENERAL, host::HX_MESSAGE_NO_MORE_TRUNCATION, CAT_NAME, 0, 0);
    }
}

}  // namespace

uint32_t CAT(ArgBlock* args, ResultBuffer* out) {
    if (shouldHandOff(args)) return KSTRCAT(args, out);

    // A function-form call into a fixed area has all of it; otherwise the result grows to hold
    // every piece, a number counted with its whole field (the most its text can take).
    int64_t bound = 0;
    if (args->callForm != 1 || out->pool != nullptr) {
        for (int i = 0; i < args->argc; ++i) bound += concatenationPieceBound(args, i);
    }
    const uint32_t reserved = reserveResult(out, bound);
    if (reserved != STATUS_OK) return reserved;
    const int64_t room = resultRoom(out);

    int64_t total = 0;
    int64_t placed = 0;
    bool marked = false;
    NumberText number;
    for (int i = 0; i < args->argc; ++i) {
        Text piece;
        const uint32_t formatted = textOrNumberArg(args, i, CONCATENATION_WIDTH, &number, &piece);
        if (formatted != STATUS_OK) {
            out->length = placed;
            return formatted;
        }
        total += piece.length;
        int64_t take = piece.length;
        if (total > room) {
            take = room - placed;
            if (!marked) {
                rejectArgumentAt(args, i);
                marked = true;
            }
        }
        if (take > 0) {
            std::memmove(out->data + placed, piece.data, static_cast<size_t>(take));
            placed += take;
        }
    }
    out->length = placed;
    if (total <= room) return STATUS_OK;
    reportTruncation(args, total, room);
    return STATUS_INVALID_ARGUMENT;
}

}  // namespace fn
}  // namespace qpr
