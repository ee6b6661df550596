// The one reference host the Python package runs on, shared by every Session and BitGenerator of
// the process: the module keeps a single host handle, so there is one host, one loaded library
// and one host session per Python object.
//
// Everything that touches the host goes through `HostAccess`, which holds the process-wide host
// lock: the host keeps one current session and one message list, so two threads must not work on
// it at once. The lock is taken without the GIL (callers release the GIL first), and nothing
// that holds it takes the GIL, so the two locks cannot deadlock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"

namespace qpr::python {

// What a session sets host-wide: the registry values, host options, start-up text and processor
// answers. The host has one of each, so they are put in place whenever work switches from one
// session to another.
struct HostSettings {
    std::map<std::string, std::string> texts;
    std::map<std::string, double> numbers;
    std::map<std::string, int64_t> integers;
    std::map<std::string, std::string> options;
    std::string startup;
    bool rdrand = true;
    int unicodeUnits = 8;
};

// A host session of the shared host, with the settings it runs under and its function vector.
struct HostSession {
    hx::Session* session = nullptr;
    hx::Encoding encoding = hx::Encoding::Utf8;
    HostSettings settings;
    void** vector = nullptr;
    bool multiByte = false;
    bool utf8 = false;
};

class HostAccess;

// The shared host, its loaded library and the linked copy of the module that RNG set-up runs on.
class SharedHost {
public:
    static SharedHost& get();  // loads the module on first use; throws std::runtime_error

    hx::Host& host() { return *host_; }
    const std::string& modulePath() const { return path_; }

private:
    friend class HostAccess;
    SharedHost();
    std::mutex lock_;
    std::unique_ptr<hx::Module> library_;
    std::unique_ptr<hx::Module> linked_;
    std::unique_ptr<hx::Host> host_;
    std::string path_;
    int activeId_ = 0;  // the host session whose settings the host holds (0: none yet)
    HostSettings activeSettings_;
};

// Holds the host lock for its lifetime and makes `session` (when given) the current one, with its
// settings in place. The messages collected during its lifetime are those of the work it guards.
class HostAccess {
public:
    explicit HostAccess(const HostSession* session = nullptr);
    ~HostAccess() = default;
    HostAccess(const HostAccess&) = delete;
    HostAccess& operator=(const HostAccess&) = delete;

    hx::Host& host() { return shared_.host(); }
    std::vector<hx::Message> takeMessages();

    // Opens a host session under `settings`, builds its vector; throws std::runtime_error.
    std::unique_ptr<HostSession> open(hx::Encoding encoding, const HostSettings& settings);
    void close(HostSession& s);

private:
    void activate(const HostSession* session);
    SharedHost& shared_;
    std::lock_guard<std::mutex> guard_;
};

}  // namespace qpr::python
