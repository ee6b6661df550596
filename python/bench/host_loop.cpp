// The peer python/bench/bench_python.py times Session.map against: the same slot of the same loaded
// library called from C++ through the reference host, one call site for every value, over the
// same values (bench_python.py's short_values: "w<i>é" for i = 0 .. n-1).
//
// Usage: qpr_python_host_loop FUNCTION N   prints the seconds the calls took (best of three).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "module/slot_table.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FUNCTION N\n", argv[0]);
        return 2;
    }
    const std::string function = argv[1];
    const long n = std::atol(argv[2]);
    hx::Host host;
    hx::Module module;
    if (!module.load(QPR_DEFAULT_MODULE) || !module.start(host)) {
        std::fprintf(stderr, "cannot load %s\n", QPR_DEFAULT_MODULE);
        return 1;
    }
    hx::Session* session = host.openSession(hx::Encoding::Utf8);
    void** vector = module.buildVector();
    int slot = 0;
    for (int s = 1; s <= qpr::VECTOR_SLOTS && slot == 0; ++s)
        if (const char* name = qpr::slotImpl(s, true, true).name; name && function == name) slot = s;
    if (!session || !vector || slot == 0) {
        std::fprintf(stderr, "no slot holds %s\n", function.c_str());
        return 1;
    }
    const qpr::ResultKind kind = qpr::slotTable()[slot - 1].result;
    std::vector<std::string> values;
    for (long i = 0; i < n; ++i) values.push_back("w" + std::to_string(i) + "\xc3\xa9");

    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        std::vector<hx::CallArg> args(1);
        std::vector<std::string> results(static_cast<size_t>(n));
        auto start = std::chrono::steady_clock::now();
        hx::CallSite site(host, reinterpret_cast<qpr::SlotFunction>(vector[slot]), kind);
        for (long i = 0; i < n; ++i) {
            args[0].bytes = values[static_cast<size_t>(i)];
            hx::CallResult r = site.call(args);
            results[static_cast<size_t>(i)].swap(r.bytes);
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best) best = seconds;
    }
    std::printf("%.6f\n", best);
    return 0;
}
