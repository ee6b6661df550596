// Word numbers and the routine form's output arguments.
#include "strfn/calls/word_scan.h"

#include <cmath>
#include <initializer_list>

#include "abi/host.h"
#include "strfn/calls/args.h"

namespace qpr {
namespace words {
namespace {

// Bounds used only by the WholeInt32 rule.
constexpr double INT32_LOW = -2147483648.0;
constexpr double INT32_HIGH = 2147483647.0;
// Beyond this many words no text of a 32-bit length holds the word; counts are held here so
// 1e300 stays a count, never an overflow.
constexpr double COUNT_CEILING = 4611686018427387904.0;  // 2^62

constexpr int ROUTINE_OUTPUT_MESSAGE = 32;

// An output is unusable when it lies past argc, is flagged as a character value, or has no value
// pointer.
bool outputUsable(const ArgBlock* args, int i) {
    if (i >= args->argc) return false;
    const ArgEntry& e = args->arg(i);
    return !isCharacterArg(e) && e.value != nullptr;
}

void writeOutput(ArgBlock* args, int i, double value) { *numberOutput(args->arg(i)) = value; }

}  // namespace

// Example: -3.7 under Truncated becomes k 3 from the right, but Whole refuses it. 0.4 truncates to
// 0 and is refused.
bool readWordNumber(const ArgBlock* args, int i, NumberRule rule, WordNumber* out) {
    double d = 0;
    if (!numberArg(args, i, &d)) return false;
    if (rule == NumberRule::Truncated) {
        d = std::trunc(d);
    } else if (std::floor(d) != d) {
        return false;
    }
    if (d == 0) return false;
    if (rule == NumberRule::WholeInt32 && (d < INT32_LOW || d > INT32_HIGH)) return false;
    const double magnitude = std::fabs(d);
    // The cap comes before the cast, since converting a double beyond int64 range is undefined.
    // 1e300 becomes k = 2^62.
    out->k = magnitude >= COUNT_CEILING ? static_cast<int64_t>(COUNT_CEILING) : static_cast<int64_t>(magnitude);
    out->fromRight = d < 0;
    return true;
}

bool routineOutputsUsable(const ArgBlock* args) {
    return outputUsable(args, ROUTINE_POSITION_ARG) && outputUsable(args, ROUTINE_LENGTH_ARG);
}

void writeRoutineOutputs(ArgBlock* args, double position, double length) {
    writeOutput(args, ROUTINE_POSITION_ARG, position);
    writeOutput(args, ROUTINE_LENGTH_ARG, length);
}

// Each output is settled on its own: a usable one gets the missing value, and an unusable one gets
// a message with its 1-based number. A call can get both.
uint32_t failRoutineOutputs(ArgBlock* args, const char* functionName) {
    for (int i : {ROUTINE_POSITION_ARG, ROUTINE_LENGTH_ARG}) {
        if (outputUsable(args, i)) {
            writeOutput(args, i, missingValue());
        } else {
            host::numberedMessage(host::HX_MESSAGE_SET_GENERAL, ROUTINE_OUTPUT_MESSAGE, functionName, i + 1, 0);
        }
    }
    return STATUS_INVALID_ARGUMENT;
}

}  // namespace words
}  // namespace qpr
