// The per-session library state as the host sees it: one 224-byte block per host session, made on
// first need from the session's pool and registered as session item 37. It holds the session's RNG
// object, the default word delimiters of SCAN and the "YEARCUTOFF" option. Fields the module does
// not own are kept as opaque bytes so their offsets stay pinned.
//
// The block is made by the module's top layer (module/library_state.cpp), which alone knows how to
// build an RNG object; the functions below only find it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/callframe.h"
#include "abi/host.h"

namespace qpr {

namespace rng {
struct RngObject;
}

constexpr size_t DELIMITER_TABLE_BYTES = 256;
constexpr uint64_t LIBRARY_STATE_MARKER_BITS = 0xC00921FB54442D18ull;  // -pi, read by the host only
// Bytes that separate words for SCAN when the caller gives no delimiter list: the one list of
// them, which the Unicode-service paths use too (strfn/service/unicode_service.h).
constexpr const char DEFAULT_DELIMITERS[] = " .<(+&!$*);^-/,%|";

// Sets entry b of a 256-entry table to 1 for each byte b of DEFAULT_DELIMITERS.
inline void markDefaultDelimiters(uint8_t* table) {
    for (const char* p = DEFAULT_DELIMITERS; *p != '\0'; ++p) table[static_cast<uint8_t>(*p)] = 1;
}

struct LibraryState {
    uint32_t hostWord;                   // +0   not written by the module
    uint32_t zeroWord;                   // +4   0
    rng::RngObject* rng;                 // +8   the session's RNG object
    uint8_t hostOwned1[8];               // +16
    double marker;                       // +24  -pi
    uint8_t hostOwned2[16];              // +32
    uint8_t* defaultDelimiters;          // +48  256 entries, 1 = default word delimiter
    double yearCutoff;                   // +56  host option "YEARCUTOFF"
    uint8_t* secondTable;                // +64  256 zero bytes, not read by the module
    char sessionText[8];                 // +72  filled by the host
    uint16_t sessionTextLength;          // +80  without trailing blanks
    uint8_t hostOwned3[142];             // +82
};
static_assert(offsetof(LibraryState, hostWord) == 0, "LibraryState layout");
static_assert(offsetof(LibraryState, zeroWord) == 4, "LibraryState layout");
static_assert(offsetof(LibraryState, rng) == 8, "LibraryState layout");
static_assert(offsetof(LibraryState, hostOwned1) == 16, "LibraryState layout");
static_assert(offsetof(LibraryState, marker) == 24, "LibraryState layout");
static_assert(offsetof(LibraryState, hostOwned2) == 32, "LibraryState layout");
static_assert(offsetof(LibraryState, defaultDelimiters) == 48, "LibraryState layout");
static_assert(offsetof(LibraryState, yearCutoff) == 56, "LibraryState layout");
static_assert(offsetof(LibraryState, secondTable) == 64, "LibraryState layout");
static_assert(offsetof(LibraryState, sessionText) == 72, "LibraryState layout");
static_assert(offsetof(LibraryState, sessionTextLength) == 80, "LibraryState layout");
static_assert(offsetof(LibraryState, hostOwned3) == 82, "LibraryState layout");
static_assert(sizeof(LibraryState) == 224, "LibraryState layout");

// The call's session: the block's own, or, when the host left it null, the host's current session,
// which is then stored in the block as the frame asks. Functions that need the session call this
// first.
inline void* callSession(ArgBlock* args) {
    if (args->session == nullptr) args->session = host::currentSession();
    return args->session;
}

// The library state of the call's session (resolving a null session as callSession does), created
// on first use. A state that cannot be had is fatal (1016).
LibraryState* getLibraryState(ArgBlock* args);

}  // namespace qpr
