// Opening the host session every verb works in, exactly as the host runtime would: a host with the
// session options applied, the module loaded and started, one session, its function vector.
#include <cstdlib>
#include <ostream>

#include "hxhost/encoding.h"
#include "tools/qpr/driver.h"

namespace qpr::driver {

namespace {

hx::Encoding encodingOf(const std::string& name) {
    hx::Encoding e;
    if (!hx::parseEncoding(name, &e))
        throw UsageError("unknown encoding '" + name +
                         "' (none, latin1, utf-8, shift-jis, euc-jp, shift-code)");
    return e;
}

void applyRegistry(hx::Host& host, const SessionOptions& o) {
    for (const auto& text : o.texts) {
        auto kv = splitAssignment(text, "--set");
        host.setText(kv.first, kv.second);
    }
    for (const auto& text : o.numbers) {
        auto kv = splitAssignment(text, "--set-number");
        host.setNumber(kv.first, parseDouble(kv.second, "--set-number " + kv.first));
    }
    for (const auto& text : o.integers) {
        auto kv = splitAssignment(text, "--set-integer");
        host.setInteger(kv.first, parseInteger(kv.second, "--set-integer " + kv.first));
    }
}

}  // namespace

std::unique_ptr<DriverSession> DriverContext::openSession() const {
    const SessionOptions& o = session;
    auto s = std::make_unique<DriverSession>();
    s->encoding = encodingOf(o.encoding);
    if (o.unicodeUnits != "8" && o.unicodeUnits != "16")
        throw UsageError("--unicode-units must be 8 or 16, got '" + o.unicodeUnits + "'");
    for (const auto& text : o.options) splitAssignment(text, "--option");

    s->host = std::make_unique<hx::Host>();
    hx::Host& host = *s->host;
    host.setEcho(!json());
    // The fatal-error service never returns to the module, and nothing may unwind through the
    // module's frames: report what happened with the messages so far and end the process here.
    host.setFatalHandler([this, &host](uint32_t code) {
        const std::string what = "host fatal error " + std::to_string(code);
        if (json()) {
            Json j;
            j["error"] = what;
            j["messages"] = messagesJson(host.messages());
            out << writeJson(j) << "\n";
        } else {
            err << "qpr: " << what << "\n";
        }
        out.flush();
        err.flush();
        std::_Exit(EXIT_HOST_FAILED);
    });
    host.setRdrand(!o.noRdrand);
    host.setUnicodeUnits(o.unicodeUnits == "16" ? 16 : 8);
    if (o.startupGiven) host.setStartupText(o.startup);
    for (const auto& text : o.options) {
        auto kv = splitAssignment(text, "--option");
        host.setOption(kv.first, kv.second);
    }
    applyRegistry(host, o);

    // A bare file name would send the loader through the library search path instead of here.
    std::string path = o.module.find('/') == std::string::npos ? "./" + o.module : o.module;
    s->module = std::make_unique<hx::Module>();
    if (!s->module->load(path))
        throw HostError("cannot load module " + o.module + ": " + s->module->error());
    if (!s->module->start(host)) throw HostError("module " + o.module + " gave no image information");

    s->session = host.openSession(s->encoding);
    if (!s->session) throw HostError("the host could not open a session");
    const NlsRecord* nls = s->session->nls.get();
    s->multiByte = nls && nls->multiByte != 0;
    s->utf8 = nls && nls->encodingId == NLS_ENCODING_UTF8;
    s->vector = s->module->buildVector();
    if (!s->vector) throw HostError("the module built no function vector");
    return s;
}

}  // namespace qpr::driver

namespace qpr::driver {

std::string toSessionBytes(hx::Encoding encoding, const std::string& utf8, const std::string& what) {
    bool ok = true;
    std::string bytes = hx::toSession(encoding, utf8, &ok);
    if (!ok)
        throw UsageError(what + ": the " + hx::encodingName(encoding) +
                         " encoding cannot hold this text (give its bytes with x:HEX)");
    return bytes;
}

std::string toUtf8Text(hx::Encoding encoding, const std::string& bytes) { return hx::toUtf8(encoding, bytes); }

}  // namespace qpr::driver
