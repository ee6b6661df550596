// COMPARE: where two character values first differ, as a signed 1-based position (0 when equal,
// trailing blanks not counting). Modifier strings may fold case, drop leading blanks, unquote
// name literals and cut the longer value to the shorter; numeric arguments are checked only.
#include <cstring>

#include "module/callframe.h"
#include "module/host.h"
#include "strfn/slot_functions.h"

namespace qpr {
namespace fn {
namespace {

constexpr uint8_t BLANK = 0x20;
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
    const CharValue* v = charValue(args->arg(index));
    const int32_t length = valueLength(v);
    if (v == nullptr || v->data == nullptr || length <= 0) return true;
    op->data = v->data;
    op->length = length;
    return true;
}

void dropLeadingBlanks(Operand* op) {
    while (op->length > 0 && op->data[0] == BLANK) {
        ++op->data;
        --op->length;
    }
}

// Replaces the value by its name when it is a quoted name literal followed by N ('a''b'n is the
// name a'b). Anything else, a name longer than the work area or an unclosed quote leaves it as
// it was.
void unquoteNameLiteral(Operand* op, const uint8_t* upper) {
    const int64_t t = trimmedLength(op->data, op->length);
    if (t <= 2) return;
    const uint8_t quote = op->data[0];
    if (quote != '"' && quote != '\'') return;

    uint8_t name[NAME_WORK_BYTES];
    int n = 0;
    int64_t i = 1;
    for (;;) {
        if (i >= t) return;  // no closing quote
        const uint8_t c = op->data[i];
        if (c == quote) {
            if (i + 1 < t && op->data[i + 1] == quote) {
                i += 2;  // a doubled quote is one quote of the name
            } else {
                break;  // closing quote at i
            }
        } else {
            ++i;
        }
        if (n == NAME_WORK_BYTES) return;
        name[n++] = c;
    }
    if (i + 2 != t || upper[op->data[i + 1]] != 'N') return;
    // Committed only now: the value may be this same work area from an earlier N.
    std::memcpy(op->work, name, static_cast<size_t>(n));
    op->data = op->work;
    op->length = n;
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
    const int32_t length = valueLength(v);
    if (v == nullptr || v->data == nullptr || length <= 0) return;
    const uint8_t* upper = host::upperTable();
    bool truncate = false;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t letter = upper[v->data[i]];
        switch (letter) {
            case 'I':
                s->caseInsensitive = true;
                break;
            case 'L':
                dropLeadingBlanks(&s->first);
                dropLeadingBlanks(&s->second);
                break;
            case 'N':
                unquoteNameLiteral(&s->first, upper);
                unquoteNameLiteral(&s->second, upper);
                s->caseInsensitive = true;
                break;
            case ':':
                truncate = true;
                break;
            case BLANK:
                break;
            default:
                host::formattedMessage(INVALID_MODIFIER_FORMAT, letter, FUNCTION_NAME);
                break;
        }
    }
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

// The rest of the longer value against blanks: 0 when only blanks remain, else the position of
// the first non-blank byte, signed by whether that byte sorts below or above a blank.
int32_t compareTail(const Operand& longer, int32_t from, bool longerIsFirst) {
    for (int32_t p = from; p < longer.length; ++p) {
        const uint8_t c = longer.data[p];
        if (c == BLANK) continue;
        const bool longerSortsHigher = c > BLANK;
        return longerSortsHigher == longerIsFirst ? p + 1 : -(p + 1);
    }
    return 0;
}

int32_t compareOperands(const CompareState& s) {
    const Operand& a = s.first;
    const Operand& b = s.second;
    const int32_t common = a.length < b.length ? a.length : b.length;
    const uint8_t* upper = s.caseInsensitive ? host::upperTable() : nullptr;
    for (int32_t p = 0; p < common; ++p) {
        uint8_t x = a.data[p];
        uint8_t y = b.data[p];
        if (upper != nullptr) {
            x = upper[x];
            y = upper[y];
        }
        if (x != y) return x > y ? p + 1 : -(p + 1);
    }
    if (a.length == b.length) return 0;
    return b.length > a.length ? compareTail(b, common, false) : compareTail(a, common, true);
}

}  // namespace

uint32_t COMPARE(ArgBlock* args, void* result) {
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
    *static_cast<double*>(result) = compareOperands(s);
    return STATUS_OK;
}

}  // namespace fn
}  // namespace qpr
