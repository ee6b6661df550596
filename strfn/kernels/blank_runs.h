// The blanks at either end of a value in the session's encoding, for the functions that trim,
// strip and align: where the text starts once its leading blanks are skipped, and where it ends
// once its trailing blanks are dropped.
//
// What counts as a blank depends on the encoding: the byte 0x20 everywhere; in the table-driven
// double-byte kinds also the double-byte blank pair (only where a character starts); in UTF-8
// also 0x09..0x0D and the multi-byte White_Space characters; in shift-code also an empty shift
// pair 0x0E 0x0F and the double-byte blank 0x40 0x40 inside a shift-out run. A shift-out run
// that holds nothing but blanks is a blank as a whole; one that starts (or ends) with blanks and
// holds other characters too loses just those blanks, and the run's shift byte moves to stay
// next to its first (or last) remaining character.
#pragma once

#include <cstdint>

#include "strfn/kernels/encoding.h"

namespace qpr {
namespace mb {

struct LeadingBlanks {
    int64_t textStart = 0;     // offset of the text after the blanks (length when all blank)
    bool reopenShift = false;  // the text is a shift-out byte followed by data[textStart + 1 ..]:
                               // data[textStart] is the last skipped blank byte, not the 0x0E
};

// Skips the value's leading blanks, one blank at a time.
LeadingBlanks skipLeadingBlanks(const SessionEncoding& enc, const uint8_t* data, int64_t length);

struct TrailingBlanks {
    int64_t textLength = 0;   // bytes of text left (0 when all blank)
    bool closeMoved = false;  // the text is data[0 .. textLength − 1) followed by a shift-in:
                              // data[textLength − 1] is the first dropped blank byte, not 0x0F
};

// Drops the value's trailing blanks: trailing 0x20 bytes a word at a time, then one blank at a
// time. Never reads before data[0] (a shift-out run is traced back no further than the value).
TrailingBlanks trimTrailingBlanks(const SessionEncoding& enc, const uint8_t* data, int64_t length);

}  // namespace mb
}  // namespace qpr
