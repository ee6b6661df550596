// Numbers formatted by the host into text.
#include "strfn/calls/number_text.h"

#include <cmath>
#include <cstring>

#include "abi/host.h"
#include "strfn/calls/args.h"
#include "strfn/kernels/bytes.h"

namespace qpr {
namespace {

constexpr uint32_t FORMAT_BEST = 99;
// Written one byte past the field, where the host may look for it.
constexpr char STOP_MARK = '?';

}  // namespace

int concatenationFieldWidth(double x) {
    if (isUnusableNumber(x)) return NUMBER_FIELD_NARROW;
    const double magnitude = std::fabs(x);
    // Zero falls below 0.0001, so 0 takes 32 bytes; 123.4 takes 12 and 5e-5 takes 32.
    return magnitude >= 0.0001 && magnitude <= 1e10 ? NUMBER_FIELD_NARROW : NUMBER_FIELD_WIDE;
}

uint32_t formatNumberText(double value, int width, void* session, NumberText* text) {
    // Held to 1..32 so field[width], the stop mark's byte, stays inside the 33-byte field.
    if (width < 1) width = 1;
    if (width > NUMBER_FIELD_WIDE) width = NUMBER_FIELD_WIDE;
    text->data = nullptr;
    text->length = 0;

    host::FormatNumberRequest request;
    std::memset(&request, 0, sizeof request);
    request.width = static_cast<uint32_t>(width);
    request.formatCode = FORMAT_BEST;
    request.value = &value;
    request.valueSize = sizeof value;
    request.output = text->field;
    request.outputWidth = static_cast<uint32_t>(width);
    request.session = session;
    request.number = value;
    text->field[width] = STOP_MARK;

    const uint32_t status = host::formatNumber(&request);
    // On failure the text keeps the empty value set before the request.
    if (status != STATUS_OK) return status;
    const uint8_t* field = reinterpret_cast<const uint8_t*>(text->field);
    // The host right-aligns: a 12-byte field of seven blanks then 123.4 gives text of length 5.
    const int64_t blanks = leadingBlanks(field, width);
    text->data = field + blanks;
    text->length = width - blanks;
    return STATUS_OK;
}

namespace {

// Argument i's number when it is a numeric argument with a value (usable or not).
bool rawNumberArg(const ArgBlock* args, int i, double* value) {
    if (i < 0 || i >= args->argc) return false;
    const ArgEntry& e = args->arg(i);
    // Unlike numberArg, this needs the numeric flag and keeps unusable values, which the host
    // formats with its own mark.
    if (isCharacterArg(e) || (e.flags & ARG_NUMERIC) == 0 || numberValue(e) == nullptr) return false;
    *value = *numberValue(e);
    return true;
}

}  // namespace

// The part of textOrNumberArg for anything but a character value.
uint32_t numberArgText(ArgBlock* args, int i, int width, NumberText* number, Text* text) {
    *text = Text{};
    double value = 0;
    // No numeric value gives empty text with an OK status.
    if (!rawNumberArg(args, i, &value)) return STATUS_OK;
    if (width == CONCATENATION_WIDTH) width = concatenationFieldWidth(value);
    const uint32_t status = formatNumberText(value, width, callSession(args), number);
    if (status == STATUS_OK) *text = Text{number->data, number->length};
    return status;
}

int64_t concatenationPieceBound(const ArgBlock* args, int i) {
    double value = 0;
    // Formatting only cuts blanks, so a number never gives more than its field width; a character
    // value gives its length.
    if (rawNumberArg(args, i, &value)) return concatenationFieldWidth(value);
    return textArg(args, i).length;
}

}  // namespace qpr
