// The process-wide world of a one-file fast-path harness: one Host with the module linked in and
// started, and one session per encoding the harness names. Nothing but the input varies between
// runs, so every finding reproduces from its file alone. A fatal error from the module aborts
// with the harness's name, so the fuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "module/exports.h"

namespace qprfuzz {

template <size_t N>
struct FastPathWorld {
    hx::Host host;
    hx::Module module;
    hx::Session* sessions[N] = {};
    FastPathWorld(const hx::Encoding (&encodings)[N], const char* harness) {
        host.setFatalHandler([harness](uint32_t code) {
            std::fprintf(stderr, "%s: the module raised fatal error %u\n", harness, static_cast<unsigned>(code));
            std::abort();
        });
        module.useLinked(mcn_main, hxvercn1);
        module.start(host);
        for (size_t i = 0; i < N; ++i) sessions[i] = host.openSession(encodings[i]);
    }
};

// The harness's one world, made on first use. harness must outlive the process (a literal).
template <size_t N>
FastPathWorld<N>& fastPathWorld(const hx::Encoding (&encodings)[N], const char* harness) {
    static FastPathWorld<N> w(encodings, harness);
    return w;
}

}  // namespace qprfuzz
