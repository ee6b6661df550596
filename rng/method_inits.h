// The init function of every generator method. Each zeroes the record it is given and fills it from
// its own table of values (names, sizes, flags, bounds, operations); none touches the state area.
// Method selection reaches them through its table of names.
#pragma once

#include <cstdint>

#include "rng/method.h"

namespace qpr {
namespace rng {

// Mersenne Twister family (rng/mt/).
void initMthybrid(RngMethod* record, uint64_t options);
void initMt1998(RngMethod* record, uint64_t options);
void initMt32(RngMethod* record, uint64_t options);
void initMt64(RngMethod* record, uint64_t options);

// XORSHIFT and XORGENS.
void initXor64(RngMethod* record, uint64_t options);
void initXor128(RngMethod* record, uint64_t options);
void initXor1024(RngMethod* record, uint64_t options);
void initXor4096(RngMethod* record, uint64_t options);
void initXorgens(RngMethod* record, uint64_t options);

// Threefry counter generators.
void initFry2x32(RngMethod* record, uint64_t options);
void initFry2x64(RngMethod* record, uint64_t options);
void initFry4x64(RngMethod* record, uint64_t options);

// PCG.
void initPcg32i(RngMethod* record, uint64_t options);
void initPcg64i(RngMethod* record, uint64_t options);

// MurmurHash3 iteration.
void initMh3(RngMethod* record, uint64_t options);

// Subtract-key sequences.
void initSubkey32(RngMethod* record, uint64_t options);
void initSubkey64(RngMethod* record, uint64_t options);

// Legacy RANUNI.
void initRanuni(RngMethod* record, uint64_t options);

// The processor's RDRAND generator.
void initRdrand(RngMethod* record, uint64_t options);

}  // namespace rng
}  // namespace qpr
