// The session NLS record as the character functions read it, and the one test of what kind of
// session it describes. The record is the host's and read-only; it is reached through host entry
// 13 (host::nlsRecord()) and may be absent, in which case the session counts as single-byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/host.h"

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

// A session is multi-byte when its record exists and its multi-byte flag is set; the flag alone
// decides. The encoding id only says which kind of multi-byte session it is, so a record with
// encoding 20 and the flag clear is a single-byte session, and "UTF-8" always implies
// multi-byte. The vector builder, the hand-off rule and the encoding model all ask these.
inline bool nlsIsMultiByte(const NlsRecord* nls) { return nls != nullptr && nls->multiByte != 0; }
inline bool nlsIsUtf8(const NlsRecord* nls) { return nlsIsMultiByte(nls) && nls->encodingId == NLS_ENCODING_UTF8; }

inline const NlsRecord* sessionNls() { return static_cast<const NlsRecord*>(host::nlsRecord()); }
inline bool sessionIsMultiByte() { return nlsIsMultiByte(sessionNls()); }
inline bool sessionIsUtf8() { return nlsIsUtf8(sessionNls()); }

}  // namespace qpr
