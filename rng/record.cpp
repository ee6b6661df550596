#include "rng/record.h"

#include <cstring>

#include "rng/config.h"

namespace qpr {
namespace rng {

namespace {

size_t boundedLength(const char* text, size_t limit) {
    size_t n = 0;
    if (text)
        while (n < limit && text[n] != 0) ++n;
    return n;
}

}  // namespace

void beginRecord(RngMethod* record, const MethodValues& values) {
    std::memset(record, 0, sizeof *record);
    record->nameCapacity = RNG_NAME_CAPACITY;
    record->descriptionCapacity = RNG_DESCRIPTION_CAPACITY;
    record->flags |= values.flags;

    size_t n = boundedLength(values.name, RNG_NAME_CAPACITY - 1);
    std::memcpy(record->name, values.name, n);
    record->name[n] = 0;
    for (size_t i = 0; i < n; ++i) record->wideName[i] = static_cast<unsigned char>(values.name[i]);
    record->wideName[n] = 0;

    size_t d = boundedLength(values.description, RNG_DESCRIPTION_CAPACITY - 1);
    if (d > 0) std::memcpy(record->description, values.description, d);
    record->description[d] = 0;
    rngMessageOf(RNG_INFO, RNG_MSG_RECORD_FILLED, host::sinkText8(d > 0 ? record->description : record->name));

    record->seedMax = values.seedMax;
    record->keyMax = values.keyMax;
    record->stateBytes = values.stateBytes;
    record->stateBits = values.stateBits;
    record->outputBits = values.outputBits;
}

const char* methodTitle(const RngMethod* record) {
    return (record->flags & RNG_HAS_DESCRIPTION) ? record->description : record->name;
}

uint64_t reportStateSize(const char* name, uint64_t bytes) {
    rngMessageOf(RNG_INFO, RNG_MSG_STATE_SIZE, host::sinkText8(name), host::sinkU64(bytes));
    return bytes;
}

}  // namespace rng
}  // namespace qpr
