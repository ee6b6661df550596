// COMPARE: where two character values first differ, as a signed 1-based position (0 when equal,
// trailing blanks not counting). Modifier strings may fold case, drop leading blanks, unquote
// name literals and cut the longer value to the shorter; numeric arguments are checked only.
#include <cstring>

#include "abi/callframe.h"
#include "abi/host.h"
#include "strfn/calls/args.h"
#include "strfn/kernels/bytes.h"
#include "strfn/calls/modifiers.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {
namespace {

constexpr int NAME_WORK_BYTES = 32;
constexpr double LARGEST_COUNTED_NUMBER = 999999.0;
constexpr const char FUNCTION_NAME[] = "COMPARE";
constexpr const char INVALID_MODIFIER_FORMAT[] =
    "%2zThe modifier\"%c\" in the %s function is not valid. The following modifiers can be used: "
    "I, L, N, and :.";

// One compared value as the modifiers leave it; `work` holds an unquoted name literal.
struct Operand {
    const uint8_t* data;
    int32_t length;
    uint8_t work[NAME_WORK_BYTES];
};

struct CompareState {
    Operand first;
    Operand second;
    bool caseInsensitive = false;
    bool acceptedSmallNumber = false;  // a number below 999999 was accepted: no further number is
};

// A value argument that is not a character value is refused rather than read as one (its
// `value` would point at a double, not a CharValue).
bool loadOperand(ArgBlock* args, int index, Operand* op) {
    op->data = nullptr;
    op->length = 0;
    if (index >= args->argc) return true;
    if (!isCharacterArg(args->arg(index))) return false;
    const Text text = textArg(args, index);
    op->data = text.data;
    op->length = static_cast<int32_t>(text.length);
    return true;
}

void dropLeadingBlanks(Operand* op) {
    const int64_t blanks = leadingBlanks(op->data, op->length);
    op->data += blanks;
    op->length -= static_cast<int32_t>(blanks);
}

// Replaces the value by its name when it is a quoted name literal followed by N ('a''b'n is the
// name a'b), trailing blanks not counting. Anything else, or a name longer than the work area,
// leaves it as it was.
void unquoteName(Operand* op) {
    const int64_t t = trimmedLength(op->data, op->length);
    const int64_t n = unquoteNameLiteral(op->data, t, op->work, NAME_WORK_BYTES);
    if (n < 0) return;
    op->data = op->work;
    op->length = static_cast<int32_t>(n);
}

// After a string that held ':': cut the longer value to the shorter one's length, never below 1.
void truncateToShorter(CompareState* s) {
    const int32_t len1 = s->first.length;
    const int32_t len2 = s->second.length;
    if (len2 < len1) {
        s->first.length = len2 > 0 ? len2 : 1;
    } else if (len2 > 0) {
        s->second.length = len1 > 0 ? len1 : 1;
    }
}

void applyModifiers(const CharValue* v, CompareState* s) {
    bool truncate = false;
    forEachModifierByte(v, [&](uint8_t letter, int64_t) {
        switch (letter) {
            case 'I':
                s->caseInsensitive = true;
                break;
            case 'L':
                dropLeadingBlanks(&s->first);
                dropLeadingBlanks(&s->second);
                break;
            case 'N':
                unquoteName(&s->first);
                unquoteName(&s->second);
                s->caseInsensitive = true;
                break;
            case ':':
                truncate = true;
                break;
            default:
                // COMPARE's own text names the letters it takes, so it is not the shared 744/6.
                host::formattedMessage(INVALID_MODIFIER_FORMAT, letter, FUNCTION_NAME);
                break;
        }
    });
    if (truncate) truncateToShorter(s);
}

// A whole number from 1 upwards; above 999999 it counts as 999999, and only one number below
// that is allowed per call.
bool acceptNumber(const double* value, CompareState* s) {
    if (value == nullptr || s->acceptedSmallNumber) return false;
    const double d = *value;
    if (isUnusableNumber(d) || d < 1.0) return false;
    if (d >= LARGEST_COUNTED_NUMBER) return true;
    if (d != static_cast<double>(static_cast<int64_t>(d))) return false;
    s->acceptedSmallNumber = true;
    return true;
}

int32_t compareOperands(const CompareState& s) {
    const uint8_t* upper = s.caseInsensitive ? host::upperTable() : nullptr;
    return static_cast<int32_t>(
        blankPaddedCompare(s.first.data, s.first.length, s.second.data, s.second.length, upper));
}

}  // namespace

uint32_t COMPARE(ArgBlock* args, double* out) {
    CompareState s;
    if (!loadOperand(args, 0, &s.first)) return rejectArgument(args->arg(0));
    if (!loadOperand(args, 1, &s.second)) return rejectArgument(args->arg(1));
    for (int i = 2; i < args->argc; ++i) {
        ArgEntry& e = args->arg(i);
        if (e.flags & ARG_CHARACTER) {
            applyModifiers(charValue(e), &s);
        } else if (!acceptNumber(numberValue(e), &s)) {
            return rejectArgument(e);
        }
    }
    *out = compareOperands(s);
    return STATUS_OK;
}

}  // namespace fn
}  // namespace qpr
