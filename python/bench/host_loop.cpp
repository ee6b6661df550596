// The peer python/bench/bench_python.py times Session.map against: the same slot of the same loaded
// library called from C++ through the reference host over the same values (bench_python.py's
// short_values: "w<i>é" for i = 0 .. n-1), in two ways: one argument block for every value, each
// value's bytes put in its first argument and each result appended to one area or written to a new
// array of numbers (what map does, without the Python objects), and a call site's call for each
// value.
//
// Usage: qpr_python_host_loop FUNCTION N   prints "BLOCK CALLSITE", the seconds each way took
// (best of three).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hxhost/arg_block.h"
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
    // The values one after another in one area, as map copies them; the results likewise.
    std::string values;
    std::vector<size_t> start{0};
    for (long i = 0; i < n; ++i) {
        values += "w" + std::to_string(i) + "\xc3\xa9";
        start.push_back(values.size());
    }

    const auto fn = reinterpret_cast<qpr::SlotFunction>(vector[slot]);
    std::string kept;
    std::vector<size_t> keptStart;
    std::unique_ptr<double[]> numbers;
    auto timed = [&](auto&& calls) {
        double best = 1e300;
        for (int round = 0; round < 3; ++round) {
            auto start = std::chrono::steady_clock::now();
            calls();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    };
    const double block = timed([&] {
        hx::ArgBlockBuilder builder(host);
        builder.addNull();
        if (kind == qpr::ResultKind::Number) builder.numberResult();
        else builder.growableResult(32767);
        // A new array for the numbers, as map returns one; the text results' area is kept, as
        // map's session keeps its own.
        numbers.reset(new double[static_cast<size_t>(n)]);
        kept.clear();
        kept.reserve(values.size() + static_cast<size_t>(n));
        keptStart.assign(1, 0);
        keptStart.reserve(static_cast<size_t>(n) + 1);
        uint8_t* base = reinterpret_cast<uint8_t*>(&values[0]);
        const hx::Host::CallScope scope(host, host.currentSession(), builder.session() != nullptr);
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            builder.replaceText(0, base + start[i], static_cast<int64_t>(start[i + 1] - start[i]));
            builder.call(fn);
            if (kind == qpr::ResultKind::Number) {
                numbers[i] = builder.number();
            } else {
                size_t length = 0;
                const uint8_t* data = builder.resultData(&length);
                kept.append(reinterpret_cast<const char*>(data), length);
                keptStart.push_back(kept.size());
            }
        }
    });
    std::vector<std::string> results(static_cast<size_t>(n));
    const double callSite = timed([&] {
        std::vector<hx::CallArg> args(1);
        hx::CallSite site(host, fn, kind);
        for (long i = 0; i < n; ++i) {
            const size_t k = static_cast<size_t>(i);
            args[0].bytes.assign(values, start[k], start[k + 1] - start[k]);
            hx::CallResult r = site.call(args);
            results[static_cast<size_t>(i)].swap(r.bytes);
        }
    });
    std::printf("%.6f %.6f\n", block, callSite);
    return 0;
}
