// The session NLS record as the character functions read it. The record is the host's and
// read-only; it is reached through host entry 13 (host::nlsRecord()) and may be absent, in which
// case the session counts as single-byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qpr {

constexpr uint32_t NLS_ENCODING_SINGLE_SHIFT = 10;  // double-byte with a single-shift byte
constexpr uint32_t NLS_ENCODING_UTF8 = 20;
constexpr uint8_t NLS_BYTE_STARTS_PAIR = 0x04;      // byteClass bit: byte starts a two-byte character
constexpr size_t NLS_AUX_SINGLE_SHIFT_FLAG = 30;     // auxTable bytes read for encoding 10
constexpr size_t NLS_AUX_SINGLE_SHIFT_BYTE = 32;

struct NlsRecord {
    uint8_t hostOwned0[48];
    const uint8_t* auxTable;   // +48
    uint8_t hostOwned1[16];
    uint8_t multiByte;         // +72
    uint8_t hostOwned2[3];
    uint32_t encodingId;       // +76
    uint8_t hostOwned3[12];
    uint32_t shiftEncoding;    // +92
    uint8_t hostOwned4[12];
    uint8_t dbcsBlankLead;     // +108
    uint8_t dbcsBlankTrail;    // +109
    uint8_t hostOwned5[584];
    uint8_t byteClass[256];    // +694
    uint8_t hostOwned6[2];
};
static_assert(offsetof(NlsRecord, auxTable) == 48, "NlsRecord layout");
static_assert(offsetof(NlsRecord, multiByte) == 72, "NlsRecord layout");
static_assert(offsetof(NlsRecord, encodingId) == 76, "NlsRecord layout");
static_assert(offsetof(NlsRecord, shiftEncoding) == 92, "NlsRecord layout");
static_assert(offsetof(NlsRecord, dbcsBlankLead) == 108, "NlsRecord layout");
static_assert(offsetof(NlsRecord, dbcsBlankTrail) == 109, "NlsRecord layout");
static_assert(offsetof(NlsRecord, byteClass) == 694, "NlsRecord layout");
static_assert(sizeof(NlsRecord) == 952, "NlsRecord layout");

}  // namespace qpr
