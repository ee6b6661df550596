// The name-value registry of the second service vector, and the installation of the whole vector.
// Values are typed: a key keeps the type it was given, and the module's attempt to store another
// type there is refused with 0x803fc264, which is how a counter written as text by the user stays
// text when the module counts it down.
#include <cstring>

#include "hxhost/encoding.h"
#include "hxhost/services2.h"

namespace hx {

namespace hh = qpr::host;

namespace {

// Status for calls the registry cannot serve as given: no host state in set, a missing or too
// small buffer, a bad byte count or an unknown value type.
constexpr uint32_t kBadRequest = 0x803fc26b;

// The registry entries get no host argument, so their state is found through Host::current(); when
// that is null, every entry answers without touching any map.
Services2State* stateOf() {
    Host* h = Host::current();
    return h ? h->services2() : nullptr;
}

// A positive length counts UTF-16 units, and zero or a negative length reads up to the first zero
// unit: u"Seed" with length -1 gives "Seed", with length 2 gives "Se". A null key gives the empty
// string, which is then looked up like any other key.
std::string keyOf(const char16_t* key, int32_t length) {
    if (!key) return {};
    size_t n = length > 0 ? static_cast<size_t>(length) : std::char_traits<char16_t>::length(key);
    return narrowUtf16(key, n);
}

// Callers hold registryMutex. Host::failRegistry erases an entry instead of storing status 0, so a
// found entry always sets a nonzero *status.
bool failed(Services2State* s, const std::string& key, uint32_t* status) {
    auto it = s->failures.find(key);
    if (it == s->failures.end()) return false;
    *status = it->second;
    return true;
}

uint8_t isSet(void*, const char16_t* key, int32_t length) {
    Services2State* s = stateOf();
    if (!s) return 0;
    std::lock_guard<std::mutex> lock(s->registryMutex);
    std::string k = keyOf(key, length);
    uint32_t status;
    // A key set to fail answers "set" so the module goes on to read it and meets the failure.
    if (failed(s, k, &status)) return 1;
    return s->registry.count(k) ? 1 : 0;
}

// The checks run in order: injected failure, then existence, then buffer and size, then type. So a
// missing key reports not found even when buffer is null. *size holds the capacity in bytes on
// entry and the bytes written on success.
uint32_t get(void*, const char16_t* key, int32_t length, int32_t type, void* buffer, int64_t* size) {
    Services2State* s = stateOf();
    if (!s) return hh::HX_STATUS_NOT_FOUND;
    std::lock_guard<std::mutex> lock(s->registryMutex);
    std::string k = keyOf(key, length);
    uint32_t status;
    if (failed(s, k, &status)) return status;
    auto it = s->registry.find(k);
    if (it == s->registry.end()) return hh::HX_STATUS_NOT_FOUND;
    if (!buffer || !size) return kBadRequest;
    const RegistryValue& v = it->second;
    if (type == hh::HX_VALUE_TEXT) {
        // A text read of a non-text value returns HX_STATUS_OTHER_TYPE2, while the numeric
        // branches return HX_STATUS_OTHER_TYPE for a mismatch.
        if (v.type != hh::HX_VALUE_TEXT) return hh::HX_STATUS_OTHER_TYPE2;
        // The capacity is counted in UTF-16 units, with one unit kept for the terminating zero.
        // With *size 10 there are 5 units, so at most 4 characters are copied and *size becomes 8,
        // without the terminator. Cutting the text short still returns 0.
        int64_t capacity = *size / 2;
        if (capacity < 1) return kBadRequest;
        size_t n = v.text.size() < static_cast<size_t>(capacity - 1) ? v.text.size() : static_cast<size_t>(capacity - 1);
        char16_t* out = static_cast<char16_t*>(buffer);
        std::memcpy(out, v.text.data(), n * 2);
        out[n] = 0;
        *size = static_cast<int64_t>(n * 2);
        return 0;
    }
    // Both numeric types need at least 8 bytes; a larger buffer is accepted and *size is set to 8.
    if (*size < 8) return kBadRequest;
    // An integer value read as a double is converted (integer 3 gives 3.0), but a double read as
    // an integer is refused below.
    if (type == hh::HX_VALUE_DOUBLE) {
        double d;
        if (v.type == hh::HX_VALUE_DOUBLE)
            d = v.number;
        else if (v.type == hh::HX_VALUE_INTEGER)
            d = static_cast<double>(v.integer);
        else
            return hh::HX_STATUS_OTHER_TYPE;
        std::memcpy(buffer, &d, 8);
        *size = 8;
        return 0;
    }
    if (type == hh::HX_VALUE_INTEGER) {
        if (v.type != hh::HX_VALUE_INTEGER) return hh::HX_STATUS_OTHER_TYPE;
        std::memcpy(buffer, &v.integer, 8);
        *size = 8;
        return 0;
    }
    return kBadRequest;
}

// The unnamed int32 and the two trailing int64 parameters are ignored. A key keeps the type of its
// first store: storing another type there is refused, while a new key or the same type replaces
// the whole value.
uint32_t set(void*, const char16_t* key, int32_t length, int32_t, int32_t type, const void* value, int64_t bytes,
             int64_t, int64_t) {
    Services2State* s = stateOf();
    if (!s) return kBadRequest;
    std::lock_guard<std::mutex> lock(s->registryMutex);
    std::string k = keyOf(key, length);
    uint32_t status;
    if (failed(s, k, &status)) return status;
    auto it = s->registry.find(k);
    if (it != s->registry.end() && it->second.type != type) return hh::HX_STATUS_OTHER_TYPE2;
    RegistryValue v;
    v.type = type;
    if (type == hh::HX_VALUE_TEXT) {
        // A negative byte count is refused. Zero bytes with a null value stores empty text, and an
        // odd count drops its last byte: 5 bytes store 2 units.
        if (bytes < 0 || (bytes > 0 && !value)) return kBadRequest;
        v.text.assign(static_cast<const char16_t*>(value), static_cast<size_t>(bytes / 2));
    } else if (type == hh::HX_VALUE_DOUBLE && value && bytes == 8) {
        std::memcpy(&v.number, value, 8);
    } else if (type == hh::HX_VALUE_INTEGER && value && bytes == 8) {
        std::memcpy(&v.integer, value, 8);
    } else {
        return kBadRequest;
    }
    // The store happens only after every check, so a refused call leaves the previous value in
    // place.
    s->registry[k] = v;
    return 0;
}

}  // namespace

std::string narrowUtf16(const char16_t* text, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        // A high surrogate followed by a low one joins into one code point: 0xD83D 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Unpaired surrogate units go to appendUtf8
        // unchanged.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(c, &out);
    }
    return out;
}

std::u16string widenUtf8(const std::string& utf8) {
    std::u16string out;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t c = 0xFFFD;
        size_t used = 1;
        // Bytes that do not decode become U+FFFD and advance by one byte, so each bad byte yields
        // one replacement character.
        if (!decodeUtf8(data, utf8.size(), i, &c, &used)) c = 0xFFFD, used = 1;
        i += used;
        // Code points from 0x10000 up are split back into a pair: 0x1F600 gives 0xD83D 0xDE00.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

void installRegistry(Host&, Services2State& state) {
    state.vector[hh::HX2_REGISTRY_IS_SET] = reinterpret_cast<void*>(&isSet);
    state.vector[hh::HX2_REGISTRY_GET] = reinterpret_cast<void*>(&get);
    state.vector[hh::HX2_REGISTRY_SET] = reinterpret_cast<void*>(&set);
}

// Every table is sized and zeroed before the installers write their indices. The vector goes into
// handle_ last, so host entry 82 shows it only once it is filled. The state lives on the heap
// until removeServices2 deletes it.
void installServices2(Host& host) {
    auto* state = new Services2State();
    state->vector.assign(hh::HX2_VECTOR_WORDS, nullptr);
    state->sinkObject.assign(hh::HX_SINK_WORDS, nullptr);
    state->caseObject.assign(hh::HX_CASE_OBJECT_WORDS, nullptr);
    state->transcoderTable.assign(hh::HX_TRANSCODER_TABLE_WORDS, nullptr);
    state->transcoderObject.assign(hh::HX_TRANSCODER_WORDS, nullptr);
    host.services2_ = state;
    installRegistry(host, *state);
    installSink(host, *state);
    installSystem(host, *state);
    host.handle_[hh::HX_ENTRY_SERVICES2] = state->vector.data();
}

void removeServices2(Host& host) {
    // The entry is cleared before the delete, so handle_ never points into a freed vector.
    host.handle_[hh::HX_ENTRY_SERVICES2] = nullptr;
    delete host.services2_;
    host.services2_ = nullptr;
}

// Returns null when the second service vector is not installed.
void** unicodeHolder(Host& host) { return host.services2() ? host.services2()->caseObject.data() : nullptr; }

// ---- the host's own view of the registry ------------------------------------------------------
// The registry is the host's, shared by its sessions: every access holds its lock.

void Host::setText(const std::string& key, const std::u16string& value) {
    // Host writes skip the type rule and the failure list that set applies, so the host may change
    // the type of a key.
    RegistryValue v;
    v.type = qpr::host::HX_VALUE_TEXT;
    v.text = value;
    std::lock_guard<std::mutex> lock(services2_->registryMutex);
    services2_->registry[key] = v;
}
void Host::setText(const std::string& key, const std::string& utf8) { setText(key, widenUtf8(utf8)); }
void Host::setNumber(const std::string& key, double value) {
    RegistryValue v;
    v.type = qpr::host::HX_VALUE_DOUBLE;
    v.number = value;
    std::lock_guard<std::mutex> lock(services2_->registryMutex);
    services2_->registry[key] = v;
}
void Host::setInteger(const std::string& key, int64_t value) {
    RegistryValue v;
    v.type = qpr::host::HX_VALUE_INTEGER;
    v.integer = value;
    std::lock_guard<std::mutex> lock(services2_->registryMutex);
    services2_->registry[key] = v;
}
// Only the value is erased; a failure set with failRegistry for the key stays in force.
void Host::unset(const std::string& key) {
    std::lock_guard<std::mutex> lock(services2_->registryMutex);
    services2_->registry.erase(key);
}

// These return false for a missing key or one of another type, with no integer-to-double widening
// as in get. A null out only tests presence.
bool Host::lookupText(const std::string& key, std::u16string* out) const {
    std::lock_guard<std::mutex> lock(services2_->registryMutex);
    auto it = services2_->registry.find(key);
    if (it == services2_->registry.end() || it->second.type != qpr::host::HX_VALUE_TEXT) return false;
    if (out) *out = it->second.text;
    return true;
}
bool Host::lookupNumber(const std::string& key, double* out) const {
    std::lock_guard<std::mutex> lock(services2_->registryMutex);
    auto it = services2_->registry.find(key);
    if (it == services2_->registry.end() || it->second.type != qpr::host::HX_VALUE_DOUBLE) return false;
    if (out) *out = it->second.number;
    return true;
}
bool Host::lookupInteger(const std::string& key, int64_t* out) const {
    std::lock_guard<std::mutex> lock(services2_->registryMutex);
    auto it = services2_->registry.find(key);
    if (it == services2_->registry.end() || it->second.type != qpr::host::HX_VALUE_INTEGER) return false;
    if (out) *out = it->second.integer;
    return true;
}
// Keys are the UTF-8 form that keyOf makes from the module's keys. While a nonzero status is set,
// isSet answers 1 for the key, and get and set return that status.
void Host::failRegistry(const std::string& key, uint32_t status) {
    std::lock_guard<std::mutex> lock(services2_->registryMutex);
    if (status == 0)
        services2_->failures.erase(key);
    else
        services2_->failures[key] = status;
}

}  // namespace hx
