// The session's string object behind host entry 33 (see abi/host_strings.h): made by the
// creation service of group 39 on first use, kept with its session and gone with it. Its
// operations work on UTF-8 characters delimited by their first byte, the same rule the module
// steps by, so a cut-off final sequence or a stray continuation byte is a character of its own
// and nothing past a string's length is ever read.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "hxhost/hxhost.h"

namespace hx {

namespace {

namespace hh = qpr::host;

// Bytes a character claims by its first byte.
int64_t sequenceLength(uint8_t first) {
    return first < 0xC0 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : first < 0xF8 ? 4 : first < 0xFC ? 5 : 6;
}

// Bytes of the character at data[pos], cut at the string's end.
int64_t characterBytes(const uint8_t* data, int64_t length, int64_t pos) {
    return std::min(sequenceLength(data[pos]), length - pos);
}

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

std::unordered_set<std::string_view> charactersOf(const uint8_t* data, int64_t length) {
    std::unordered_set<std::string_view> set;
    for (int64_t pos = 0; pos < length;) {
        int64_t n = characterBytes(data, length, pos);
        set.emplace(reinterpret_cast<const char*>(data + pos), static_cast<size_t>(n));
        pos += n;
    }
    return set;
}

int64_t firstCharacterNotIn(const uint8_t* data, int64_t length, const uint8_t* setData, int64_t setLength) {
    if (data == nullptr || length <= 0) return -1;
    std::unordered_set<std::string_view> set;
    if (setData != nullptr && setLength > 0) set = charactersOf(setData, setLength);
    int64_t index = 0;
    for (int64_t pos = 0; pos < length; ++index) {
        int64_t n = characterBytes(data, length, pos);
        if (set.count(std::string_view(reinterpret_cast<const char*>(data + pos), static_cast<size_t>(n))) == 0) {
            return index;
        }
        pos += n;
    }
    return -1;
}

int64_t partialCopy(void*, const uint8_t* piece, int64_t maxBytes, uint8_t* destination, int64_t pieceLength,
                    int64_t) {
    if (piece == nullptr || destination == nullptr || pieceLength <= 0 || maxBytes <= 0) return 0;
    int64_t start = 0;
    while (start < pieceLength && isContinuation(piece[start])) ++start;
    int64_t end = start;
    while (end < pieceLength) {
        int64_t n = sequenceLength(piece[end]);
        if (end + n > pieceLength || end + n - start > maxBytes) break;  // cut off, or no room
        end += n;
    }
    std::memmove(destination, piece + start, static_cast<size_t>(end - start));
    return end - start;
}

int64_t span(void*, const hh::HostString* string, const hh::HostString* set) {
    if (string == nullptr) return -1;
    return firstCharacterNotIn(string->data, string->length, set ? set->data : nullptr, set ? set->length : 0);
}

int64_t byteSpan(void*, const uint8_t* data, int64_t length, const uint8_t* setData, int64_t setLength) {
    return firstCharacterNotIn(data, length, setData, setLength);
}

void* createStringObject(void* sessionHandle) {
    Host* h = Host::current();
    h->checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_CREATE_STRING_OBJECT);
    Session* s = sessionHandle ? h->sessionOf(sessionHandle) : h->currentSession();
    if (s == nullptr) return nullptr;
    if (s->stringObject.empty()) {
        s->stringObject.assign(hh::STROBJ_WORDS, nullptr);
        s->stringObject[hh::STROBJ_OP_PARTIAL_COPY] = reinterpret_cast<void*>(&partialCopy);
        s->stringObject[hh::STROBJ_OP_SPAN] = reinterpret_cast<void*>(&span);
        s->stringObject[hh::STROBJ_OP_BYTE_SPAN] = reinterpret_cast<void*>(&byteSpan);
    }
    // Shown in entry 33 at once only when no other call may be reading the word; otherwise the
    // next call of the session to open a phase of the call gate shows it.
    h->publishStringObject(s);
    return s->stringObject.data();
}

}  // namespace

void installStringObject(Host& host) {
    host.stringContext_.assign(hh::STRING_CONTEXT_WORDS, nullptr);
    host.handle_[hh::HX_ENTRY_STRING_CONTEXT] = host.stringContext_.data();
    host.setSlot(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_CREATE_STRING_OBJECT, reinterpret_cast<void*>(&createStringObject));
}

}  // namespace hx
