// The reference host with the module linked in and started, made once per benchmark program, so
// benchmarks call the module as the host does (sessions are opened as each one needs).
#pragma once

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
};

inline LinkedHost& linkedHost() {
    static LinkedHost h;
    return h;
}

}  // namespace qprbench
