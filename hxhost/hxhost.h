// The reference host: a stand-in for the HX kernel, written from what the module expects of it.
//
// A Host owns the handle table, the service groups, the pools, the sessions and everything the
// host captures (messages, used-byte violations) so tests can assert on it. The module is loaded
// either from a shared library (dlopen / LoadLibrary) or from symbols linked into the same program.
//
// Threads: sessions may be used from several threads at once, each session by one thread at a
// time. Every call the host makes into the module goes through a CallScope, which makes the call's
// host and session current for the calling thread and admits the call through the process's call
// gate (host.cpp explains the gate). Host::current() and Host::currentSession() answer per thread.
//
// Files: host.cpp (handle, groups, used-byte check, tables, options, kernel and runtime
// services), call_gate.cpp (the call gate, per-thread current host and session, the module's host
// handle handed between hosts), messages.cpp (message capture, catalogue, number formatting),
// encoding.cpp (encodings, see encoding.h), pool.cpp (pools), session.cpp (sessions, NLS records),
// module.cpp (loading), arg_block.* (the argument-block builder), call.cpp (calling slots),
// services2*.cpp (registry, sink, transcoder, case mapping, clock, system information, context), chars*.cpp
// (group 4 character services, the Unicode string service), strings_object.cpp (the session's
// string object behind host entry 33).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "abi/callframe.h"
#include "abi/host.h"
#include "abi/host_strings.h"
#include "abi/nls.h"

namespace hx {

// Statuses the reference host's own services answer with when they cannot do what was asked.
constexpr uint32_t HXHOST_STATUS_NO_SESSION = 0x80012001u;      // register item: no session / bad item
constexpr uint32_t HXHOST_STATUS_NO_NUMBER = 0x80012002u;       // parse number: no number at the text
constexpr uint32_t HXHOST_STATUS_UNKNOWN_OPTION = 0x80012003u;  // get option / option text
constexpr uint32_t HXHOST_STATUS_BAD_REQUEST = 0x80012004u;     // format number: unusable request

// ---- pools ------------------------------------------------------------------------------------

// A memory pool as the module sees it (operation words first) with live-block accounting: every
// free and reallocate is checked against the live blocks; a double or foreign free is counted,
// never performed. failAt(k) makes the k-th allocation or reallocation from now return null.
class Pool {
public:
    explicit Pool(std::string name);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    qpr::host::MemoryPool* asHost() { return reinterpret_cast<qpr::host::MemoryPool*>(&object_); }
    static Pool* fromHost(qpr::host::MemoryPool* p) { return p ? reinterpret_cast<PoolObject*>(p)->owner : nullptr; }

    void* allocate(uint64_t size, uint32_t flags);
    void release(void* block);
    void* reallocate(void* block, uint64_t size, uint32_t flags);

    size_t liveBlocks() const;
    uint64_t liveBytes() const;
    uint64_t allocationCount() const;  // allocations + reallocations
    uint64_t badFrees() const;         // double or foreign frees
    void failAt(uint64_t k);  // 1 = the next one; 0 = never
    void freeAll();           // releases every live block (a session's end)
    bool owns(const void* block) const;
    uint64_t blockSize(const void* block) const;  // 0 when block is not live here
    const std::string& name() const { return name_; }

private:
    // What the module sees: the operation words, then the way back to this Pool.
    struct PoolObject {
        void* words[qpr::host::HX_POOL_WORDS];
        Pool* owner;
    } object_;
    std::string name_;
    mutable std::mutex mutex_;  // every operation: sessions on other threads share the general pool
    std::map<const void*, uint64_t> live_;
    uint64_t allocations_ = 0;
    uint64_t badFrees_ = 0;
    uint64_t failAt_ = 0;
    bool shouldFail();
};

// ---- messages ---------------------------------------------------------------------------------

struct Message {
    enum class Kind { Numbered, Formatted, Rng, Line, Fatal } kind;
    int set = 0;                       // numbered
    int number = 0;                    // numbered
    std::string format;                // formatted
    std::vector<std::string> inserts;  // numbered, formatted, rng (arguments as text)
    int severity = 0;                  // rng
    uint32_t code = 0;                 // rng, fatal
    int level = 0;                     // line
    std::string text;                  // the rendered text (every kind)
    int session = 0;                   // id of the session current on the thread that sent it (0: none)
};
const char* messageKindName(Message::Kind k);  // "numbered", "formatted", "rng", "line", "fatal"

// ---- encodings and sessions -------------------------------------------------------------------

enum class Encoding { None, Latin1, Utf8, ShiftJis, EucJp, ShiftCode };
constexpr int ENCODING_COUNT = 6;
const char* encodingName(Encoding e);                    // as the driver spells it
bool parseEncoding(const std::string& text, Encoding* out);

struct CharServicesState;  // chars*.cpp

struct Session;

// The session object as the module sees it: +0x28 its pool, +0x30 its item table. The host hands
// the module a pointer to this object; `owner` leads back to the host-side session.
struct SessionObject {
    Session* owner;                 // +0x00 (host-owned word)
    uint8_t hostOwned[0x20];
    qpr::host::MemoryPool* pool;    // +0x28
    void** items;                   // +0x30
    uint8_t hostOwned2[8];
};
static_assert(offsetof(SessionObject, pool) == qpr::host::HX_SESSION_POOL, "session layout");
static_assert(offsetof(SessionObject, items) == qpr::host::HX_SESSION_ITEMS, "session layout");

constexpr int SESSION_ITEMS = 64;

struct Session {
    SessionObject object;           // what the module gets (ArgBlock.session, host entry 4)
    Encoding encoding = Encoding::None;
    // The host's record of the encoding, one per encoding and host and shared by its sessions
    // (so calls of those sessions may run together, see the call gate); null for Encoding::None.
    std::shared_ptr<qpr::NlsRecord> nls;
    std::unique_ptr<Pool> pool;
    std::vector<void*> itemTable;   // SESSION_ITEMS entries
    std::vector<void*> stringObject;  // the session's string object (strings_object.cpp), empty until made
    std::vector<Message> messages;  // what this session's calls sent (Host::messagesOf)
    int id = 0;

    void* handle() { return &object; }
    static Session* fromHandle(void* h) { return h ? static_cast<SessionObject*>(h)->owner : nullptr; }
};

// ---- the host ---------------------------------------------------------------------------------

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The host of the call running on this thread; outside calls, the most recently constructed
    // live host.
    static Host* current();

    void** handle() { return handle_.data(); }
    Pool& generalPool() { return *generalPool_; }
    Pool& vectorPool() { return *vectorPool_; }

    // Sessions. The new session becomes current (host entries 4 and 13 follow it).
    Session* openSession(Encoding encoding);
    // Makes s current for the calling thread, and the host's session for threads that chose none;
    // host entries 4, 13 and 33 follow it once no call of another session runs.
    void makeCurrent(Session* s);
    // The calling thread's current session of this host (the call's during a call), else the
    // session last made current on any thread.
    Session* currentSession() const;
    // The host's record of an encoding, shared by its sessions of that encoding (null for None).
    const qpr::NlsRecord* encodingRecord(Encoding e) const { return records_[static_cast<int>(e)].get(); }
    // The open session of this host whose handle this is, or null (a stale or foreign handle).
    Session* sessionOf(void* handle) const;
    // Frees the session pool's blocks; waits until no call runs. Close a session from the thread
    // that uses it.
    void closeSession(Session* s);

    // Every call into the module, from a slot call to an RNG draw, runs inside one: the call's
    // host and session become current for the thread, the call gate admits it (host.cpp), and
    // the host's tables show the session. explicitSession: the call hands the module its session
    // itself, so it need not read host entry 4. Scopes nest (an inner one changes nothing).
    class CallScope {
    public:
        CallScope(Host& host, Session* session, bool explicitSession = false);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        Host& host_;
        bool outermost_;
        const Host* savedHost_ = nullptr;  // what the thread had made current before the call
        uint64_t savedSerial_ = 0;
        Session* savedSession_ = nullptr;
    };

    // Starts the module at mcnMain on this host: the module keeps one host handle per process, so
    // the call gate hands it back to whichever host's call runs next (see host.cpp).
    void* startModule(void* (*mcnMain)(void** hostHandle, void* reserved));
    // The module started at mcnMain on host is going away (its library may be unloaded).
    static void moduleEnded(void* (*mcnMain)(void** hostHandle, void* reserved), const Host* host);
    // Shows the string object s has just been given in host entry 33, when no other call may be
    // reading the word (strings_object.cpp).
    void publishStringObject(Session* s);

    // Options: host option values (get option, group 39 slot 57) and the start-up option text.
    void setOption(const std::string& name, const std::string& value);
    void setStartupText(const std::string& text);
    const std::string& startupText() const { return startup_; }
    int optionAcknowledgements() const { return acks_.load(); }

    // Name-value registry (services2_registry.cpp).
    void setText(const std::string& key, const std::u16string& value);
    void setText(const std::string& key, const std::string& utf8);
    void setNumber(const std::string& key, double value);
    void setInteger(const std::string& key, int64_t value);
    void unset(const std::string& key);
    bool lookupText(const std::string& key, std::u16string* out) const;
    bool lookupNumber(const std::string& key, double* out) const;
    bool lookupInteger(const std::string& key, int64_t* out) const;
    void failRegistry(const std::string& key, uint32_t status);  // every access to key answers status

    // Clock and processor (services2_system.cpp).
    void freezeClock(bool frozen);
    void setRdrand(bool present);
    bool rdrandPresent() const { return rdrand_; }
    void setUnicodeUnits(int bits);  // 8 or 16: the form of the Unicode string service
    int unicodeUnits() const { return unicodeUnits_; }

    // Everything the host was asked to show, in order, from every session (read it while no
    // call runs); one session's messages; echo: also print each to stderr.
    const std::vector<Message>& messages() const { return messages_; }
    std::vector<Message> messagesOf(const Session* s) const;
    void clearMessages();
    void addMessage(Message m);
    void setEcho(bool on) { echo_ = on; }

    // Calls into a group whose "used" byte the module had not set.
    uint64_t usedViolations() const;
    std::vector<std::pair<int, int>> violationSites() const;
    // Checks and clears the used byte of `group` (called by every group service).
    void checkUsed(int group, int slot);

    // Installs a function into a group slot (the installers of each service file use this).
    void setSlot(int group, int slot, void* fn);
    void* slot(int group, int slot) const;

    // The fatal-error service: recorded, printed, then the process ends (exit code 70) unless a
    // handler is set, which must not return (tests use death tests instead).
    using FatalHandler = std::function<void(uint32_t code)>;
    void setFatalHandler(FatalHandler h) { fatalHandler_ = std::move(h); }
    [[noreturn]] void fatal(uint32_t code);

    // Host-side state of the service families installed by other files.
    struct Services2State* services2() { return services2_; }
    CharServicesState* chars() { return chars_; }

    const std::map<std::string, std::string>& options() const { return options_; }
    int yearCutoffDefault() const { return 1926; }

    // Makes every get-option request for `name` answer `status` (0 restores normal answers).
    void failOption(const std::string& name, uint32_t status);
    // Answer of the varying-length check (group 40 slot 96): -1 (default) answers 1 for any
    // non-null data and 0 for null data; 0 or 1 answer that for every value.
    void setVaryingAnswer(int answer) { varyingAnswer_ = answer; }
    // Calls that reached the forwarding target (group 1 slot 2) and the first argument of the last.
    uint64_t forwardCalls() const { return forwardCalls_.load(); }
    void* lastForwardArgument() const { return lastForward_.load(); }

private:
    friend void installServices2(Host&);
    friend void installCharServices(Host&);
    friend void installStringObject(Host&);
    friend void removeServices2(Host&);
    friend void removeCharServices(Host&);
    friend struct CallGate;
    void publish(Session* s);      // host entries 4, 13 and 33 show s (the call gate calls it)
    void enlist();                 // call_gate.cpp: the newest live host, with its serial
    void retire();                 // call_gate.cpp: out of the gate's and the threads' records
    const qpr::NlsRecord* recordOf(const Session* s) const { return s && s->nls ? s->nls.get() : nullptr; }

    std::vector<void*> handle_;
    std::vector<std::vector<void*>> groups_;
    std::vector<void*> groupTable_;
    std::vector<uint8_t> usedBytes_;
    std::vector<uint8_t> context_;    // entry 4 (+0x110 current session)
    std::vector<uint8_t> nlsHolder_;  // entry 13 (+0x18 NLS record)
    std::vector<void*> stringContext_;  // entry 33 (word 20621: the current session's string object)
    std::unique_ptr<Pool> generalPool_;
    std::unique_ptr<Pool> vectorPool_;
    uint8_t upper_[256], lower_[256], class_[256];
    void makeRecords();  // session.cpp
    std::shared_ptr<qpr::NlsRecord> records_[ENCODING_COUNT];  // by Encoding
    mutable std::mutex sessionsMutex_;  // sessions_
    std::vector<std::unique_ptr<Session>> sessions_;
    std::atomic<Session*> current_{nullptr};
    std::map<std::string, std::string> options_;
    std::string startup_;
    std::atomic<int> acks_{0};
    mutable std::mutex messagesMutex_;  // messages_ and every session's messages
    std::vector<Message> messages_;
    bool echo_ = false;
    mutable std::mutex usedMutex_;  // the used-byte check, its log and callsRunning_
    int callsRunning_ = 0;          // this host's calls inside a CallScope
    uint64_t usedViolations_ = 0;
    std::vector<std::pair<int, int>> violationSites_;
    FatalHandler fatalHandler_;
    bool rdrand_ = true;
    int unicodeUnits_ = 8;
    struct Services2State* services2_ = nullptr;
    CharServicesState* chars_ = nullptr;
    Host* previous_ = nullptr;
    uint64_t serial_ = 0;  // tells this host from one made later at the same address
    int nextSessionId_ = 1;
    std::map<std::string, uint32_t> failedOptions_;
    int varyingAnswer_ = -1;
    std::atomic<uint64_t> forwardCalls_{0};
    std::atomic<void*> lastForward_{nullptr};
    uint8_t varyingToken_ = 0;
    friend struct RuntimeServices;
};

// Installers of the service families kept in other files (called by Host's constructor and
// destructor).
void installServices2(Host& host);
void removeServices2(Host& host);
void installCharServices(Host& host);
void removeCharServices(Host& host);
void installStringObject(Host& host);

// ---- the module -------------------------------------------------------------------------------

using McnMainFn = void* (*)(void** hostHandle, void* reserved);
using VersionFn = void (*)(void* destination);
using VectorBuilderFn = void* (*)(void*, void*, void*, void*);

constexpr size_t IMAGE_INFORMATION_BYTES = 352;
constexpr size_t DESCRIPTOR_BYTES = 76;
constexpr size_t VERSION_RECORD_BYTES = 208;

// A loaded module: either a shared library (load) or the two exports linked into this program.
class Module {
public:
    Module() = default;
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Loads the library at path; false with error() set on failure.
    bool load(const std::string& path);
    void useLinked(McnMainFn mcnMain, VersionFn version);
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    // Calls mcn_main with the host's handle; returns the image-information block.
    const uint8_t* start(Host& host);
    const uint8_t* imageInformation() const { return image_; }
    const uint8_t* descriptor() const;
    void versionRecord(uint8_t out[VERSION_RECORD_BYTES]) const;
    // Asks the builder for the current session's vector (null when the vector pool failed).
    void** buildVector() const;
    // Names the library really exports (from its export table / dynamic symbols), or empty.
    std::vector<std::string> exportedNames() const;

private:
    void endStart();
    void* library_ = nullptr;
    Host* host_ = nullptr;  // the host it was started on
    McnMainFn mcnMain_ = nullptr;
    VersionFn version_ = nullptr;
    const uint8_t* image_ = nullptr;
    std::string error_;
    std::string path_;
};

// ---- calls ------------------------------------------------------------------------------------

// One argument of a call, as the driver and the tests describe it.
struct CallArg {
    enum class Kind { Text, Number, Null, Out, NullOut } kind = Kind::Text;
    std::string bytes;   // Text: the value's bytes in the session encoding
    double number = 0;   // Number
    int flagsOverride = -1;
    int64_t declaredLength = -1;

    static CallArg text(std::string b) { CallArg a; a.kind = Kind::Text; a.bytes = std::move(b); return a; }
    static CallArg num(double d) { CallArg a; a.kind = Kind::Number; a.number = d; return a; }
    static CallArg null() { CallArg a; a.kind = Kind::Null; return a; }
    static CallArg out() { CallArg a; a.kind = Kind::Out; return a; }
    static CallArg nullOut() { CallArg a; a.kind = Kind::NullOut; return a; }
};

struct CallOptions {
    uint8_t callForm = 1;
    uint8_t siteKind = 0;
    int64_t maxLength = 32767;
    bool fixed = false;       // fixed result area of maxLength bytes instead of a growable one
    bool multiByteFlag = true;  // text arguments carry flag 8 in a multi-byte session
    uint64_t failResultAt = 0;  // a growable result's pool fails its k-th (re)allocation (0: never)
};

struct CallResult {
    uint32_t status = 0;
    qpr::ResultKind kind = qpr::ResultKind::Number;
    double number = 0;         // written double (num), left at the missing value when unwritten
    bool numberWritten = false;
    std::string bytes;         // chr: the result's bytes (length as the function set it)
    int64_t resultLength = 0;
    int64_t capacity = 0;
    std::vector<uint8_t> argStatus;
    // One entry per Out or NullOut argument, in argument order: the double an Out argument holds
    // after the call (the missing value when unwritten); outputIsNull is true for NullOut.
    std::vector<double> outputs;
    std::vector<bool> outputIsNull;
    bool wroteOutsideResult = false; // guard bytes around a fixed area were disturbed, or the
                                     // result length was negative or beyond the buffer
};

// A call site: keeps siteWord from one call to the next.
class CallSite {
public:
    CallSite(Host& host, qpr::SlotFunction fn, qpr::ResultKind kind) : host_(host), fn_(fn), kind_(kind) {}
    CallResult call(const std::vector<CallArg>& args, const CallOptions& options = {});
    uint64_t siteWord() const { return siteWord_; }

private:
    Host& host_;
    qpr::SlotFunction fn_;
    qpr::ResultKind kind_;
    uint64_t siteWord_ = 0;
};

// A one-off call.
CallResult callSlot(Host& host, qpr::SlotFunction fn, qpr::ResultKind kind, const std::vector<CallArg>& args,
                    const CallOptions& options = {});

}  // namespace hx
