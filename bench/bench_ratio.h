// Timing one function against its peer in the same run, on alternate batches, so that both see the
// same machine: a loaded machine slows both alike and the ratio stays meaningful. Time is the
// thread's processor time, so work of other processes is charged to neither side.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include <time.h>

namespace qprbench {

struct ThreadClock {
    static std::chrono::nanoseconds now() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }
};

// Hides a function pointer from the optimiser, so every call goes through the pointer as the
// host's calls do (a volatile store and load; no inlining or devirtualisation is possible).
template <typename Fn>
Fn opaque(Fn fn) {
    static volatile Fn holder;
    holder = fn;
    return holder;
}

// Calls per timed batch: several whole Mersenne Twister blocks.
constexpr int kBatch = 4096;

// Times `ours` on `oursState` and `peer` on `peerState` in alternate batches of `batch` calls;
// reports the time per call of each (ours_ns, peer_ns) and ratio = ours / peer (at most 1.0: ours
// is at least as fast). Calls that take milliseconds want a smaller batch.
template <typename R>
void timeAgainst(benchmark::State& st, R (*ours)(void*), void* oursState, R (*peer)(void*), void* peerState,
                 int batch = kBatch) {
    ours = opaque(ours);
    peer = opaque(peer);
    double oursNs = 0, peerNs = 0;
    for (auto _ : st) {
        R sum = 0;
        auto t0 = ThreadClock::now();
        for (int i = 0; i < batch; ++i) sum += ours(oursState);
        auto t1 = ThreadClock::now();
        for (int i = 0; i < batch; ++i) sum += peer(peerState);
        auto t2 = ThreadClock::now();
        benchmark::DoNotOptimize(sum);
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        peerNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double calls = static_cast<double>(st.iterations()) * batch;
    st.counters["ours_ns"] = oursNs / calls;
    st.counters["peer_ns"] = peerNs / calls;
    st.counters["ratio"] = peerNs > 0 ? oursNs / peerNs : 0;
}

}  // namespace qprbench
