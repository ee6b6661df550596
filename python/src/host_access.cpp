// The shared host: made on first use, never destroyed (the interpreter may end with Python objects
// that still point into the module's memory, so the library stays mapped to the end).
#include "python/src/host_access.h"

#include <cstdlib>
#include <stdexcept>

#include "module/exports.h"

namespace qpr::python {

namespace {

// The library the package loads: QPR_MODULE when set, else the one built beside the package.
std::string libraryPath() {
    const char* path = std::getenv("QPR_MODULE");
    std::string p = path && *path ? path : QPR_DEFAULT_MODULE;
    // A bare file name would send the loader through the library search path instead of here.
    return p.find('/') == std::string::npos ? "./" + p : p;
}

// The value that answers like an option the host was never given.
std::string unsetOptionValue(const hx::Host& host, const std::string& name) {
    std::string upper;
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return upper == "YEARCUTOFF" ? std::to_string(host.yearCutoffDefault()) : std::string();
}

}  // namespace

SharedHost::SharedHost() : host_(std::make_unique<hx::Host>()), path_(libraryPath()) {
    host_->setEcho(false);
    library_ = std::make_unique<hx::Module>();
    if (!library_->load(path_)) throw std::runtime_error("cannot load module " + path_ + ": " + library_->error());
    if (!library_->start(*host_)) throw std::runtime_error("module " + path_ + " gave no image information");
    // RNG set-up is not one of the library's two exports: like the driver, the package runs the
    // module linked into it for that, started with the same host handle.
    linked_ = std::make_unique<hx::Module>();
    linked_->useLinked(&mcn_main, &hxvercn1);
    if (!linked_->start(*host_)) throw std::runtime_error("the linked module gave no image information");
}

SharedHost& SharedHost::get() {
    // Made once; a failed load is tried again by the next caller.
    static SharedHost* shared = nullptr;
    static std::mutex making;
    std::lock_guard<std::mutex> guard(making);
    if (!shared) shared = new SharedHost();
    return *shared;
}

HostAccess::HostAccess(const HostSession* session) : shared_(SharedHost::get()), guard_(shared_.lock_) {
    shared_.host_->clearMessages();
    if (session) activate(session);
}

std::vector<hx::Message> HostAccess::takeMessages() {
    std::vector<hx::Message> m = host().messages();
    host().clearMessages();
    return m;
}

void HostAccess::activate(const HostSession* s) {
    hx::Host& h = host();
    h.makeCurrent(s->session);
    if (shared_.activeId_ == s->session->id) return;
    const HostSettings& old = shared_.activeSettings_;
    const HostSettings& now = s->settings;
    for (const auto& kv : old.texts) h.unset(kv.first);
    for (const auto& kv : old.numbers) h.unset(kv.first);
    for (const auto& kv : old.integers) h.unset(kv.first);
    for (const auto& kv : old.options)
        if (!now.options.count(kv.first)) h.setOption(kv.first, unsetOptionValue(h, kv.first));
    for (const auto& kv : now.texts) h.setText(kv.first, kv.second);
    for (const auto& kv : now.numbers) h.setNumber(kv.first, kv.second);
    for (const auto& kv : now.integers) h.setInteger(kv.first, kv.second);
    for (const auto& kv : now.options) h.setOption(kv.first, kv.second);
    h.setStartupText(now.startup);
    h.setRdrand(now.rdrand);
    h.setUnicodeUnits(now.unicodeUnits);
    shared_.activeId_ = s->session->id;
    shared_.activeSettings_ = now;
}

std::unique_ptr<HostSession> HostAccess::open(hx::Encoding encoding, const HostSettings& settings) {
    auto s = std::make_unique<HostSession>();
    s->encoding = encoding;
    s->settings = settings;
    s->session = host().openSession(encoding);
    if (!s->session) throw std::runtime_error("the host could not open a session");
    activate(s.get());
    const NlsRecord* nls = s->session->nls.get();
    s->multiByte = nls && nls->multiByte != 0;
    s->utf8 = nls && nls->encodingId == NLS_ENCODING_UTF8;
    s->vector = shared_.library_->buildVector();
    if (!s->vector) throw std::runtime_error("the module built no function vector");
    return s;
}

void HostAccess::close(HostSession& s) {
    if (!s.session) return;
    if (shared_.activeId_ == s.session->id) shared_.activeId_ = 0;
    host().closeSession(s.session);
    s.session = nullptr;
    s.vector = nullptr;
}

}  // namespace qpr::python
