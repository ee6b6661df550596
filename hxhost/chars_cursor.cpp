// Group 4 cursors: walking a string character by character, finding, comparing, copying,
// appending and replacing characters in the session encoding.
//
// The host keeps a cursor's place in its host-owned fields: `counter` is the byte offset of the
// current place, `shiftState` whether a shift-out run is open there, `spare` the characters passed
// since the start of the data. Writes keep shift-code text well formed: a shift-out before the
// first double-byte character of a run, a shift-in after its last, and never a character whose
// bytes (with the shift-in that closes its run) would pass the cursor's limit.
#include <algorithm>
#include <cstring>

#include "hxhost/chars.h"

namespace hx {

namespace hh = qpr::host;

namespace {

Encoding encodingFor(int slot) {
    Host* h = Host::current();
    h->checkUsed(hh::HX_GROUP_CHARS, slot);
    return sessionEncodingOf(h);
}

// The characters from byte `from` (in the given shift state) to the end of the cursor's text.
std::vector<HostChar> charsFrom(Encoding e, const uint8_t* data, size_t from, size_t to, bool shifted) {
    std::vector<HostChar> out;
    if (data == nullptr) return out;
    CharDecoder decoder(e);
    decoder.setShifted(shifted);
    for (size_t i = from; i < to;) {
        const CharStep s = decoder.next(data, to, i);
        if (!s.shift) out.push_back({s.code, static_cast<uint32_t>(i), static_cast<uint32_t>(s.length), decoder.shifted()});
        i += s.length;
    }
    return out;
}

std::vector<HostChar> charsAtPlace(Encoding e, const hh::CharCursor* c) {
    return charsFrom(e, c->data, c->counter, c->length, c->shiftState != 0);
}

std::vector<HostChar> wholeText(Encoding e, const hh::CharCursor* c) { return charsFrom(e, c->data, 0, c->length, false); }

// A character's bytes as they stand in its string (without shift bytes).
struct Piece {
    const uint8_t* bytes;
    uint32_t length;
    bool wide;
};

Piece pieceOf(const hh::CharCursor* c, const HostChar& ch) { return {c->data + ch.offset, ch.bytes, ch.wide}; }

// Appends pieces to `text` as long as each fits within `limit` (with the shift-in a shift-code
// run still needs); returns how many were taken. The text must have been built by this function
// or be a whole string of the encoding.
size_t assemble(Encoding e, const std::vector<Piece>& pieces, size_t limit, std::string* text) {
    const bool shiftCode = e == Encoding::ShiftCode;
    bool shifted = false;
    if (shiftCode) {
        // The state at the end of the text; a closing shift-in is reopened by a wide piece.
        CharDecoder d(e);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(text->data());
        for (size_t i = 0; i < text->size();) i += d.next(p, text->size(), i).length;
        shifted = d.shifted();
    }
    size_t taken = 0;
    for (const Piece& piece : pieces) {
        const size_t mark = text->size();
        bool reopened = false;
        bool nextShifted = shifted;
        if (shiftCode) {
            if (piece.wide && !shifted) {
                reopened = !text->empty() && static_cast<uint8_t>(text->back()) == SHIFT_IN;
                if (reopened) {
                    text->pop_back();
                } else {
                    text->push_back(static_cast<char>(SHIFT_OUT));
                }
            } else if (!piece.wide && shifted) {
                text->push_back(static_cast<char>(SHIFT_IN));
            }
            nextShifted = piece.wide;
        }
        text->append(reinterpret_cast<const char*>(piece.bytes), piece.length);
        if (text->size() + (nextShifted ? 1 : 0) > limit) {
            // Back to the text as it was, closing shift-in included.
            text->resize(reopened ? mark - 1 : mark);
            if (reopened) text->push_back(static_cast<char>(SHIFT_IN));
            break;
        }
        shifted = nextShifted;
        ++taken;
    }
    if (shiftCode && shifted) text->push_back(static_cast<char>(SHIFT_IN));
    return taken;
}

// Writes text into the cursor's data (it fits: assemble saw to that) and sets its length.
void store(hh::CharCursor* c, const std::string& text) {
    if (!text.empty()) std::memcpy(c->data, text.data(), text.size());
    c->length = static_cast<uint32_t>(text.size());
}

void resetPlace(hh::CharCursor* c) {
    c->counter = 0;
    c->shiftState = 0;
    c->spare = 0;
}

// Moves the cursor past one character; false at the end.
bool stepOver(Encoding e, hh::CharCursor* c, uint32_t* code) {
    CharDecoder d(e);
    d.setShifted(c->shiftState != 0);
    size_t i = c->counter;
    while (i < c->length) {
        const CharStep s = d.next(c->data, c->length, i);
        i += s.length;
        if (s.shift) continue;
        c->counter = static_cast<uint32_t>(i);
        c->shiftState = d.shifted() ? 1 : 0;
        ++c->spare;
        *code = s.code;
        return true;
    }
    c->counter = static_cast<uint32_t>(i);
    c->shiftState = d.shifted() ? 1 : 0;
    return false;
}

// ---- the services -----------------------------------------------------------------------------

uint32_t cursorSet(hh::CharCursor* c, int64_t index) {
    const Encoding e = encodingFor(hh::HX_SLOT_CURSOR_SET);
    resetPlace(c);
    if (c->data == nullptr) c->length = 0;
    uint32_t code;
    for (int64_t i = 0; i < index; ++i) {
        if (!stepOver(e, c, &code)) return 1;
    }
    return 0;
}

int64_t cursorNext(hh::CharCursor* c) {
    const Encoding e = encodingFor(hh::HX_SLOT_CURSOR_NEXT);
    uint32_t code;
    if (c->data == nullptr || !stepOver(e, c, &code)) return -1;
    return code;
}

int64_t cursorPut(uint32_t code, hh::CharCursor* c) {
    const Encoding e = encodingFor(hh::HX_SLOT_CURSOR_PUT);
    std::string bytes;
    bool shifted = false;
    if (!encodeChar(e, code, &shifted, &bytes)) bytes.clear();
    finishShift(e, &shifted, &bytes);
    if (bytes.size() > c->limit) bytes.clear();
    store(c, bytes);
    resetPlace(c);
    return static_cast<int64_t>(bytes.size());
}

int64_t cursorIndex(hh::CharCursor* c, int64_t) {
    Host::current()->checkUsed(hh::HX_GROUP_CHARS, hh::HX_SLOT_CURSOR_INDEX);
    return static_cast<int64_t>(c->spare);
}

int64_t cursorFind(hh::CharCursor* c, int64_t limit, hh::CharCursor* needle) {
    const Encoding e = encodingFor(hh::HX_SLOT_CURSOR_FIND);
    const std::vector<HostChar> hay = charsAtPlace(e, c);
    const std::vector<HostChar> want = wholeText(e, needle);
    if (want.empty()) return 0;
    if (want.size() > hay.size()) return -1;
    const size_t lastStart = hay.size() - want.size();
    for (size_t i = 0; i <= lastStart; ++i) {
        if (limit > 0 && static_cast<int64_t>(i) >= limit) break;
        bool match = true;
        for (size_t k = 0; k < want.size() && match; ++k) match = hay[i + k].code == want[k].code;
        if (match) return static_cast<int64_t>(i);
    }
    return -1;
}

// Orders two characters by their bytes (a missing character is the blank).
int compareBytes(const Piece& a, const Piece& b) {
    const uint32_t n = std::min(a.length, b.length);
    const int c = n ? std::memcmp(a.bytes, b.bytes, n) : 0;
    if (c != 0) return c;
    return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
}

int64_t cursorCompare(hh::CharCursor* a, hh::CharCursor* b, int64_t count) {
    const Encoding e = encodingFor(hh::HX_SLOT_CURSOR_COMPARE);
    static const uint8_t BLANK = 0x20;
    const Piece blank{&BLANK, 1, false};
    const std::vector<HostChar> ca = charsAtPlace(e, a);
    const std::vector<HostChar> cb = charsAtPlace(e, b);
    const size_t n = std::max(ca.size(), cb.size());
    for (size_t i = 0; i < n; ++i) {
        if (count > 0 && static_cast<int64_t>(i) >= count) break;
        const Piece pa = i < ca.size() ? pieceOf(a, ca[i]) : blank;
        const Piece pb = i < cb.size() ? pieceOf(b, cb[i]) : blank;
        const int c = compareBytes(pa, pb);
        if (c != 0) return c < 0 ? -static_cast<int64_t>(i + 1) : static_cast<int64_t>(i + 1);
    }
    return 0;
}

int64_t appendFrom(Encoding e, hh::CharCursor* dst, const hh::CharCursor* src, const std::vector<HostChar>& chars,
                   size_t* taken) {
    std::vector<Piece> pieces;
    for (const HostChar& ch : chars) pieces.push_back(pieceOf(src, ch));
    std::string text(reinterpret_cast<const char*>(dst->data), dst->data ? dst->length : 0);
    const size_t before = text.size();
    *taken = assemble(e, pieces, dst->limit, &text);
    store(dst, text);
    return static_cast<int64_t>(text.size()) - static_cast<int64_t>(before);
}

int64_t cursorCopy(hh::CharCursor* src, int64_t count, hh::CharCursor* dst) {
    const Encoding e = encodingFor(hh::HX_SLOT_CURSOR_COPY);
    std::vector<HostChar> chars = charsAtPlace(e, src);
    if (count > 0 && static_cast<size_t>(count) < chars.size()) chars.resize(static_cast<size_t>(count));
    size_t taken = 0;
    return appendFrom(e, dst, src, chars, &taken);
}

int64_t cursorAppend(hh::CharCursor* dst, hh::CharCursor* piece) {
    const Encoding e = encodingFor(hh::HX_SLOT_CURSOR_APPEND);
    const std::vector<HostChar> chars = wholeText(e, piece);
    size_t taken = 0;
    appendFrom(e, dst, piece, chars, &taken);
    int64_t missing = 0;
    for (size_t i = taken; i < chars.size(); ++i) missing += chars[i].bytes;
    return missing;
}

int64_t cursorReplace(hh::CharCursor* c, int64_t count, hh::CharCursor* replacement) {
    const Encoding e = encodingFor(hh::HX_SLOT_CURSOR_REPLACE);
    const std::vector<HostChar> text = wholeText(e, c);
    const std::vector<HostChar> with = wholeText(e, replacement);
    const size_t at = std::min<size_t>(c->spare, text.size());
    const size_t resume = std::min<size_t>(at + static_cast<size_t>(std::max<int64_t>(count, 0)), text.size());
    std::vector<Piece> pieces;
    for (size_t i = 0; i < at; ++i) pieces.push_back(pieceOf(c, text[i]));
    for (const HostChar& ch : with) pieces.push_back(pieceOf(replacement, ch));
    for (size_t i = resume; i < text.size(); ++i) pieces.push_back(pieceOf(c, text[i]));
    std::string out;
    const size_t taken = assemble(e, pieces, c->limit, &out);
    if (taken < pieces.size()) {
        int64_t missing = 0;
        for (size_t i = taken; i < pieces.size(); ++i) missing += pieces[i].length;
        return missing;
    }
    store(c, out);
    return 0;
}

// Characters are delimited by the rule the module steps with (ruleLength), not by what their bytes
// decode to, so the answer never ends inside what the module takes for one character. Only the
// first min(length, maxBytes) bytes are read: a character cut off there is not whole. In
// shift-code a shift-in that follows the last whole character within maxBytes goes with it, so
// a run that closes there stays closed.
int64_t wholeLength(hh::CharCursor* c, int64_t maxBytes) {
    const Encoding e = encodingFor(hh::HX_SLOT_WHOLE_LENGTH);
    if (c->data == nullptr || maxBytes <= 0) return 0;
    const size_t n = std::min<size_t>(c->length, static_cast<size_t>(maxBytes));
    size_t whole = 0;
    bool shifted = false;
    for (size_t i = 0; i < n;) {
        const uint8_t b = c->data[i];
        if (e == Encoding::ShiftCode && (b == SHIFT_OUT || b == SHIFT_IN)) {
            shifted = b == SHIFT_OUT;
            ++i;
            if (!shifted) whole = i;
            continue;
        }
        const size_t len = ruleLength(e, c->data, i, shifted);
        if (len > n - i) break;
        i += len;
        whole = i;
    }
    return static_cast<int64_t>(whole);
}

}  // namespace

void installCursorServices(Host& host) {
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_CURSOR_SET, reinterpret_cast<void*>(&cursorSet));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_CURSOR_NEXT, reinterpret_cast<void*>(&cursorNext));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_CURSOR_PUT, reinterpret_cast<void*>(&cursorPut));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_CURSOR_INDEX, reinterpret_cast<void*>(&cursorIndex));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_CURSOR_FIND, reinterpret_cast<void*>(&cursorFind));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_CURSOR_COMPARE, reinterpret_cast<void*>(&cursorCompare));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_CURSOR_COPY, reinterpret_cast<void*>(&cursorCopy));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_CURSOR_APPEND, reinterpret_cast<void*>(&cursorAppend));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_CURSOR_REPLACE, reinterpret_cast<void*>(&cursorReplace));
    host.setSlot(hh::HX_GROUP_CHARS, hh::HX_SLOT_WHOLE_LENGTH, reinterpret_cast<void*>(&wholeLength));
}

}  // namespace hx
