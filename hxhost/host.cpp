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
#include <algorithm>
#include <cctype>
#include <condition_variable>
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

// The newest live host (the fallback of Host::current()) and the chain of older ones, changed
// only as hosts are made and ended.
std::mutex g_hostsMutex;
Host* g_current = nullptr;
uint64_t g_nextSerial = 1;

// What a thread has made current: the host and session of the call it runs, or the session it
// last made current (tied to a host by address and serial, so a later host at the same address
// is not taken for it).
struct ThreadCurrent {
    Host* callHost = nullptr;  // inside a CallScope
    int depth = 0;             // CallScopes open on this thread
    const Host* sessionHost = nullptr;
    uint64_t sessionSerial = 0;
    Session* session = nullptr;
};
thread_local ThreadCurrent t_current;

constexpr uint8_t CLASS_DIGIT = 0x04;
constexpr uint8_t CLASS_BLANK = 0x20;
constexpr size_t CONTEXT_BYTES = hh::HX_CONTEXT_CURRENT_SESSION + 0x40;
constexpr size_t NLS_HOLDER_BYTES = hh::HX_NLS_HOLDER_RECORD + 0x20;
const char FILL_TEXT8[9] = "HXREF   ";

bool isLatin1Upper(int b) { return (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7); }
bool isLatin1Lower(int b) { return (b >= 'a' && b <= 'z') || (b >= 0xDF && b != 0xF7); }
bool isAsciiPunct(int b) { return b > 0x20 && b < 0x7F && !std::isalnum(b); }

std::string upperName(const char* name, int64_t length) {
    std::string s;
    if (!name) return s;
    for (int64_t i = 0; i < length; ++i) s += static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string upperString(const std::string& s) { return upperName(s.data(), static_cast<int64_t>(s.size())); }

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
        h->checkUsed(hh::HX_GROUP_KERNEL, hh::HX_SLOT_REGISTER_ITEM);
        Session* s = h->sessionOf(session);
        if (!s || item < 0 || item >= static_cast<int32_t>(s->itemTable.size())) return HXHOST_STATUS_NO_SESSION;
        s->itemTable[static_cast<size_t>(item)] = block;
        return 0;
    }

    // A decimal number: optional sign, digits with an optional point, optional exponent. At least
    // one digit is needed; an exponent marker without digits is not part of the number.
    static uint32_t parseNumber(const char* text, int64_t length, int64_t, int64_t* used, double* value) {
        Host::current()->checkUsed(hh::HX_GROUP_KERNEL, hh::HX_SLOT_PARSE_NUMBER);
        if (used) *used = 0;
        if (!text || length <= 0) return HXHOST_STATUS_NO_NUMBER;
        int64_t i = 0, digits = 0;
        auto at = [&](int64_t k) { return k < length ? text[k] : '\0'; };
        auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        if (at(i) == '+' || at(i) == '-') ++i;
        while (isDigit(at(i))) ++i, ++digits;
        if (at(i) == '.') {
            ++i;
            while (isDigit(at(i))) ++i, ++digits;
        }
        if (digits == 0) return HXHOST_STATUS_NO_NUMBER;
        if (at(i) == 'e' || at(i) == 'E') {
            int64_t k = i + 1;
            if (at(k) == '+' || at(k) == '-') ++k;
            if (isDigit(at(k))) {
                while (isDigit(at(k))) ++k;
                i = k;
            }
        }
        std::string number(text, static_cast<size_t>(i));
        if (value) *value = std::strtod(number.c_str(), nullptr);
        if (used) *used = i;
        return 0;
    }

    // Case conversion in place in the current session's encoding (hxhost/casing.h).
    static void lowerInPlace(uint8_t* data, int64_t n) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_KERNEL, hh::HX_SLOT_LOWER_IN_PLACE);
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
        ++h->forwardCalls_;
        h->lastForward_.store(a);
        return a;
    }

    // ---- group 39 ----
    static void fatal(uint32_t code, int64_t) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_FATAL);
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
        size_t n = std::min(h->startup_.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(buffer, h->startup_.data(), n);
        buffer[n] = '\0';
        return 0;
    }

    static void optionAck(int64_t, int64_t, int64_t) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_OPTION_ACK);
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
        if (failed != h->failedOptions_.end()) return failed->second;
        if (!out) return HXHOST_STATUS_BAD_REQUEST;
        const std::string* text = nullptr;
        for (const auto& o : h->options_)
            if (upperString(o.first) == key) text = &o.second;
        double value = 0;
        if (text) {
            if (!parseDouble(*text, &value)) return HXHOST_STATUS_UNKNOWN_OPTION;
        } else if (key == "YEARCUTOFF") {
            value = h->yearCutoffDefault();
        } else {
            return HXHOST_STATUS_UNKNOWN_OPTION;
        }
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
        m.inserts = {std::string(1, static_cast<char>(byte & 0xFF)), t};
        m.text = renderFormatted(m.format, byte, t);
        h->addMessage(m);
    }

    static uint32_t formatNumber(hh::FormatNumberRequest* r) {
        Host::current()->checkUsed(hh::HX_GROUP_RUNTIME, hh::HX_SLOT_FORMAT_NUMBER);
        if (!r || r->formatCode != 99 || !r->output) return HXHOST_STATUS_BAD_REQUEST;
        double v = r->number;
        if (r->value && r->valueSize == sizeof(double)) std::memcpy(&v, r->value, sizeof v);
        uint32_t width = r->width ? r->width : r->outputWidth;
        if (r->outputWidth && r->outputWidth < width) width = r->outputWidth;
        if (width == 0 || width > 4096) return HXHOST_STATUS_BAD_REQUEST;
        std::string field = formatBest(v, static_cast<int>(width));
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
        return &h->varyingToken_;
    }
    static int32_t varyingCheck(void*, const void* data, int64_t) {
        Host* h = Host::current();
        h->checkUsed(hh::HX_GROUP_VARYING, hh::HX_SLOT_VARYING_CHECK);
        if (h->varyingAnswer_ >= 0) return h->varyingAnswer_ ? 1 : 0;
        return data ? 1 : 0;
    }

    static void install(Host& h) {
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

// ---- the call gate ------------------------------------------------------------------------------
//
// The module reads three words of the host's tables directly, without asking a service: the
// current session (entry 4, +0x110), the NLS record (entry 13, +0x18) and the session's string
// object (entry 33); and it keeps one host handle per process, that of the last mcn_main call.
// Those words cannot answer per thread, so they must not change while a call that may read them
// runs. The gate admits calls in phases:
//   - a phase belongs to one host and one NLS record; the words were written for it by the call
//     that opened it, while no call ran;
//   - a call joins the running phase when it has the same host and record and either passes its
//     session in the argument block or is of the session the words show;
//   - any other call waits until the running calls have ended, then opens its own phase: it
//     hands the module this host's handle again if the module was last started on another host
//     (two hosts in one process take turns), and writes the three words for its session;
//   - while a call waits to open a phase, new calls of the running phase wait too, so it is not
//     starved.
// Sessions of one encoding share one record (session.cpp), so their calls run side by side;
// sessions of different encodings or hosts take turns. A call made from inside another on the
// same thread is inside its phase already and passes straight in.
struct CallGate {
    std::mutex mutex;
    std::condition_variable changed;
    const Host* host = nullptr;          // of the running phase
    const qpr::NlsRecord* record = nullptr;
    const Session* shown = nullptr;      // the session the words show
    int active = 0;                      // calls inside the phase
    int waiting = 0;                     // calls waiting to open another phase
    uint64_t phase = 0;                  // counts phases opened
    // Modules (by their mcn_main) and the hosts they were started on, one entry per start; and
    // which host each module holds the handle of now.
    using McnMain = void* (*)(void**, void*);
    std::vector<std::pair<McnMain, const Host*>> starts;
    std::vector<std::pair<McnMain, const Host*>> bound;

    static CallGate& instance() {
        static CallGate* gate = new CallGate;  // lives as long as the process: hosts may end late
        return *gate;
    }

    bool fits(const Host& h, const Session* s, bool explicitSession) const {
        return active > 0 && host == &h && record == h.recordOf(s) && (explicitSession || shown == s);
    }

    void enter(Host& h, Session* s, bool explicitSession) {
        std::unique_lock<std::mutex> lock(mutex);
        if (waiting == 0 && fits(h, s, explicitSession)) {
            ++active;
            return;
        }
        const uint64_t since = phase;
        ++waiting;
        changed.wait(lock, [&] { return active == 0 || (phase != since && fits(h, s, explicitSession)); });
        --waiting;
        if (active == 0) open(h, s);
        ++active;
    }

    void leave() {
        std::lock_guard<std::mutex> lock(mutex);
        if (--active == 0) changed.notify_all();
    }

    // Runs fn while no call runs, holding the gate (openSession, closeSession, module start).
    template <typename Fn>
    void whileIdle(Fn fn) {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        changed.wait(lock, [&] { return active == 0; });
        --waiting;
        fn();
        changed.notify_all();
    }

    void open(Host& h, Session* s) {
        for (const auto& start : starts)
            if (start.second == &h && boundHost(start.first) != &h) bind(start.first, h);
        h.publish(s);
        host = &h;
        record = h.recordOf(s);
        shown = s;
        ++phase;
        changed.notify_all();
    }

    const Host* boundHost(McnMain mcnMain) const {
        for (const auto& b : bound)
            if (b.first == mcnMain) return b.second;
        return nullptr;
    }

    void* start(McnMain mcnMain, Host& h) {
        starts.emplace_back(mcnMain, &h);
        return bind(mcnMain, h);
    }

    void* bind(McnMain mcnMain, Host& h) {
        void* image = mcnMain(h.handle(), nullptr);
        for (auto& b : bound) {
            if (b.first == mcnMain) {
                b.second = &h;
                return image;
            }
        }
        bound.emplace_back(mcnMain, &h);
        return image;
    }

    static void erase(std::vector<std::pair<McnMain, const Host*>>& list, McnMain fn, const Host* h) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const auto& e) { return (!fn || e.first == fn) && (!h || e.second == h); }),
                   list.end());
    }

    void forgetHost(const Host& h) {
        std::lock_guard<std::mutex> lock(mutex);
        erase(starts, nullptr, &h);
        erase(bound, nullptr, &h);
        if (host == &h) host = nullptr, record = nullptr, shown = nullptr;
    }

    // One start of the module ended (its library may be unloaded): never call it for that host.
    void forgetStart(McnMain fn, const Host* h) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = std::find(starts.begin(), starts.end(), std::make_pair(fn, h));
        if (it != starts.end()) starts.erase(it);
        if (std::none_of(starts.begin(), starts.end(), [fn](const auto& e) { return e.first == fn; }))
            erase(bound, fn, nullptr);
    }
};

Host::CallScope::CallScope(Host& host, Session* session, bool explicitSession)
    : host_(host), outermost_(t_current.depth == 0) {
    if (!outermost_) {
        ++t_current.depth;
        return;
    }
    CallGate::instance().enter(host, session, explicitSession);
    {
        std::lock_guard<std::mutex> lock(host.usedMutex_);
        ++host.callsRunning_;
    }
    savedHost_ = t_current.sessionHost;
    savedSerial_ = t_current.sessionSerial;
    savedSession_ = t_current.session;
    t_current.callHost = &host;
    t_current.depth = 1;
    t_current.sessionHost = &host;
    t_current.sessionSerial = host.serial_;
    t_current.session = session;
}

Host::CallScope::~CallScope() {
    if (--t_current.depth > 0) return;
    t_current.callHost = nullptr;
    t_current.sessionHost = savedHost_;
    t_current.sessionSerial = savedSerial_;
    t_current.session = savedSession_;
    {
        std::lock_guard<std::mutex> lock(host_.usedMutex_);
        --host_.callsRunning_;
    }
    CallGate::instance().leave();
}

void* Host::startModule(void* (*mcnMain)(void** hostHandle, void* reserved)) {
    void* image = nullptr;
    CallGate& gate = CallGate::instance();
    if (t_current.depth > 0) return gate.start(mcnMain, *this);  // a start from inside a call
    gate.whileIdle([&] { image = gate.start(mcnMain, *this); });
    return image;
}

void Host::moduleEnded(void* (*mcnMain)(void** hostHandle, void* reserved), const Host* host) {
    CallGate::instance().forgetStart(mcnMain, host);
}

void Host::makeCurrent(Session* s) {
    current_.store(s);
    t_current.sessionHost = this;
    t_current.sessionSerial = serial_;
    t_current.session = s;
    if (t_current.depth > 0) return;  // inside a call the tables keep showing the call's session
    // For calls the host does not make itself (a test calling a slot function directly): the
    // tables show the session from now on.
    CallGate& gate = CallGate::instance();
    gate.whileIdle([&] { publish(s); });
}

Session* Host::currentSession() const {
    const ThreadCurrent& t = t_current;
    if (t.sessionHost == this && t.sessionSerial == serial_) return t.session;
    return current_.load();
}

void Host::closeSession(Session* s) {
    std::unique_ptr<Session> closing;
    Session* next = nullptr;
    {
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        auto it = std::find_if(sessions_.begin(), sessions_.end(),
                               [s](const std::unique_ptr<Session>& p) { return p.get() == s; });
        if (it == sessions_.end()) return;
        closing = std::move(*it);
        sessions_.erase(it);
        // The most recently opened session left takes over, as the host's session stack would.
        next = sessions_.empty() ? nullptr : sessions_.back().get();
    }
    auto forget = [&] {
        s->pool->freeAll();
        if (current_.load() == s) current_.store(next);
        if (t_current.sessionHost == this && t_current.session == s) t_current.session = next;
    };
    CallGate& gate = CallGate::instance();
    if (t_current.depth > 0) {
        forget();
        return;
    }
    gate.whileIdle([&] {
        forget();
        publish(currentSession());
    });
}

// Only while the session's call runs alone: another call may be reading the word.
void Host::publishStringObject(Session* s) {
    CallGate& gate = CallGate::instance();
    std::lock_guard<std::mutex> lock(gate.mutex);
    const bool alone = gate.active == 0 || (gate.active == 1 && gate.host == this && gate.shown == s);
    if (!alone || s != currentSession() || stringContext_.empty()) return;
    stringContext_[qpr::host::STRING_CONTEXT_OBJECT_WORD] = s->stringObject.empty() ? nullptr : s->stringObject.data();
}

Host::Host()
    : handle_(hh::HX_HANDLE_ENTRIES, nullptr),
      groups_(hh::HX_GROUP_COUNT, std::vector<void*>(hh::HX_GROUP_SLOTS, nullptr)),
      groupTable_(hh::HX_GROUP_COUNT, nullptr),
      usedBytes_(hh::HX_GROUP_COUNT, 0),
      context_(CONTEXT_BYTES, 0),
      nlsHolder_(NLS_HOLDER_BYTES, 0),
      generalPool_(std::make_unique<Pool>("general")),
      vectorPool_(std::make_unique<Pool>("vector")) {
    for (int g = 0; g < hh::HX_GROUP_COUNT; ++g) groupTable_[g] = groups_[g].data();
    for (int b = 0; b < 256; ++b) {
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
    makeRecords();
    {
        std::lock_guard<std::mutex> lock(g_hostsMutex);
        serial_ = g_nextSerial++;
        previous_ = g_current;
        g_current = this;
    }
    RuntimeServices::install(*this);
    installServices2(*this);
    installCharServices(*this);
    installStringObject(*this);
}

Host::~Host() {
    removeCharServices(*this);
    removeServices2(*this);
    makeCurrent(nullptr);
    sessions_.clear();
    CallGate::instance().forgetHost(*this);
    if (t_current.sessionHost == this) t_current.sessionHost = nullptr, t_current.session = nullptr;
    std::lock_guard<std::mutex> lock(g_hostsMutex);
    // Hosts normally end in the reverse order of their making; one that ends early is unlinked.
    if (g_current == this) {
        g_current = previous_;
    } else {
        for (Host* h = g_current; h; h = h->previous_) {
            if (h->previous_ == this) {
                h->previous_ = previous_;
                break;
            }
        }
    }
}

Host* Host::current() {
    if (t_current.depth > 0) return t_current.callHost;
    std::lock_guard<std::mutex> lock(g_hostsMutex);
    return g_current;
}

// The byte must be set by the module before each call into the group; a call running alone
// clears it after the check, so the next service call needs the module to set it again. With
// several calls running, one call's byte may be another's too: it is checked, not cleared (a
// clear could land between another call's setting and its check). The byte is read and written
// atomically, as the module writes it (abi/host.h, markUsed).
void Host::checkUsed(int group, int slot) {
    std::lock_guard<std::mutex> lock(usedMutex_);
    const bool inRange = group >= 0 && group < static_cast<int>(usedBytes_.size());
    uint8_t* used = inRange ? &usedBytes_[static_cast<size_t>(group)] : nullptr;
    if (!inRange || __atomic_load_n(used, __ATOMIC_RELAXED) != 1) {
        ++usedViolations_;
        violationSites_.emplace_back(group, slot);
    }
    if (inRange && callsRunning_ <= 1) __atomic_store_n(used, static_cast<uint8_t>(0), __ATOMIC_RELAXED);
}

uint64_t Host::usedViolations() const {
    std::lock_guard<std::mutex> lock(usedMutex_);
    return usedViolations_;
}

std::vector<std::pair<int, int>> Host::violationSites() const {
    std::lock_guard<std::mutex> lock(usedMutex_);
    return violationSites_;
}

void Host::setSlot(int group, int slot, void* fn) {
    if (group < 0 || group >= hh::HX_GROUP_COUNT || slot < 0 || slot >= hh::HX_GROUP_SLOTS) return;
    groups_[static_cast<size_t>(group)][static_cast<size_t>(slot)] = fn;
}

void* Host::slot(int group, int slot) const {
    if (group < 0 || group >= hh::HX_GROUP_COUNT || slot < 0 || slot >= hh::HX_GROUP_SLOTS) return nullptr;
    return groups_[static_cast<size_t>(group)][static_cast<size_t>(slot)];
}

void Host::setOption(const std::string& name, const std::string& value) { options_[name] = value; }

void Host::setStartupText(const std::string& text) { startup_ = text; }

void Host::failOption(const std::string& name, uint32_t status) {
    std::string key = upperString(name);
    if (status == 0) failedOptions_.erase(key);
    else failedOptions_[key] = status;
}

void Host::setUnicodeUnits(int bits) { unicodeUnits_ = bits == 16 ? 16 : 8; }

void Host::fatal(uint32_t code) {
    if (fatalHandler_) fatalHandler_(code);
    std::fprintf(stderr, "hxhost: fatal error %u in the function module\n", static_cast<unsigned>(code));
    std::fflush(stderr);
    std::exit(70);
}

}  // namespace hx
