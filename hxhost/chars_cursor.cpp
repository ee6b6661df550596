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
#include <unordered_map>

#include "hxhost/chars.h"

namespace hx {

namespace hh = qpr::host;

namespace {

Encoding encodingFor(int slot) {
    Host* h = Host::current();
    h->checkUsed(hh::HX_GROUP_CHARS, slot);
    return sessionEncodingOf(h);
}

// The characters of a cursor's text from its place (or from the start), one at a time.
class CharWalk {
public:
    CharWalk(Encoding e, const hh::CharCursor* c, bool fromPlace)
        : decoder_(e), data_(c->data), end_(c->data ? c->length : 0), at_(fromPlace ? c->counter : 0) {
        decoder_.setShifted(fromPlace && c->shiftState != 0);
    }
    bool next(HostChar* ch) {
        while (at_ < end_) {
            const CharStep s = decoder_.next(data_, end_, at_);
            const size_t at = at_;
            at_ += s.length;
            if (s.shift) continue;
            *ch = {s.code, static_cast<uint32_t>(at), static_cast<uint32_t>(s.length), decoder_.shifted()};
            return true;
        }
        return false;
    }

private:
    CharDecoder decoder_;
    const uint8_t* data_;
    size_t end_;
    size_t at_;
};

std::vector<HostChar> wholeText(Encoding e, const hh::CharCursor* c) {
    std::vector<HostChar> out;
    CharWalk w(e, c, false);
    HostChar ch;
    while (w.next(&ch)) out.push_back(ch);
    return out;
}

// A character's bytes as they stand in its string (without shift bytes).
struct Piece {
    const uint8_t* bytes;
    uint32_t length;
    bool wide;
};

Piece pieceOf(const hh::CharCursor* c, const HostChar& ch) { return {c->data + ch.offset, ch.bytes, ch.wide}; }

// Text being written: data[0, size) in use, never more than `limit` bytes.
struct Text {
    uint8_t* data;
    size_t size;
    size_t limit;
};

// The shift state at the end of shift-code text: set by its last shift byte.
bool shiftedAtEnd(const Text& t) {
    for (size_t i = t.size; i > 0; --i) {
        const uint8_t b = t.data[i - 1];
        if (b == SHIFT_OUT || b == SHIFT_IN) return b == SHIFT_OUT;
    }
    return false;
}

// Appends pieces to the text as long as each fits within its limit (with the shift-in a
// shift-code run still needs); returns how many were taken. The text must have been built by
// this function or be a whole string of the encoding. Nothing is written past the limit, not
// even for a moment, so the text may be the destination cursor's own data.
class Assembler {
public:
    Assembler(Encoding e, Text* text) : shiftCode_(e == Encoding::ShiftCode), text_(text) {
        // A closing shift-in is reopened by a wide piece.
        if (shiftCode_) shifted_ = shiftedAtEnd(*text);
    }
    bool add(const Piece& piece) {
        Text& t = *text_;
        bool reopen = false;
        size_t prefix = 0;
        uint8_t prefixByte = 0;
        if (shiftCode_ && piece.wide && !shifted_) {
            reopen = t.size > 0 && t.data[t.size - 1] == SHIFT_IN;
            if (!reopen) prefix = 1, prefixByte = SHIFT_OUT;
        } else if (shiftCode_ && !piece.wide && shifted_) {
            prefix = 1, prefixByte = SHIFT_IN;
        }
        const bool nextShifted = shiftCode_ ? piece.wide : false;
        const size_t base = reopen ? t.size - 1 : t.size;
        const size_t end = base + prefix + piece.length;
        if (end + (nextShifted ? 1 : 0) > t.limit) return false;
        if (prefix) t.data[base] = prefixByte;
        if (piece.length) std::memmove(t.data + base + prefix, piece.bytes, piece.length);
        t.size = end;
        shifted_ = nextShifted;
        return true;
    }
    // Closes an open run (room for the shift-in was kept).
    void finish() {
        if (shiftCode_ && shifted_ && text_->size < text_->limit) text_->data[text_->size++] = SHIFT_IN;
        shifted_ = false;
    }

private:
    bool shiftCode_;
    bool shifted_ = false;
    Text* text_;
};

size_t assemble(Encoding e, const std::vector<Piece>& pieces, Text* text) {
    Assembler a(e, text);
    size_t taken = 0;
    while (taken < pieces.size() && a.add(pieces[taken])) ++taken;
    a.finish();
    return taken;
}

// The cursor's data as text to append to (the cursor's limit bounds it).
Text textOf(hh::CharCursor* c) { return Text{c->data, c->data ? c->length : 0, c->data ? c->limit : 0}; }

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

// The codes of a cursor's text from its place, kept for the next search of the same text: the
// module searches one list for each character of another, and the list's bytes are compared
// (not decoded) to know it is the same. A text is kept once it is searched twice in a row.
struct SearchedText {
    Encoding encoding = Encoding::None;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t counter = 0;
    uint16_t shiftState = 0;
    std::string bytes;
    bool kept = false;
    std::vector<uint32_t> codes;
    std::unordered_map<uint32_t, uint32_t> firstAt;  // code → index of its first place

    bool same(Encoding e, const hh::CharCursor* c) const {
        return encoding == e && data == c->data && length == c->length && counter == c->counter &&
               shiftState == c->shiftState && bytes.size() == c->length - c->counter &&
               std::memcmp(bytes.data(), c->data + c->counter, bytes.size()) == 0;
    }
    void remember(Encoding e, const hh::CharCursor* c) {
        encoding = e;
        data = c->data;
        length = c->length;
        counter = c->counter;
        shiftState = c->shiftState;
        bytes.assign(reinterpret_cast<const char*>(c->data + c->counter), c->length - c->counter);
        kept = false;
        codes.clear();
        firstAt.clear();
    }
    void keep(Encoding e, const hh::CharCursor* c) {
        CharWalk w(e, c, true);
        HostChar ch;
        while (w.next(&ch)) {
            firstAt.emplace(ch.code, static_cast<uint32_t>(codes.size()));
            codes.push_back(ch.code);
        }
        kept = true;
    }
};

constexpr uint32_t KEPT_LIST_BYTES = 1 << 16;

SearchedText& searchedText() {
    thread_local SearchedText t;
    return t;
}

// The first index (from 0) at which the needle's codes stand, reading the haystack's codes in
// turn; a match must start before `limit` when that is positive. Linear in both (the failure
// table of a Knuth-Morris-Pratt search).
template <class NextCode>
int64_t searchCodes(const std::vector<uint32_t>& want, int64_t limit, NextCode nextCode) {
    const std::vector<size_t> border = prefixFunction(want);
    size_t matched = 0;
    uint32_t code;
    for (int64_t i = 0; nextCode(&code); ++i) {
        while (matched > 0 && want[matched] != code) matched = border[matched - 1];
        if (want[matched] == code) ++matched;
        const int64_t start = i + 1 - static_cast<int64_t>(matched);
        if (limit > 0 && start >= limit) return -1;
        if (matched == want.size()) return start;
    }
    return -1;
}

// ---- the services -----------------------------------------------------------------------------

// Places the cursor at the first character that starts at or after byte `at`, stepping from the
// start so that the shift state there is known.
uint32_t placeAtByte(Encoding e, hh::CharCursor* c, int64_t at) {
    CharDecoder d(e);
    size_t i = 0;
    while (i < c->length && static_cast<int64_t>(i) < at) {
        const CharStep s = d.next(c->data, c->length, i);
        i += s.length;
        if (!s.shift) ++c->spare;
    }
    c->counter = static_cast<uint32_t>(i);
    c->shiftState = d.shifted() ? 1 : 0;
    return at > static_cast<int64_t>(c->length) ? 1 : 0;
}

uint32_t cursorSet(hh::CharCursor* c, int64_t index) {
    const Encoding e = encodingFor(hh::HX_SLOT_CURSOR_SET);
    resetPlace(c);
    if (c->data == nullptr) c->length = 0;
    if (c->options & hh::CURSOR_BYTE_COUNTS) return placeAtByte(e, c, index);
    if (e == Encoding::None || e == Encoding::Latin1) {
        // Every byte is a character.
        const int64_t n = std::min<int64_t>(std::max<int64_t>(index, 0), c->length);
        c->counter = static_cast<uint32_t>(n);
        c->spare = static_cast<uint64_t>(n);
        return index > n ? 1 : 0;
    }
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
    if (!bytes.empty()) std::memcpy(c->data, bytes.data(), bytes.size());
    c->length = static_cast<uint32_t>(bytes.size());
    resetPlace(c);
    return static_cast<int64_t>(bytes.size());
}

int64_t cursorIndex(hh::CharCursor* c, int64_t) {
    Host::current()->checkUsed(hh::HX_GROUP_CHARS, hh::HX_SLOT_CURSOR_INDEX);
    return static_cast<int64_t>(c->spare);
}

int64_t cursorFind(hh::CharCursor* c, int64_t limit, hh::CharCursor* needle) {
    const Encoding e = encodingFor(hh::HX_SLOT_CURSOR_FIND);
    std::vector<uint32_t> want;
    CharWalk wn(e, needle, false);
    HostChar ch;
    while (wn.next(&ch)) want.push_back(ch.code);
    if (want.empty()) return 0;
    if (c->data == nullptr) return -1;
    SearchedText& seen = searchedText();
    // Lists are short; a long text searched once is not worth a copy.
    const bool listSized = c->length - c->counter <= KEPT_LIST_BYTES;
    if (listSized && !seen.same(e, c)) {
        seen.remember(e, c);
    } else if (listSized && !seen.kept) {
        seen.keep(e, c);
    }
    if (listSized && seen.kept) {
        if (want.size() == 1) {
            const auto at = seen.firstAt.find(want[0]);
            if (at == seen.firstAt.end() || (limit > 0 && at->second >= limit)) return -1;
            return at->second;
        }
        size_t k = 0;
        return searchCodes(want, limit, [&](uint32_t* code) {
            if (k == seen.codes.size()) return false;
            *code = seen.codes[k++];
            return true;
        });
    }
    CharWalk w(e, c, true);
    return searchCodes(want, limit, [&](uint32_t* code) {
        HostChar ch;
        if (!w.next(&ch)) return false;
        *code = ch.code;
        return true;
    });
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
    CharWalk wa(e, a, true), wb(e, b, true);
    for (int64_t i = 0; count <= 0 || i < count; ++i) {
        HostChar ca, cb;
        const bool haveA = wa.next(&ca), haveB = wb.next(&cb);
        if (!haveA && !haveB) break;
        const Piece pa = haveA ? pieceOf(a, ca) : blank;
        const Piece pb = haveB ? pieceOf(b, cb) : blank;
        const int c = compareBytes(pa, pb);
        if (c != 0) return c < 0 ? -(i + 1) : i + 1;
    }
    return 0;
}

// Appends the source's characters from its place (at most `count` when positive, all otherwise)
// to the destination in place; returns the bytes added and, in *missing (when asked for), the
// bytes of the characters that did not fit.
int64_t appendChars(Encoding e, hh::CharCursor* dst, const hh::CharCursor* src, bool fromPlace, int64_t count,
                    int64_t* missing) {
    // With byte counts the count bounds the source bytes from the cursor's start, not characters.
    const bool byteCounts = fromPlace && count > 0 && (src->options & hh::CURSOR_BYTE_COUNTS) != 0;
    const int64_t byteEnd = static_cast<int64_t>(src->start) + count;
    if (byteCounts) count = 0;
    Text text = textOf(dst);
    const size_t before = text.size;
    Assembler assembler(e, &text);
    CharWalk w(e, src, fromPlace);
    HostChar ch;
    if (missing) *missing = 0;
    bool full = false;
    for (int64_t taken = 0; (count <= 0 || taken < count) && w.next(&ch); ++taken) {
        if (byteCounts && static_cast<int64_t>(ch.offset + ch.bytes) > byteEnd) break;
        if (!full && assembler.add(pieceOf(src, ch))) continue;
        full = true;
        if (!missing) break;
        *missing += ch.bytes;
    }
    assembler.finish();
    dst->length = static_cast<uint32_t>(text.size);
    return static_cast<int64_t>(text.size) - static_cast<int64_t>(before);
}

int64_t cursorCopy(hh::CharCursor* src, int64_t count, hh::CharCursor* dst) {
    const Encoding e = encodingFor(hh::HX_SLOT_CURSOR_COPY);
    return appendChars(e, dst, src, true, count, nullptr);
}

int64_t cursorAppend(hh::CharCursor* dst, hh::CharCursor* piece) {
    const Encoding e = encodingFor(hh::HX_SLOT_CURSOR_APPEND);
    int64_t missing = 0;
    appendChars(e, dst, piece, false, 0, &missing);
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
    std::vector<uint8_t> out(c->limit);
    Text written{out.data(), 0, c->limit};
    const size_t taken = assemble(e, pieces, &written);
    if (taken < pieces.size()) {
        int64_t missing = 0;
        for (size_t i = taken; i < pieces.size(); ++i) missing += pieces[i].length;
        return missing;
    }
    if (written.size) std::memcpy(c->data, out.data(), written.size);
    c->length = static_cast<uint32_t>(written.size);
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
