// The Unicode string service: an operation table in two forms. The 8-bit form works on the
// session-encoded bytes themselves; the 16-bit form (Host::unicodeUnits() == 16) converts them to
// UTF-16, where a byte that forms no character becomes the lone surrogate 0xDC00 + byte so that
// nothing is lost on the way back. Character classes and case come from ICU's property API; the
// build without ICU answers them by ASCII rules.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "hxhost/casing.h"
#include "hxhost/chars.h"
#include "hxhost/services2.h"

#if HXHOST_HAVE_ICU
#include <unicode/uchar.h>
#endif

namespace hx {

namespace hh = qpr::host;
using hh::UniIter;
using hh::UniOut;
using hh::UniString;

namespace {

constexpr uint32_t ESCAPE_SURROGATE = 0xDC00;

Encoding encoding() { return sessionEncodingOf(Host::current()); }

bool wide(const UniString* s) { return s->unitBytes == 2; }
const uint8_t* bytesOf(const UniString* s) { return static_cast<const uint8_t*>(s->data); }
const char16_t* unitsOf(const UniString* s) { return static_cast<const char16_t*>(s->data); }

// ---- stepping through a service string --------------------------------------------------------

struct Step {
    uint32_t code = 0;
    int64_t start = 0;
    int64_t units = 0;
    bool shifted = false;  // shift state after the character (8-bit shift-code strings)
};

bool stepWide(const UniString* s, int64_t place, Step* out) {
    const char16_t* u = unitsOf(s);
    if (place >= s->units) return false;
    const uint32_t first = u[place];
    out->start = place;
    out->units = 1;
    out->code = first;
    if (first >= 0xD800 && first <= 0xDBFF && place + 1 < s->units && u[place + 1] >= 0xDC00 && u[place + 1] <= 0xDFFF) {
        out->code = 0x10000 + ((first - 0xD800) << 10) + (static_cast<uint32_t>(u[place + 1]) - 0xDC00);
        out->units = 2;
    } else if (first >= ESCAPE_SURROGATE && first <= ESCAPE_SURROGATE + 0xFF) {
        out->code = UNDECODABLE_BASE + (first - ESCAPE_SURROGATE);
    }
    return true;
}

bool stepNarrow(Encoding e, const UniString* s, int64_t place, bool shifted, Step* out) {
    CharDecoder d(e);
    d.setShifted(shifted);
    const uint8_t* b = bytesOf(s);
    const size_t n = static_cast<size_t>(s->units);
    for (size_t i = static_cast<size_t>(place); i < n;) {
        const CharStep c = d.next(b, n, i);
        if (c.shift) {
            ++i;
            continue;
        }
        out->code = c.code;
        out->start = static_cast<int64_t>(i);
        out->units = static_cast<int64_t>(c.length);
        out->shifted = d.shifted();
        return true;
    }
    return false;
}

bool step(Encoding e, const UniString* s, int64_t place, bool shifted, Step* out) {
    if (s == nullptr || s->data == nullptr) return false;
    return wide(s) ? stepWide(s, place, out) : stepNarrow(e, s, place, shifted, out);
}

bool step(const UniString* s, int64_t place, bool shifted, Step* out) { return step(encoding(), s, place, shifted, out); }

// A view the module made from an iterator's place inside a shift-out run starts shifted.
bool startsShifted(const UniString* s) { return s != nullptr && !wide(s) && (s->flags & hh::UNI_VIEW_SHIFTED) != 0; }

bool isShiftByte(uint8_t b) { return b == SHIFT_OUT || b == SHIFT_IN; }

// The shift state at a unit offset of an 8-bit string: set by the last shift byte before it, or
// by the view's start when there is none. Only shift-code strings have shift bytes.
bool shiftedAt(const UniString* s, int64_t at) {
    if (s == nullptr || wide(s) || s->data == nullptr || encoding() != Encoding::ShiftCode) return startsShifted(s);
    const uint8_t* b = bytesOf(s);
    for (int64_t i = std::min(at, s->units); i > 0; --i) {
        if (isShiftByte(b[i - 1])) return b[i - 1] == SHIFT_OUT;
    }
    return startsShifted(s);
}

// The characters of a service string one after another, without collecting them.
class Walk {
public:
    explicit Walk(const UniString* s) : s_(s), decoder_(encoding()) { decoder_.setShifted(startsShifted(s)); }
    bool next(Step* st) {
        if (s_ == nullptr || s_->data == nullptr) return false;
        if (wide(s_)) {
            if (!stepWide(s_, place_, st)) return false;
            place_ = st->start + st->units;
            return true;
        }
        const uint8_t* b = bytesOf(s_);
        const size_t n = static_cast<size_t>(s_->units);
        while (place_ < s_->units) {
            const CharStep c = decoder_.next(b, n, static_cast<size_t>(place_));
            if (c.shift) {
                ++place_;
                continue;
            }
            st->code = c.code;
            st->start = place_;
            st->units = static_cast<int64_t>(c.length);
            st->shifted = decoder_.shifted();
            place_ += st->units;
            return true;
        }
        return false;
    }

    int64_t place() const { return place_; }
    // Carries on from where another walk of a string with the same units up to here stands.
    void continueFrom(const Walk& other) {
        place_ = other.place_;
        decoder_ = other.decoder_;
    }
    // Moves past the characters that start before `end`, at most `limit` of them when limit ≥ 0;
    // answers how many there were.
    int64_t skipBefore(int64_t end, int64_t limit) {
        if (s_ == nullptr || s_->data == nullptr) return 0;
        end = std::min(end, s_->units);
        const Encoding e = encoding();
        if (!wide(s_) && (e == Encoding::None || e == Encoding::Latin1)) {
            // Every unit is a character.
            const int64_t taken = std::max<int64_t>(0, limit >= 0 ? std::min(end - place_, limit) : end - place_);
            place_ += taken;
            return taken;
        }
        int64_t taken = 0;
        Step st;
        const uint8_t* b = bytesOf(s_);
        const size_t n = static_cast<size_t>(s_->units);
        while (place_ < end && (limit < 0 || taken < limit)) {
            if (wide(s_)) {
                stepWide(s_, place_, &st);
                place_ += st.units;
                ++taken;
                continue;
            }
            const CharStep c = decoder_.next(b, n, static_cast<size_t>(place_));
            place_ += static_cast<int64_t>(c.length);
            taken += c.shift ? 0 : 1;
        }
        return taken;
    }

private:
    const UniString* s_;
    CharDecoder decoder_;
    int64_t place_ = 0;
};

// ---- stepping backwards -----------------------------------------------------------------------
//
// Backwards, a character's extent is found from the bytes just before the place wherever they
// decide it: a UTF-16 unit or surrogate pair; a UTF-8 sequence ending there (one that decodes
// whole and exactly to the place, otherwise the last byte alone); one byte in single-byte text and
// outside a shift-out run. In the double-byte encodings and inside a shift-out run every
// character takes one or two bytes, so when the byte before the place would begin a two-byte
// character with the byte at the place, it cannot begin one (the place is a boundary): the two
// bytes before the place are the character. Otherwise the string is read forwards from the
// nearest place that is certainly a boundary (after a byte that cannot begin a pair, or at the
// start of the shift-out run), and the boundaries found are kept for the next steps back, so a
// walk from the end to the start reads every byte a bounded number of times. What is kept is
// forgotten when a walk begins and when a string is made or released: a string's bytes stay as
// they are while it is walked.

// Boundaries found by reading forwards: which offsets of data[from, to) begin a character.
struct BoundaryMemo {
    Encoding encoding = Encoding::None;
    const void* data = nullptr;
    int64_t units = 0;
    uint32_t flags = 0;
    int64_t from = 0;
    int64_t to = 0;
    std::vector<uint8_t> starts;
};

BoundaryMemo& boundaryMemo() {
    thread_local BoundaryMemo memo;
    return memo;
}

// A new walk or a new string may reuse the memory of another: the memo is forgotten.
void forgetBoundaries() { boundaryMemo().data = nullptr; }

bool canBeginPair(Encoding e, uint8_t b) { return e == Encoding::ShiftCode || startsPair(e, b); }

// The start of the character that ends at `place` from the memo, or -1.
int64_t memoStart(Encoding e, const UniString* s, int64_t place) {
    const BoundaryMemo& m = boundaryMemo();
    if (m.encoding != e || m.data != s->data || m.units != s->units || m.flags != s->flags) return -1;
    if (place <= m.from || place > m.to) return -1;
    if (place < m.to && !m.starts[static_cast<size_t>(place - m.from)]) return -1;
    if (m.starts[static_cast<size_t>(place - 1 - m.from)]) return place - 1;
    if (place - 2 >= m.from && m.starts[static_cast<size_t>(place - 2 - m.from)]) return place - 2;
    return -1;
}

// Reads data[from, place) forwards in the given state, keeps its boundaries and returns the start
// of the last character before the place (-1 when there is none).
int64_t readForwards(Encoding e, const UniString* s, int64_t from, int64_t place, bool shifted) {
    BoundaryMemo& m = boundaryMemo();
    m.encoding = e;
    m.data = s->data;
    m.units = s->units;
    m.flags = s->flags;
    m.from = from;
    m.to = place;
    m.starts.assign(static_cast<size_t>(place - from), 0);
    int64_t last = -1;
    Step st;
    for (int64_t at = from; at < place && step(e, s, at, shifted, &st) && st.start < place;) {
        m.starts[static_cast<size_t>(st.start - from)] = 1;
        last = st.start;
        at = st.start + st.units;
        shifted = st.shifted;
    }
    return last;
}

// The start of the character that ends at `place` in a double-byte string or a shift-code run in
// the given state (no shift byte just before the place); -1 when there is none.
int64_t pairedStart(Encoding e, const UniString* s, int64_t place, bool shifted) {
    const uint8_t* b = bytesOf(s);
    const int64_t n = s->units;
    if (e == Encoding::ShiftCode && !shifted) return place - 1;
    if (place >= 2 && place < n && canBeginPair(e, b[place - 1])) {
        Step here, before;
        if (step(e, s, place - 1, shifted, &here) && here.start == place - 1 && here.units == 2 &&
            step(e, s, place - 2, shifted, &before) && before.start == place - 2 && before.units == 2) {
            return place - 2;
        }
    }
    const int64_t remembered = memoStart(e, s, place);
    if (remembered >= 0) return remembered;
    // Back to a certain boundary: after a byte that cannot begin a pair (double-byte), or the
    // start of the shift-out run.
    int64_t from = place - 1;
    if (e == Encoding::ShiftCode) {
        while (from > 0 && !isShiftByte(b[from - 1])) --from;
    } else {
        while (from > 0 && canBeginPair(e, b[from - 1])) --from;
    }
    return readForwards(e, s, from, place, shifted);
}

int64_t utf8Start(const uint8_t* b, int64_t place) {
    auto continuation = [](uint8_t x) { return (x & 0xC0) == 0x80; };
    if (!continuation(b[place - 1])) return place - 1;
    for (int64_t k = 2; k <= 4 && place - k >= 0; ++k) {
        const int64_t j = place - k;
        if (continuation(b[j])) continue;
        uint32_t code;
        size_t used;
        if (decodeUtf8(b, static_cast<size_t>(place), static_cast<size_t>(j), &code, &used) && static_cast<int64_t>(used) == k) {
            return j;
        }
        break;
    }
    return place - 1;
}

int64_t wideStart(const char16_t* u, int64_t place) {
    const uint32_t last = u[place - 1];
    if (place >= 2 && last >= 0xDC00 && last <= 0xDFFF && u[place - 2] >= 0xD800 && u[place - 2] <= 0xDBFF) return place - 2;
    return place - 1;
}

// The character that ends at `place` (a boundary), and the shift state at its start; false when
// only shift bytes (or nothing) stand before the place.
bool stepBack(const UniString* s, int64_t place, bool shiftedAtPlace, Step* out, bool* stateBefore) {
    if (s == nullptr || s->data == nullptr || place <= 0) return false;
    place = std::min(place, s->units);
    bool shifted = shiftedAtPlace;
    int64_t start;
    const Encoding e = encoding();
    if (wide(s)) {
        start = wideStart(unitsOf(s), place);
    } else {
        const uint8_t* b = bytesOf(s);
        if (e == Encoding::ShiftCode && isShiftByte(b[place - 1])) {
            while (place > 0 && isShiftByte(b[place - 1])) --place;
            if (place == 0) return false;
            shifted = shiftedAt(s, place);
        }
        switch (e) {
            case Encoding::Utf8: start = utf8Start(b, place); break;
            case Encoding::ShiftJis:
            case Encoding::EucJp:
            case Encoding::ShiftCode: start = pairedStart(e, s, place, shifted); break;
            default: start = place - 1; break;
        }
        if (start < 0) return false;
    }
    if (!step(e, s, start, shifted, out) || out->start != start) return false;
    *stateBefore = shifted;
    return true;
}

// ---- classes and case -------------------------------------------------------------------------

bool isRealCode(uint32_t code) { return code <= 0x10FFFF; }

#if HXHOST_HAVE_ICU
bool isAlphabetic(uint32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool isPunctuation(uint32_t c) { return u_ispunct(static_cast<UChar32>(c)); }
bool isPrintable(uint32_t c) { return u_isprint(static_cast<UChar32>(c)); }
bool isControl(uint32_t c) { return u_iscntrl(static_cast<UChar32>(c)); }
bool isDigit(uint32_t c) { return u_isdigit(static_cast<UChar32>(c)); }
bool isSpace(uint32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool isXDigit(uint32_t c) { return u_isxdigit(static_cast<UChar32>(c)); }
bool isGraphic(uint32_t c) { return u_isgraph(static_cast<UChar32>(c)); }
bool isUpper(uint32_t c) { return u_isupper(static_cast<UChar32>(c)); }
bool isLower(uint32_t c) { return u_islower(static_cast<UChar32>(c)); }
#else
// Without ICU: ASCII rules, with the Latin-1 letters for case so that accented Western text still
// folds.
bool ascii(uint32_t c) { return c < 0x80; }
bool isUpper(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }
bool isLower(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7); }
bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }
bool isAlphabetic(uint32_t c) { return isUpper(c) || isLower(c); }
bool isControl(uint32_t c) { return c < 0x20 || c == 0x7F; }
bool isSpace(uint32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool isGraphic(uint32_t c) { return ascii(c) && c > 0x20 && c < 0x7F; }
bool isPrintable(uint32_t c) { return isGraphic(c) || c == ' '; }
bool isPunctuation(uint32_t c) { return isGraphic(c) && !isAlphabetic(c) && !isDigit(c); }
bool isXDigit(uint32_t c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
#endif

struct ClassEntry {
    hh::UniClass cls;
    bool (*test)(uint32_t);
};
const ClassEntry CLASSES[] = {
    {hh::UNI_CLASS_ALPHABETIC, isAlphabetic}, {hh::UNI_CLASS_PUNCTUATION, isPunctuation},
    {hh::UNI_CLASS_PRINTABLE, isPrintable},   {hh::UNI_CLASS_CONTROL, isControl},
    {hh::UNI_CLASS_DIGIT, isDigit},           {hh::UNI_CLASS_SPACE, isSpace},
    {hh::UNI_CLASS_XDIGIT, isXDigit},         {hh::UNI_CLASS_GRAPHIC, isGraphic},
};

int32_t classTest(int op, uint32_t code, int32_t selector, int32_t classCode) {
    if (!isRealCode(code)) return 0;
    for (const ClassEntry& e : CLASSES) {
        if (e.cls.op == op && e.cls.selector == selector && e.cls.classCode == classCode) return e.test(code) ? 1 : 0;
    }
    return 0;
}

#define HX_CLASS_OP(n) \
    int32_t classTest##n(const void*, uint32_t code, int32_t selector, int32_t cls) { return classTest(n, code, selector, cls); }
HX_CLASS_OP(73)
HX_CLASS_OP(75)
HX_CLASS_OP(76)
HX_CLASS_OP(77)
HX_CLASS_OP(78)
#undef HX_CLASS_OP

int32_t caseTest(const void*, uint32_t code, int32_t which, int32_t) {
    if (!isRealCode(code)) return 0;
    const int32_t kind = isUpper(code) ? hh::UNI_CASE_UPPER : (isLower(code) ? hh::UNI_CASE_LOWER : 0);
    if (which == hh::UNI_CASE_CLASSIFY) return kind;
    return kind == which ? 1 : 0;
}

uint32_t toUpper(const void*, uint32_t code) { return isRealCode(code) ? upperCode(code) : code; }
uint32_t toLower(const void*, uint32_t code) { return isRealCode(code) ? lowerCode(code) : code; }

// ---- strings ----------------------------------------------------------------------------------

void appendUnits(uint32_t code, std::u16string* out) {
    if (code >= UNDECODABLE_BASE) {
        out->push_back(static_cast<char16_t>(ESCAPE_SURROGATE + (code & 0xFF)));
    } else if (code >= 0x10000) {
        out->push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
        out->push_back(static_cast<char16_t>(code));
    }
}

bool tableIsWide(const void* table) { return hh::uniWide(table); }

uint32_t makeString(const void* table, const uint8_t* bytes, int64_t length, UniString* out) {
    forgetBoundaries();
    std::memset(out, 0, sizeof *out);
    out->unitBytes = tableIsWide(table) ? 2 : 1;
    if (bytes == nullptr || length <= 0) return 0;
    if (!tableIsWide(table)) {
        out->data = bytes;
        out->units = length;
        return 0;
    }
    auto* text = new std::u16string();
    text->reserve(static_cast<size_t>(length));  // a character takes no more units than bytes
    CharDecoder decoder(encoding());
    const size_t n = static_cast<size_t>(length);
    for (size_t i = 0; i < n;) {
        const CharStep c = decoder.next(bytes, n, i);
        if (!c.shift) appendUnits(c.code, text);
        i += c.length;
    }
    out->storage = text;
    out->data = text->data();
    out->units = static_cast<int64_t>(text->size());
    if (CharServicesState* st = Host::current()->chars()) ++st->liveStrings;
    return 0;
}

void releaseString(const void*, UniString* s) {
    forgetBoundaries();
    if (s->storage != nullptr) {
        delete static_cast<std::u16string*>(s->storage);
        if (CharServicesState* st = Host::current()->chars()) --st->liveStrings;
    }
    s->storage = nullptr;
    s->data = nullptr;
    s->units = 0;
}

// Units a character's decoding may look at from its start, in every encoding and form.
constexpr int64_t DECODE_REACH = 4;

// The first unit where the two strings differ, or the shorter one's length: by blocks, then by
// bytes in the block that differs.
int64_t firstDifferentUnit(const UniString* a, const UniString* b) {
    if (a == nullptr || b == nullptr || a->data == nullptr || b->data == nullptr || a->unitBytes != b->unitBytes) return 0;
    const auto* x = static_cast<const uint8_t*>(a->data);
    const auto* y = static_cast<const uint8_t*>(b->data);
    const size_t bytes = static_cast<size_t>(std::min(a->units, b->units)) * a->unitBytes;
    constexpr size_t BLOCK = 256;
    size_t at = 0;
    while (at + BLOCK <= bytes && std::memcmp(x + at, y + at, BLOCK) == 0) at += BLOCK;
    while (at < bytes && x[at] == y[at]) ++at;
    return static_cast<int64_t>(at / a->unitBytes);
}

// Up to the first unit where the strings differ both decode alike, so the characters that start
// at least DECODE_REACH units before it are the same in both and need no comparison: walks both
// past them (no further than `count` characters when count ≥ 0) and answers how many there were.
int64_t skipCommonCharacters(const UniString* a, const UniString* b, int64_t count, Walk* wa, Walk* wb) {
    const int64_t safe = firstDifferentUnit(a, b) - DECODE_REACH;
    if (safe <= 0 || startsShifted(a) != startsShifted(b)) return 0;
    const int64_t skipped = wa->skipBefore(safe, count);
    wb->continueFrom(*wa);
    return skipped;
}

int64_t compare(const void*, const UniString* a, const UniString* b, int64_t count, uint32_t options) {
    const bool pad = (options & hh::UNI_COMPARE_PAD) != 0;
    const bool fold = (options & hh::UNI_COMPARE_IGNORE_CASE) != 0;
    Walk wa(a), wb(b);
    for (int64_t i = skipCommonCharacters(a, b, count, &wa, &wb); count < 0 || i < count; ++i) {
        Step sa, sb;
        const bool haveA = wa.next(&sa), haveB = wb.next(&sb);
        if (!haveA && !haveB) break;
        const int64_t position = i + 1;
        if (!pad && (!haveA || !haveB)) return !haveA ? -position : position;
        uint32_t x = haveA ? sa.code : 0x20;
        uint32_t y = haveB ? sb.code : 0x20;
        if (x == y) continue;  // equal codes fold alike
        if (fold) {
            x = toUpper(nullptr, x);
            y = toUpper(nullptr, y);
        }
        if (x != y) return x < y ? -position : position;
    }
    return 0;
}

// A list searched twice in a row is kept: each code's first index, with the list's bytes to
// know it again (the module searches one list for every character of another).
struct KeptList {
    Encoding encoding = Encoding::None;
    const void* data = nullptr;
    int64_t units = 0;
    uint32_t unitBytes = 0;
    uint32_t flags = 0;
    std::string bytes;
    bool kept = false;
    std::unordered_map<uint32_t, int64_t> firstAt;

    static size_t bytesOfList(const UniString* s) { return static_cast<size_t>(s->units) * s->unitBytes; }
    bool same(Encoding e, const UniString* s) const {
        return encoding == e && data == s->data && units == s->units && unitBytes == s->unitBytes &&
               flags == s->flags && std::memcmp(bytes.data(), s->data, bytes.size()) == 0;
    }
    void remember(Encoding e, const UniString* s) {
        encoding = e;
        data = s->data;
        units = s->units;
        unitBytes = s->unitBytes;
        flags = s->flags;
        bytes.assign(static_cast<const char*>(s->data), bytesOfList(s));
        kept = false;
        firstAt.clear();
    }
    void keep(const UniString* s) {
        Walk w(s);
        Step st;
        for (int64_t i = 0; w.next(&st); ++i) firstAt.emplace(st.code, i);
        kept = true;
    }
};

int64_t search(const void*, const UniString* list, uint32_t code) {
    if (CharServicesState* st = Host::current()->chars()) ++st->listSearches;
    // Lists are short; a long text searched once is not worth a copy.
    if (list != nullptr && list->data != nullptr && list->units > 0 && list->units <= (1 << 16)) {
        thread_local KeptList seen;
        const Encoding e = encoding();
        if (!seen.same(e, list)) {
            seen.remember(e, list);
        } else {
            if (!seen.kept) seen.keep(list);
            const auto at = seen.firstAt.find(code);
            return at == seen.firstAt.end() ? -1 : at->second;
        }
    }
    Walk w(list);
    Step st;
    for (int64_t i = 0; w.next(&st); ++i) {
        if (st.code == code) return i;
    }
    return -1;
}

void iterBegin(const void*, const UniString* s, UniIter* it, int32_t fromEnd) {
    forgetBoundaries();
    std::memset(it, 0, sizeof *it);
    it->string = s;
    it->state = startsShifted(s) ? 1 : 0;
    if (fromEnd) {
        Walk w(s);
        Step st;
        int64_t n = 0;
        bool lastShifted = false;
        for (; w.next(&st); ++n) lastShifted = st.shifted;
        it->place = s ? s->units : 0;
        it->index = n;
        it->state = lastShifted ? 1 : 0;
    }
}

void deliver(UniIter* it, const Step& st) {
    it->charStart = st.start;
    it->code = st.code;
    it->charUnits = static_cast<uint32_t>(st.units);
}

int32_t iterNext(const void*, UniIter* it) {
    Step st;
    if (!step(it->string, it->place, it->state != 0, &st)) {
        if (it->string) it->place = it->string->units;
        return 0;
    }
    deliver(it, st);
    it->place = st.start + st.units;
    it->state = st.shifted ? 1 : 0;
    ++it->index;
    return 1;
}

int32_t iterPrev(const void*, UniIter* it) {
    if (it->string == nullptr || it->place <= 0) return 0;
    Step st;
    bool stateBefore = false;
    if (!stepBack(it->string, it->place, it->state != 0, &st, &stateBefore)) return 0;
    deliver(it, st);
    it->place = st.start;
    it->state = stateBefore ? 1 : 0;
    --it->index;
    return 1;
}

void outBegin(const void*, UniOut* out, uint8_t* data, int64_t capacity) {
    std::memset(out, 0, sizeof *out);
    out->data = data;
    out->capacity = capacity > 0 ? capacity : 0;
}

int64_t outPut(const void*, UniOut* out, uint32_t code) {
    if (out->full) return -1;
    const Encoding e = encoding();
    std::string bytes;
    bool shifted = out->shifted != 0;
    if (!encodeChar(e, code, &shifted, &bytes)) return 0;  // nothing the encoding can hold
    const int64_t need = static_cast<int64_t>(bytes.size()) + (shifted ? 1 : 0);
    if (out->length + need > out->capacity) {
        out->full = 1;
        return -1;
    }
    std::memcpy(out->data + out->length, bytes.data(), bytes.size());
    out->length += static_cast<int64_t>(bytes.size());
    out->shifted = shifted ? 1 : 0;
    return static_cast<int64_t>(bytes.size());
}

int64_t outFinish(const void*, UniOut* out) {
    if (out->shifted) {
        out->data[out->length++] = SHIFT_IN;  // outPut kept room for it
        out->shifted = 0;
    }
    return out->length;
}

uint32_t count(const void*, const uint8_t* bytes, int64_t length, int64_t* n) {
    *n = 0;
    if (bytes == nullptr || length < 0) return 1;
    *n = countChars(encoding(), bytes, static_cast<size_t>(length));
    return 0;
}

int64_t stringCount(const void*, const UniString* s) {
    Walk w(s);
    Step st;
    int64_t n = 0;
    while (w.next(&st)) ++n;
    return n;
}

int64_t copy(const void*, const UniString* s, int64_t unitStart, int64_t units, void* destination, int64_t capacity) {
    if (s == nullptr || s->data == nullptr || unitStart < 0) return 0;
    const int64_t end = std::min(s->units, unitStart + std::max<int64_t>(units, 0));
    int64_t taken = unitStart;
    Step st;
    bool shifted = shiftedAt(s, unitStart);
    while (step(s, taken, shifted, &st) && st.start + st.units <= end) {
        if ((st.start + st.units - unitStart) * s->unitBytes > capacity) break;
        taken = st.start + st.units;
        shifted = st.shifted;
    }
    const int64_t bytes = (taken - unitStart) * s->unitBytes;
    if (bytes > 0) std::memcpy(destination, static_cast<const uint8_t*>(s->data) + unitStart * s->unitBytes, static_cast<size_t>(bytes));
    return bytes;
}

int64_t trim(const void*, const UniString* s) {
    if (s == nullptr || s->data == nullptr) return 0;
    int64_t n = s->units;
    if (wide(s)) {
        while (n > 0 && unitsOf(s)[n - 1] == u' ') --n;
    } else {
        while (n > 0 && bytesOf(s)[n - 1] == ' ') --n;
    }
    return n;
}

int32_t check(const void*, const uint8_t*, int64_t) { return 0; }

int64_t trimBytes(const void*, const uint8_t* bytes, int64_t length) {
    if (bytes == nullptr || length <= 0) return 0;
    const Encoding e = encoding();
    CharDecoder decoder(e);
    const size_t n = static_cast<size_t>(length);
    size_t end = 0;
    for (size_t i = 0; i < n;) {
        const CharStep c = decoder.next(bytes, n, i);
        if (!c.shift && !isTrimBlank(e, c.code)) end = i + c.length;
        i += c.length;
    }
    return static_cast<int64_t>(end);
}

// The first place the needle's codes stand in the haystack's, read once from the start: a
// prefix-function (Knuth-Morris-Pratt) search, linear in both.
int64_t find(const void*, const UniString* haystack, const UniString* needle) {
    std::vector<uint32_t> want;
    Walk wn(needle);
    Step st;
    while (wn.next(&st)) want.push_back(st.code);
    if (want.empty()) return 0;
    const std::vector<size_t> border = prefixFunction(want);
    Walk wh(haystack);
    size_t matched = 0;
    for (int64_t i = 0; wh.next(&st); ++i) {
        while (matched > 0 && want[matched] != st.code) matched = border[matched - 1];
        if (want[matched] == st.code) ++matched;
        if (matched == want.size()) return i + 1 - static_cast<int64_t>(want.size());
    }
    return -1;
}

// ---- the table --------------------------------------------------------------------------------

void setField32(std::vector<void*>& table, size_t offset, uint32_t value) {
    std::memcpy(reinterpret_cast<uint8_t*>(table.data()) + offset, &value, sizeof value);
}

void fillTable(std::vector<void*>& t, bool wideUnits) {
    t.assign(hh::UNI_TABLE_WORDS, nullptr);
    setField32(t, hh::UNI_AVAILABLE_OFFSET, 1);
    setField32(t, hh::UNI_WIDE_OFFSET, wideUnits ? 1 : 0);
    auto put = [&t](int op, auto fn) { t[static_cast<size_t>(op)] = reinterpret_cast<void*>(fn); };
    put(hh::UNI_OP_MAKE_STRING, &makeString);
    put(hh::UNI_OP_RELEASE_STRING, &releaseString);
    put(hh::UNI_OP_COMPARE, &compare);
    put(hh::UNI_OP_SEARCH, &search);
    put(hh::UNI_OP_TO_UPPER, &toUpper);
    put(hh::UNI_OP_TO_LOWER, &toLower);
    put(hh::UNI_OP_ITER_BEGIN, &iterBegin);
    put(hh::UNI_OP_ITER_NEXT, &iterNext);
    put(hh::UNI_OP_ITER_PREV, &iterPrev);
    put(hh::UNI_OP_OUT_BEGIN, &outBegin);
    put(hh::UNI_OP_OUT_PUT, &outPut);
    put(hh::UNI_OP_OUT_FINISH, &outFinish);
    put(hh::UNI_OP_COUNT, &count);
    put(hh::UNI_OP_STRING_COUNT, &stringCount);
    put(hh::UNI_OP_COPY, &copy);
    put(hh::UNI_OP_TRIM, &trim);
    put(hh::UNI_OP_CLASS_73, &classTest73);
    put(hh::UNI_OP_CASE_TEST, &caseTest);
    put(hh::UNI_OP_CLASS_75, &classTest75);
    put(hh::UNI_OP_CLASS_76, &classTest76);
    put(hh::UNI_OP_CLASS_77, &classTest77);
    put(hh::UNI_OP_CLASS_78, &classTest78);
    put(hh::UNI_OP_CHECK, &check);
    put(hh::UNI_OP_TRIM_BYTES, &trimBytes);
    put(hh::UNI_OP_FIND, &find);
}

uint32_t lookup(void*, const char16_t* name, int64_t nameLength, void** table) {
    Host* h = Host::current();
    const bool known = name != nullptr && nameLength == 3 && name[0] == u'R' && name[1] == u'Q' && name[2] == u'N';
    *table = known && h != nullptr ? const_cast<void*>(unicodeServiceTable(*h)) : nullptr;
    return *table != nullptr ? 0 : 1;
}

}  // namespace

// The table of the current session's encoding in the form asked for. The tables are made with the
// host and never written while calls run: the module reads the encoding field of the one it is
// given, and sessions of other encodings may be reading theirs at the same time.
const void* unicodeServiceTable(Host& host) {
    CharServicesState* st = host.chars();
    if (st == nullptr) return nullptr;
    Session* s = host.currentSession();
    const int e = static_cast<int>(s ? s->encoding : Encoding::None);
    return st->tables[host.unicodeUnits() == 16 ? 1 : 0][e].data();
}

void cacheUnicodeServiceTable(Host& host, bool cached) {
    void** holder = unicodeHolder(host);
    if (holder == nullptr) return;
    holder[hh::UNI_HOLDER_CACHED_TABLE] = cached ? const_cast<void*>(unicodeServiceTable(host)) : nullptr;
}

void setUnicodeServiceAvailable(Host& host, bool available) {
    CharServicesState* st = host.chars();
    if (st == nullptr) return;
    for (auto& form : st->tables)
        for (std::vector<void*>& t : form) setField32(t, hh::UNI_AVAILABLE_OFFSET, available ? 1 : 0);
}

int64_t liveUnicodeStrings(Host& host) { return host.chars() ? host.chars()->liveStrings.load() : 0; }

int64_t unicodeListSearches(Host& host) { return host.chars() ? host.chars()->listSearches.load() : 0; }

void installUnicodeService(Host& host, CharServicesState& state) {
    for (int e = 0; e < ENCODING_COUNT; ++e) {
        const qpr::NlsRecord* record = host.encodingRecord(static_cast<Encoding>(e));
        const uint32_t encodingId = record ? record->encodingId : 0;
        for (int form = 0; form < 2; ++form) {
            fillTable(state.tables[form][e], form == 1);
            setField32(state.tables[form][e], hh::UNI_ENCODING_OFFSET, encodingId);
        }
    }
    void** holder = unicodeHolder(host);
    if (holder == nullptr) return;  // no second vector object to hang the service on
    holder[hh::UNI_HOLDER_CACHED_TABLE] = nullptr;
    holder[hh::UNI_HOLDER_LOOKUP] = reinterpret_cast<void*>(&lookup);
}

}  // namespace hx
