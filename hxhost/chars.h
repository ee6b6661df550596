// The reference host's character services (group 4) and Unicode string service, shared by
// chars_services.cpp (decode, encode, counts, session information, installation),
// chars_cursor.cpp (cursors) and chars_unicode.cpp (the Unicode string service).
//
// Characters are delimited by the session encoding's decoder (encoding.h), so the host agrees
// with the module's stepping rules; every service works on the current session's encoding.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "abi/host_chars.h"
#include "abi/host_unicode.h"

namespace hx {

struct CharServicesState {
    // The Unicode string service (UNI_TABLE_WORDS words each): 8-bit form [0] and 16-bit form
    // [1], one table per encoding (by Encoding), each with that encoding's id in its field.
    std::vector<void*> tables[2][ENCODING_COUNT];
    std::atomic<int64_t> liveStrings{0};   // service strings made and not yet released
    std::atomic<int64_t> listSearches{0};  // calls of the search operation (9): how often a list was scanned
};

// One character of a string: its code, where its bytes are, and whether it sits inside a
// shift-out run (shift-code).
struct HostChar {
    uint32_t code;
    uint32_t offset;
    uint32_t bytes;
    bool wide;
};

// The current session's encoding (None without a session).
Encoding sessionEncodingOf(Host* host);

// How many characters data[0, n) holds (shift bytes are none).
int64_t countChars(Encoding e, const uint8_t* data, size_t n);

// The characters of data[from, to), shift bytes stepped over.
std::vector<HostChar> charsOf(Encoding e, const uint8_t* data, size_t from, size_t to);

// The prefix function of a code sequence (the failure table of a Knuth-Morris-Pratt search):
// border[k] is the length of the longest proper prefix of codes[0..k] that is also its suffix.
std::vector<size_t> prefixFunction(const std::vector<uint32_t>& codes);

// The session's wide blank: code and bytes (0x20 and one blank byte when it has none).
uint32_t wideBlankCode(Encoding e);

// Whether a code counts as a blank for trailing-blank trimming in the encoding.
bool isTrimBlank(Encoding e, uint32_t code);

// Installers of the three parts (called by installCharServices / removeCharServices).
void installCursorServices(Host& host);
void installUnicodeService(Host& host, CharServicesState& state);

// The Unicode string service table the lookup would answer now (8- or 16-bit form by
// Host::unicodeUnits(), encoding field from the current session).
const void* unicodeServiceTable(Host& host);
// Puts that table into the holder's cache word (120), or clears the word (then the module looks
// the table up by name on every call).
void cacheUnicodeServiceTable(Host& host, bool cached);
// Marks the service unavailable (or available again) in both forms.
void setUnicodeServiceAvailable(Host& host, bool available);
// Service strings the module has made and not yet released.
int64_t liveUnicodeStrings(Host& host);
// Calls of the service's search operation so far: a test of how often a call scans a list.
int64_t unicodeListSearches(Host& host);

}  // namespace hx
