// The reference host with the module linked in and started, made once per benchmark program, so
// benchmarks call the module as the host does. The module keeps the handle of the host that
// started it last, so no benchmark may make a host of its own: every one uses linkedHost(), takes
// its session through useSession (one session per encoding, kept for the program's life) and
// checks at set-up that the module really sees that session (sessionIs / inSession).
#pragma once

#include <map>

#include "abi/host.h"
#include "abi/nls.h"
#include "hxhost/hxhost.h"
#include "module/exports.h"

namespace qprbench {

struct LinkedHost {
    LinkedHost() {
        module.useLinked(mcn_main, hxvercn1);
        module.start(host);
    }
    hx::Host host;
    hx::Module module;
    std::map<hx::Encoding, hx::Session*> sessions;
};

inline LinkedHost& linkedHost() {
    static LinkedHost h;
    return h;
}

// Makes the program's session of this encoding current (opened on first use).
inline hx::Session* useSession(hx::Encoding encoding) {
    LinkedHost& h = linkedHost();
    hx::Session*& s = h.sessions[encoding];
    if (s == nullptr) {
        s = h.host.openSession(encoding);
    } else {
        h.host.makeCurrent(s);
    }
    return s;
}

// Whether the program's current session is a multi-byte one: the host then flags text arguments
// ARG_MULTIBYTE, and only then.
inline bool currentSessionIsMultiByte() {
    hx::Session* s = linkedHost().host.currentSession();
    return s != nullptr && qpr::nlsIsMultiByte(s->nls.get());
}

// Whether the module, through the handle it keeps, sees the program's host and a current session
// of this encoding: what a session-dependent benchmark must check before it times anything.
inline bool sessionIs(hx::Encoding encoding) {
    LinkedHost& h = linkedHost();
    if (hx::Host::current() != &h.host || qpr::host::g_handle != h.host.handle()) return false;
    hx::Session* s = h.host.currentSession();
    return s != nullptr && s->encoding == encoding && qpr::host::currentSession() == s->handle();
}

}  // namespace qprbench
