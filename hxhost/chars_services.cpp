// Group 4, the character services: decode, decode a byte range, encode, character counts and
// runs, the session's character information and blank; and the installation of group 4 and the
// Unicode string service.
#include <algorithm>
#include <cstring>

#include "hxhost/chars.h"
#include "hxhost/services2.h"

namespace hx {

namespace hh = qpr::host;

Encoding sessionEncodingOf(Host* host) {
    Session* s = host ? host->currentSession() : nullptr;
    return s ? s->encoding : Encoding::None;
}

std::vector<HostChar> charsOf(Encoding e, const uint8_t* data, size_t from, size_t to) {
    std::vector<HostChar> out;
    if (data == nullptr) return out;
    CharDecoder decoder(e);
    for (size_t i = from; i < to;) {
        const CharStep s = decoder.next(data, to, i);
        if (!s.shift) out.push_back({s.code, static_cast<uint32_t>(i), static_cast<uint32_t>(s.length), decoder.shifted()});
        i += s.length;
    }
    return out;
}

std::vector<size_t> prefixFunction(const std::vector<uint32_t>& codes) {
    std::vector<size_t> border(codes.size(), 0);
    for (size_t k = 1, b = 0; k < codes.size(); ++k) {
        while (b > 0 && codes[k] != codes[b]) b = border[b - 1];
        if (codes[k] == codes[b]) ++b;
        border[k] = b;
    }
    return border;
}

int64_t countChars(Encoding e, const uint8_t* data, size_t n) {
    if (data == nullptr) return 0;
    if (e == Encoding::None || e == Encoding::Latin1) return static_cast<int64_t>(n);
    CharDecoder decoder(e);
    int64_t count = 0;
    for (size_t i = 0; i < n;) {
        const CharStep s = decoder.next(data, n, i);
        count += s.shift ? 0 : 1;
        i += s.length;
    }
    return count;
}

uint32_t wideBlankCode(Encoding e) {
    switch (e) {
        case Encoding::ShiftJis:
        case Encoding::EucJp:
        case Encoding::ShiftCode:
            return 0x3000;
        default:
            return 0x20;
    }
}

bool isTrimBlank(Encoding e, uint32_t code) { return code == 0x20 || code == wideBlankCode(e); }

namespace {

Host* hostFor(int slot) {
    Host* h = Host::current();
    h->checkUsed(hh::HX_GROUP_CHARS, slot);
    return h;
}

int64_t copyCodes(const std::vector<uint32_t>& codes, uint32_t* out, int64_t capacity) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(codes.size()), std::max<int64_t>(capacity, 0));
    if (n > 0) std::memcpy(out, codes.data(), sizeof(uint32_t) * static_cast<size_t>(n));
    return n;
}

std::vector<uint32_t> codesOf(Encoding e, const uint8_t* data, size_t from, size_t to) {
    std::vector<uint32_t> codes;
    if (data == nullptr) return codes;
    CharDecoder decoder(e);
    for (size_t i = from; i < to;) {
        const CharStep s = decoder.next(data, to, i);
        if (!s.shift) codes.push_back(s.code);
        i += s.length;
    }
    return codes;
}

int64_t decode(const uint8_t* data, int64_t length, uint32_t* codes, int64_t capacity, int64_t) {
    Host* h = hostFor(hh::HX_SLOT_DECODE);
    if (data == nullptr || length <= 0) return 0;
    CharDecoder decoder(sessionEncodingOf(h));
    const size_t n = static_cast<size_t>(length);
    int64_t count = 0;
    for (size_t i = 0; i < n && count < capacity;) {
        const CharStep s = decoder.next(data, n, i);
        if (!s.shift) codes[count++] = s.code;
        i += s.length;
    }
    return count;
}

// The blanks decode-range leaves out at the end (HX_DECODE_NO_TRAILING), which right alignment
// moves to the front: those every trimming blank rule of the encoding knows. In UTF-8 that is
// the White_Space set (0x20, 0x09..0x0D and the multi-byte white space); elsewhere the blank and
// the session's wide blank.
bool isAlignmentBlank(Encoding e, uint32_t code) {
    if (e != Encoding::Utf8) return isTrimBlank(e, code);
    if (code == 0x20 || (code >= 0x09 && code <= 0x0D) || (code >= 0x2000 && code <= 0x200A)) return true;
    switch (code) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return false;
    }
}

int64_t decodeRange(const uint8_t* data, int64_t start, int64_t count, uint32_t* codes, int64_t capacity,
                    uint32_t options) {
    Host* h = hostFor(hh::HX_SLOT_DECODE_RANGE);
    if (data == nullptr || count <= 0 || start < 0) return 0;
    const Encoding e = sessionEncodingOf(h);
    int64_t from = start;
    int64_t to = start + count;
    if (options & hh::HX_DECODE_REVERSED) {
        // start is the range's last byte.
        to = start + 1;
        from = std::max<int64_t>(0, to - count);
    }
    std::vector<uint32_t> codes8 = codesOf(e, data, static_cast<size_t>(from), static_cast<size_t>(to));
    if ((options & hh::HX_DECODE_NO_TRAILING) == hh::HX_DECODE_NO_TRAILING) {
        while (!codes8.empty() && isAlignmentBlank(e, codes8.back())) codes8.pop_back();
    }
    if (options & hh::HX_DECODE_REVERSED) std::reverse(codes8.begin(), codes8.end());
    return copyCodes(codes8, codes, capacity);
}

int64_t encode(const uint32_t* codes, int64_t count, uint8_t* out, int64_t capacity) {
    Host* h = hostFor(hh::HX_SLOT_ENCODE);
    const Encoding e = sessionEncodingOf(h);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(std::max<int64_t>(capacity, 0)));
    bool shifted = false;
    for (int64_t i = 0; i < count && codes != nullptr; ++i) {
        const size_t mark = bytes.size();
        bool nextShifted = shifted;
        if (!encodeChar(e, codes[i], &nextShifted, &bytes)) continue;  // no bytes for it: left out
        // Room for the shift-in that would close the run must remain.
        const size_t closing = nextShifted ? 1 : 0;
        if (static_cast<int64_t>(bytes.size() + closing) > capacity) {
            bytes.resize(mark);
            break;
        }
        shifted = nextShifted;
    }
    finishShift(e, &shifted, &bytes);
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return static_cast<int64_t>(bytes.size());
}

uint32_t charInfo(int32_t kind, hh::CharInfo* record) {
    Host* h = hostFor(hh::HX_SLOT_CHAR_INFO);
    if (kind != hh::HX_CHAR_INFO_SESSION || record == nullptr) return 1;
    std::memset(record, 0, sizeof *record);
    Session* s = h->currentSession();
    const Encoding e = sessionEncodingOf(h);
    record->kind = static_cast<uint32_t>(kind);
    record->encodingId = s && s->nls ? s->nls->encodingId : 0;
    record->multiByte = s && s->nls ? s->nls->multiByte : 0;
    record->maxCharBytes = e == Encoding::Utf8 ? 4 : (record->multiByte ? 2 : 1);
    record->shiftEncoding = e == Encoding::ShiftCode ? 1 : 0;
    record->blankCode = wideBlankCode(e);
    if (record->blankCode != 0x20 && s && s->nls) {
        record->blankLength = 2;
        record->blankBytes[0] = s->nls->dbcsBlankLead;
        record->blankBytes[1] = s->nls->dbcsBlankTrail;
    }
    return 0;
}

int64_t charCount(const uint8_t* data, int64_t length) {
    Host* h = hostFor(hh::HX_SLOT_CHAR_COUNT);
    if (data == nullptr || length <= 0) return 0;
    const Encoding e = sessionEncodingOf(h);
    if (e == Encoding::Utf8) {
        // The module's rule: every byte that is not a continuation byte starts a character.
        int64_t n = 0;
        for (int64_t i = 0; i < length; ++i) n += (data[i] & 0xC0) != 0x80;
        return n;
    }
    return countChars(e, data, static_cast<size_t>(length));
}

// A run of single-byte or of double-byte characters at the start of data. In shift-code a
// double-byte run starts with its shift-out and ends before the shift-in, which begins the next
// single-byte run, so each run is read without knowing what came before it and half a double-byte
// run's bytes (rounded down) is its number of characters.
int64_t shiftCodeRun(const uint8_t* data, size_t n, bool wantDouble) {
    size_t i = 0;
    if (wantDouble) {
        if (i < n && data[i] == SHIFT_OUT) ++i;
        while (i + 1 < n && data[i] != SHIFT_IN && data[i] != SHIFT_OUT) i += 2;
        if (i + 1 == n && data[i] != SHIFT_IN) ++i;  // a cut-off last byte belongs to the run
    } else {
        while (i < n && data[i] != SHIFT_OUT) ++i;
    }
    return i == n ? -static_cast<int64_t>(i) : static_cast<int64_t>(i);
}

// Runs follow the delimiting rule the module steps with (ruleLength): a lead byte starts a
// double-byte character whatever its pair decodes to, and in UTF-8 the "double-byte" runs are the
// runs of characters of more than one byte. A character cut off at the end belongs to the run.
int64_t runLength(const hh::CharInfo*, const uint8_t* data, int64_t length, int32_t kind) {
    Host* h = hostFor(hh::HX_SLOT_RUN_LENGTH);
    if (data == nullptr || length <= 0) return 0;
    const Encoding e = sessionEncodingOf(h);
    const bool wantDouble = kind == hh::HX_RUN_DOUBLE;
    const size_t n = static_cast<size_t>(length);
    if (e == Encoding::ShiftCode) return shiftCodeRun(data, n, wantDouble);
    size_t i = 0;
    while (i < n) {
        const size_t len = ruleLength(e, data, i, false);
        if ((len > 1) != wantDouble) return static_cast<int64_t>(i);
        i += len;
    }
    return -static_cast<int64_t>(n);
}

uint32_t blankCode() { return wideBlankCode(sessionEncodingOf(hostFor(hh::HX_SLOT_BLANK_CODE))); }

}  // namespace

void installCharServices(Host& host) {
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_DECODE, reinterpret_cast<void*>(&decode));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_DECODE_RANGE, reinterpret_cast<void*>(&decodeRange));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_ENCODE, reinterpret_cast<void*>(&encode));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_CHAR_INFO, reinterpret_cast<void*>(&charInfo));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_CHAR_COUNT, reinterpret_cast<void*>(&charCount));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_RUN_LENGTH, reinterpret_cast<void*>(&runLength));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_BLANK_CODE, reinterpret_cast<void*>(&blankCode));
    installCursorServices(host);
    auto* state = new CharServicesState();
    host.chars_ = state;
    installUnicodeService(host, *state);
}

void removeCharServices(Host& host) {
    void** holder = unicodeHolder(host);
    if (holder != nullptr) {
        holder[hh::UNI_HOLDER_CACHED_TABLE] = nullptr;
        holder[hh::UNI_HOLDER_LOOKUP] = nullptr;
    }
    delete host.chars_;
    host.chars_ = nullptr;
}

}  // namespace hx
