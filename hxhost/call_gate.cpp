// Sessions on several threads: the call gate, the calling thread's current host and session,
// and the module's one host handle handed between hosts.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "hxhost/hxhost.h"

namespace hx {

namespace {

// The newest live host (the fallback of Host::current()) and the chain of older ones, changed
// only as hosts are made and ended, under the lock; services read the newest without it.
std::mutex g_hostsMutex;
std::atomic<Host*> g_current{nullptr};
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

}  // namespace

// ---- the call gate ----------------------------------------------------------------------------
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

// ---- hosts ------------------------------------------------------------------------------------

void Host::enlist() {
    std::lock_guard<std::mutex> lock(g_hostsMutex);
    serial_ = g_nextSerial++;
    previous_ = g_current.load();
    g_current.store(this);
}

void Host::retire() {
    CallGate::instance().forgetHost(*this);
    if (t_current.sessionHost == this) t_current.sessionHost = nullptr, t_current.session = nullptr;
    std::lock_guard<std::mutex> lock(g_hostsMutex);
    // Hosts normally end in the reverse order of their making; one that ends early is unlinked.
    if (g_current.load() == this) {
        g_current.store(previous_);
    } else {
        for (Host* h = g_current.load(); h; h = h->previous_) {
            if (h->previous_ == this) {
                h->previous_ = previous_;
                break;
            }
        }
    }
}

Host* Host::current() {
    if (t_current.depth > 0) return t_current.callHost;
    return g_current.load();
}

// ---- calls and sessions -----------------------------------------------------------------------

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

}  // namespace hx
