// The host object: handle table, service groups, used-byte check, tables, options, and the
// kernel (groups 0 and 1), runtime (group 39) and varying-length (group 40) services.
//
// Services are plain functions with the signatures of abi/host.h; each first checks the
// group's used byte and then works on Host::current(), the host whose handle the module holds.
//
// Class table (host entry 8), bit by bit:
//   0x01 upper-case letter: A-Z and the Latin-1 capitals 0xC0-0xDE except 0xD7
//   0x02 lower-case letter: a-z and the Latin-1 small letters 0xDF-0xFF except 0xF7
//   0x04 decimal digit 0-9
//   0x08 space: blank and 9-13
//   0x10 punctuation: the ASCII punctuation characters
//   0x20 the blank itself
//   0x40 control: 0-31 and 127
//   0x80 hexadecimal digit: 0-9, A-F, a-f
// so mask 0x17 is every visible character and 0x37 adds the blank.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "hxhost/casing.h"
#include "hxhost/chars.h"
#include "hxhost/hxhost.h"
#include "hxhost/messages.h"

namespace hx {

namespace hh = qpr::host;

namespace {

// Class bits defined locally; the other class bits come from abi/host.h. The digit bit 0x04 and
// the blank bit 0x20 match the table in the file's header comment.
constexpr uint8_t CLASS_DIGIT = 0x04;
constexpr uint8_t CLASS_BLANK = 0x20;
// The context block reaches 0x40 bytes past the current-session offset, so the word at
// HX_CONTEXT_CURRENT_SESSION lies wholly inside context_.
constexpr size_t CONTEXT_BYTES = hh::HX_CONTEXT_CURRENT_SESSION + 0x40;
constexpr size_t NLS_HOLDER_BYTES = hh::HX_NLS_HOLDER_RECORD + 0x20;
// Eight visible bytes plus the terminator the array needs. fillText8 copies only the eight.
const char FILL_TEXT8[9] = "HXREF   ";

bool isLatin1Upper(int b) { return (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7); }
bool isLatin1Lower(int b) { return (b >= 'a' && b <= 'z') || (b >= 0xDF && b != 0xF7); }
bool isAsciiPunct(int b) { return b > 0x20 && b < 0x7F && !std::isalnum(b); }

// Upper-cases exactly `length` bytes with the C-locale toupper, then drops trailing blanks, so
// "yearCutoff  " and "YEARCUTOFF" give the same key. A null name, or a zero or negative length,
// gives an empty string.
std::string upperName(const char* name, int64_t length) {
    std::string s;
    if (!name) return s;
    for (int64_t i = 0; i < length; ++i) s += static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Applies the same key rule to host-side names, so option and failure keys set by tests compare
// equal to what the module asks for.
std::string upperString(const std::string& s) { return upperName(s.data(), static_cast<int64_t>(s.size())); }

// Accepts what strtod reads plus trailing blanks only: "12.5  " gives 12.5, "12x" fails, and an
// empty text fails before strtod runs.
bool parseDouble(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    while (end && *end == ' ') ++end;
    if (!end || *end != '\0' || end == text.c_str()) return false;
    *out = v;
    return true;
}

}  // namespace

// The service functions; a struct so that they may reach the host's private state.
struct RuntimeServices {
    // ---- group 0 ----
    static uint32_t registerItem(void* session, int32_t item, void* block) {
        Host* h = Host::current();
        // The used byte is checked before any argument is looked at, so even a rejected call
        // consumes the byte.
        h->checkUsed(hh::HX_GROUP_KERNEL, hh::HX_SLOT_REGISTER_ITEM);
        Session* s = h->sessionOf(session);
        // A handle that is stale or belongs to another host, or an item outside
        // 0..SESSION_ITEMS-1, is answered with NO_SESSION and writes nothing.
        if (!s || item < 0 || item >= static_cast<int32_t>(s->itemTable.size())) return HXHOST_STATUS_NO_SESSION;
        s->itemTable[static_cast<size_t>(item)] = block;
        return 0;
    }

    // A decimal number: optional sign, digits with an optional point, optional exponent. At least
    // one digit is needed; an exponent marker without digits is not part of the number.
    static uint32_t parseNumber(const char* text, int64_t length, int64_t, int64_t* used, double* value) {
        Host::current()->checkUsed(hh::HX_GROUP_KERNEL, hh::HX_SLOT_PARSE_NUMBER);
        // *used is zeroed first, so it reads 0 on every failure.
        if (used) *used = 0;
        if (!text || length <= 0) return HXHOST_STATUS_NO_NUMBER;
        int64_t i = 0, digits = 0;
        // at() yields '\0' past `length`, so the text need not be terminated and the scan never
        // reads beyond it.
        auto at = [&](int64_t k) { return k < length ? text[k] : '\0'; };
        auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        if (at(i) == '+' || at(i) == '-') ++i;
        while (isDigit(at(i))) ++i, ++digits;
        if (at(i) == '.') {
            ++i;
            while (isDigit(at(i))) ++i, ++digits;
        }
        // Digits are counted across both sides of the point: ".5" is a number, while "." or "-"
        // alone is NO_NUMBER.
        if (digits == 0) return HXHOST_STATUS_NO_NUMBER;
        if (at(i) == 'e' || at(i) == 'E') {
            int64_t k = i + 1;
            if (at(k) == '+' || at(k) == '-') ++k;
            // The exponent is taken only when a digit follows the marker and optional sign. For
            // "-12.5e+3x" (length 9), i ends at 8 and *used is 8; for "1e" or "1e+", i stays at 1.
            if (isDigit(at(k))) {
                while (isDigit(at(k))) ++k;
                i = k;
            }
        }
        // strtod runs on a copy of exactly the scanned prefix, so it cannot read past what the
        // scan accepted.
        std::string number(text, static_cast<size_t>(i));
        if (value) *value = std::strtod(number.c_str(), nullptr);
        if (used) *used = i;
        return 0;
    }

    // Case conversion in place in the current session's encoding (hxhost/casing.h).
    static void lowerInPlace(uint8_t* data, int64_t n) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_KERNEL, hh::HX_SLOT_LOWER_IN_PLACE);
        // Uses the constructor's lower_ table together with the encoding of the current session;
        // upperInPlace does the same with upper_.
        convertCaseInPlace(sessionEncodingOf(h), h->lower_, data, n, CaseDirection::Lower);
    }
    static void upperInPlace(uint8_t* data, int64_t n) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_KERNEL, hh::HX_SLOT_UPPER_IN_PLACE);
        convertCaseInPlace(sessionEncodingOf(h), h->upper_, data, n, CaseDirection::Upper);
    }

    // ---- group 1 ----
    static void* forward(void* a, void*, void*, void*) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_FORWARD, hh::HX_SLOT_FORWARD);
        // Both counters are atomic, so tests read them through forwardCalls and
        // lastForwardArgument while calls on other threads still run.
        ++h->forwardCalls_;
        h->lastForward_.store(a);
        return a;
    }

    // ---- group 39 ----
    static void fatal(uint32_t code, int64_t) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_FATAL);
        // The message is recorded before h->fatal, which does not return, so captured messages
        // still hold the fatal call.
        Message m{};
        m.kind = Message::Kind::Fatal;
        m.code = code;
        m.text = "Fatal error " + std::to_string(code) + " in the function module.";
        h->addMessage(m);
        h->fatal(code);
    }

    static uint32_t optionText(uint32_t query, char* buffer, int32_t capacity) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_OPTION_TEXT);
        if (query != hh::HX_OPTION_TEXT_QUERY) return HXHOST_STATUS_UNKNOWN_OPTION;
        if (!buffer || capacity < 1) return HXHOST_STATUS_BAD_REQUEST;
        // Copies at most capacity-1 bytes and always terminates. For example, capacity 4 with
        // start-up text "ABCDEF" writes "ABC" and a NUL.
        size_t n = std::min(h->startup_.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(buffer, h->startup_.data(), n);
        buffer[n] = '\0';
        return 0;
    }

    static void optionAck(int64_t, int64_t, int64_t) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_OPTION_ACK);
        // Both acknowledgement slots count into the same acks_ total read by
        // optionAcknowledgements.
        ++h->acks_;
    }
    static void optionAckLevel(int64_t, int64_t, int64_t) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_OPTION_ACK_LEVEL);
        ++h->acks_;
    }

    static uint32_t getOption(const char* name, int64_t nameLength, int64_t, int64_t, int64_t, void* out, int64_t,
                              void*) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_GET_OPTION);
        std::string key = upperName(name, nameLength);
        auto failed = h->failedOptions_.find(key);
        // A forced failure answers first, even when out is null or the option is set.
        if (failed != h->failedOptions_.end()) return failed->second;
        if (!out) return HXHOST_STATUS_BAD_REQUEST;
        const std::string* text = nullptr;
        for (const auto& o : h->options_)
            if (upperString(o.first) == key) text = &o.second;
        double value = 0;
        if (text) {
            // A set option whose text is not a number answers UNKNOWN_OPTION and leaves *out
            // unchanged.
            if (!parseDouble(*text, &value)) return HXHOST_STATUS_UNKNOWN_OPTION;
        } else if (key == "YEARCUTOFF") {
            // YEARCUTOFF alone has a fallback (yearCutoffDefault, 1926) when no option is set.
            value = h->yearCutoffDefault();
        } else {
            return HXHOST_STATUS_UNKNOWN_OPTION;
        }
        // The double is copied bytewise, so out need not be aligned for a double.
        std::memcpy(out, &value, sizeof value);
        return 0;
    }

    static void numberedMessage(int32_t set, int32_t number, const char* text, int64_t value1, int64_t value2) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_NUMBERED_MESSAGE);
        Message m{};
        m.kind = Message::Kind::Numbered;
        m.set = set;
        m.number = number;
        // A null text is treated as empty. renderNumbered both builds the text and fills the
        // inserts.
        m.text = renderNumbered(set, number, text ? text : "", value1, value2, &m.inserts);
        h->addMessage(m);
    }

    static void formattedMessage(const char* format, int32_t byte, const char* text) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_FORMATTED_MESSAGE);
        Message m{};
        m.kind = Message::Kind::Formatted;
        m.format = format ? format : "";
        std::string t = text ? text : "";
        // The inserts are the low byte of `byte` as a one-character string, followed by the text.
        m.inserts = {std::string(1, static_cast<char>(byte & 0xFF)), t};
        m.text = renderFormatted(m.format, byte, t);
        h->addMessage(m);
    }

    static uint32_t formatNumber(hh::FormatNumberRequest* r) {
        Host::current()->checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_FORMAT_NUMBER);
        // Only format code 99 is served; any other code, or no output area, is BAD_REQUEST.
        if (!r || r->formatCode != 99 || !r->output) return HXHOST_STATUS_BAD_REQUEST;
        double v = r->number;
        // A value pointer of exactly double size overrides r->number.
        if (r->value && r->valueSize == sizeof(double)) std::memcpy(&v, r->value, sizeof v);
        // r->width is used when nonzero, else outputWidth, and the result is then capped by a
        // nonzero outputWidth. Width 12 with outputWidth 8 gives 8; both zero gives 0, which is
        // rejected next.
        uint32_t width = r->width ? r->width : r->outputWidth;
        if (r->outputWidth && r->outputWidth < width) width = r->outputWidth;
        if (width == 0 || width > 4096) return HXHOST_STATUS_BAD_REQUEST;
        std::string field = formatBest(v, static_cast<int>(width));
        // Writes field.size() bytes with no terminator.
        std::memcpy(r->output, field.data(), field.size());
        return 0;
    }

    static void fillText8(char* destination) {
        Host::current()->checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_FILL_TEXT8);
        if (destination) std::memcpy(destination, FILL_TEXT8, 8);
    }

    // ---- group 40 ----
    static void* varyingHandle(void*) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_VARYING, hh::HX_SLOT_VARYING_HANDLE);
        // Every call returns the address of the same host-owned byte.
        return &h->varyingToken_;
    }
    static int32_t varyingCheck(void*, const void* data, int64_t) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_VARYING, hh::HX_SLOT_VARYING_CHECK);
        // setVaryingAnswer(0 or 1) fixes the answer; the default -1 falls through to the null
        // test.
        if (h->varyingAnswer_ >= 0) return h->varyingAnswer_ ? 1 : 0;
        return data ? 1 : 0;
    }

    static void install(Host& h) {
        // Out-of-range group or slot numbers are ignored by setSlot. The other files' installers
        // run after this one and may fill further slots.
        h.setSlot(hh::HX_GROUP_KERNEL, hh::HX_SLOT_REGISTER_ITEM, reinterpret_cast<void*>(&registerItem));
        h.setSlot(hh::HX_GROUP_KERNEL, hh::HX_SLOT_PARSE_NUMBER, reinterpret_cast<void*>(&parseNumber));
        h.setSlot(hh::HX_GROUP_KERNEL, hh::HX_SLOT_LOWER_IN_PLACE, reinterpret_cast<void*>(&lowerInPlace));
        h.setSlot(hh::HX_GROUP_KERNEL, hh::HX_SLOT_UPPER_IN_PLACE, reinterpret_cast<void*>(&upperInPlace));
        h.setSlot(hh::HX_GROUP_FORWARD, hh::HX_SLOT_FORWARD, reinterpret_cast<void*>(&forward));
        h.setSlot(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_FATAL, reinterpret_cast<void*>(&fatal));
        h.setSlot(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_OPTION_TEXT, reinterpret_cast<void*>(&optionText));
        h.setSlot(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_GET_OPTION, reinterpret_cast<void*>(&getOption));
        h.setSlot(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_NUMBERED_MESSAGE, reinterpret_cast<void*>(&numberedMessage));
        h.setSlot(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_FORMATTED_MESSAGE, reinterpret_cast<void*>(&formattedMessage));
        h.setSlot(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_OPTION_ACK, reinterpret_cast<void*>(&optionAck));
        h.setSlot(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_OPTION_ACK_LEVEL, reinterpret_cast<void*>(&optionAckLevel));
        h.setSlot(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_FORMAT_NUMBER, reinterpret_cast<void*>(&formatNumber));
        h.setSlot(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_FILL_TEXT8, reinterpret_cast<void*>(&fillText8));
        h.setSlot(hh::HX_GROUP_VARYING, hh::HX_SLOT_VARYING_HANDLE, reinterpret_cast<void*>(&varyingHandle));
        h.setSlot(hh::HX_GROUP_VARYING, hh::HX_SLOT_VARYING_CHECK, reinterpret_cast<void*>(&varyingCheck));
    }
};

Host::Host()
    : handle_(hh::HX_HANDLE_ENTRIES, nullptr),
      groups_(hh::HX_GROUP_COUNT, std::vector<void*>(hh::HX_GROUP_SLOTS, nullptr)),
      groupTable_(hh::HX_GROUP_COUNT, nullptr),
      usedBytes_(hh::HX_GROUP_COUNT, 0),
      context_(CONTEXT_BYTES, 0),
      nlsHolder_(NLS_HOLDER_BYTES, 0),
      generalPool_(std::make_unique<Pool>("general")),
      vectorPool_(std::make_unique<Pool>("vector")) {
    // Each group's slot vector is sized once and never resized, so these data pointers, which the
    // module reads through the handle, stay valid for the host's life.
    for (int g = 0; g < hh::HX_GROUP_COUNT; ++g) groupTable_[g] = groups_[g].data();
    for (int b = 0; b < 256; ++b) {
        // 0xDF and 0xFF are lower-case but have no Latin-1 capital, so they map to themselves. 'a'
        // (0x61) gives 0x41 and 0xE9 gives 0xC9.
        upper_[b] = static_cast<uint8_t>(isLatin1Lower(b) && b != 0xDF && b != 0xFF ? b - 0x20 : b);
        lower_[b] = static_cast<uint8_t>(isLatin1Upper(b) ? b + 0x20 : b);
        uint8_t c = 0;
        if (isLatin1Upper(b)) c |= hh::HX_CLASS_UPPER;
        if (isLatin1Lower(b)) c |= hh::HX_CLASS_LOWER;
        if (b >= '0' && b <= '9') c |= CLASS_DIGIT;
        if (b == ' ' || (b >= 9 && b <= 13)) c |= hh::HX_CLASS_SPACE;
        if (isAsciiPunct(b)) c |= hh::HX_CLASS_PUNCT;
        if (b == ' ') c |= CLASS_BLANK;
        if (b < 32 || b == 127) c |= hh::HX_CLASS_CONTROL;
        // isxdigit is only asked about ASCII bytes, so no Latin-1 byte gains the hexadecimal bit.
        if (b < 128 && std::isxdigit(b)) c |= hh::HX_CLASS_XDIGIT;
        class_[b] = c;
    }
    handle_[hh::HX_ENTRY_GROUPS] = groupTable_.data();
    handle_[hh::HX_ENTRY_USED_BYTES] = usedBytes_.data();
    handle_[hh::HX_ENTRY_CONTEXT] = context_.data();
    handle_[hh::HX_ENTRY_GENERAL_POOL] = generalPool_->asHost();
    handle_[hh::HX_ENTRY_UPPER_TABLE] = upper_;
    handle_[hh::HX_ENTRY_LOWER_TABLE] = lower_;
    handle_[hh::HX_ENTRY_CLASS_TABLE] = class_;
    handle_[hh::HX_ENTRY_VECTOR_POOL] = vectorPool_->asHost();
    handle_[hh::HX_ENTRY_NLS_HOLDER] = nlsHolder_.data();
    // Runs after every handle entry is filled. enlist makes this the newest live host, which
    // Host::current() answers outside calls, before any service is installed.
    makeRecords();
    enlist();
    RuntimeServices::install(*this);
    installServices2(*this);
    installCharServices(*this);
    installStringObject(*this);
}

Host::~Host() {
    // The service families are removed first. makeCurrent(nullptr) runs before the sessions are
    // destroyed, and retire comes last, taking the host out of the gate's and threads' records.
    removeCharServices(*this);
    removeServices2(*this);
    makeCurrent(nullptr);
    sessions_.clear();
    retire();
}

// The byte must be set by the module before each call into the group; a call running alone
// clears it after the check, so the next service call needs the module to set it again. With
// several calls running, one call's byte may be another's too: it is checked, not cleared (a
// clear could land between another call's setting and its check). The byte is read and written
// atomically, as the module writes it (abi/host.h, markUsed).
void Host::checkUsed(int group, int slot) {
    // The mutex orders the check with callsRunning_ and the violation log; the byte itself is read
    // and written atomically because the module writes it without the lock.
    std::lock_guard<std::mutex> lock(usedMutex_);
    const bool inRange = group >= 0 && group < static_cast<int>(usedBytes_.size());
    uint8_t* used = inRange ? &usedBytes_[static_cast<size_t>(group)] : nullptr;
    // A group outside the table counts as a violation without touching any byte.
    if (!inRange || __atomic_load_n(used, __ATOMIC_RELAXED) != 1) {
        ++usedViolations_;
        violationSites_.emplace_back(group, slot);
    }
    // callsRunning_ is 0 outside any CallScope and 1 inside the only one running; only then is the
    // byte cleared.
    if (inRange && callsRunning_ <= 1) __atomic_store_n(used, static_cast<uint8_t>(0), __ATOMIC_RELAXED);
}

uint64_t Host::usedViolations() const {
    // Both readers take the same lock, so the count and the site list are read consistently with
    // checkUsed.
    std::lock_guard<std::mutex> lock(usedMutex_);
    return usedViolations_;
}

std::vector<std::pair<int, int>> Host::violationSites() const {
    std::lock_guard<std::mutex> lock(usedMutex_);
    return violationSites_;
}

void Host::setSlot(int group, int slot, void* fn) {
    // Out-of-range group or slot numbers are dropped silently; slot() answers null for them.
    if (group < 0 || group >= hh::HX_GROUP_COUNT || slot < 0 || slot >= hh::HX_GROUP_SLOTS) return;
    groups_[static_cast<size_t>(group)][static_cast<size_t>(slot)] = fn;
}

void* Host::slot(int group, int slot) const {
    if (group < 0 || group >= hh::HX_GROUP_COUNT || slot < 0 || slot >= hh::HX_GROUP_SLOTS) return nullptr;
    return groups_[static_cast<size_t>(group)][static_cast<size_t>(slot)];
}

// The name is stored as given; getOption matches it after upper-casing and trimming trailing
// blanks.
void Host::setOption(const std::string& name, const std::string& value) { options_[name] = value; }

void Host::setStartupText(const std::string& text) { startup_ = text; }

void Host::failOption(const std::string& name, uint32_t status) {
    // The key follows getOption's rule; status 0 removes the forced failure.
    std::string key = upperString(name);
    if (status == 0) failedOptions_.erase(key);
    else failedOptions_[key] = status;
}

// Any value other than 16 selects 8-bit units.
void Host::setUnicodeUnits(int bits) { unicodeUnits_ = bits == 16 ? 16 : 8; }

void Host::fatal(uint32_t code) {
    // The handler runs first. If it returns, the message is still printed and the process exits
    // with 70.
    if (fatalHandler_) fatalHandler_(code);
    std::fprintf(stderr, "hxhost: fatal error %u in the function module\n", static_cast<unsigned>(code));
    std::fflush(stderr);
    std::exit(70);
}

}  // namespace hx
