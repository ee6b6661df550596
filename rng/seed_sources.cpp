// Fresh seeds prefer a debugging override (so a run can be repeated), then the processor's
// hardware generator, then the host clock mixed with a counter and the context's identity (so two
// contexts started in the same tick still differ).
#include "rng/seed_sources.h"

#include <cmath>

#include "abi/cpu.h"
#include "abi/host.h"
#include "abi/host_services2.h"
#include "rng/config.h"
#include "rng/murmur3.h"

namespace qpr {
namespace rng {

namespace {

constexpr char16_t kSeedOverrideKey[] = u"hxbug.RNGSEED";
constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kTwoTo53 = 9007199254740992.0;

double seedOverride() { return hxnrdget(kSeedOverrideKey, 0, 0.0); }

// Polls the clock until it moves (at most RNG_CLOCK_POLLS times); the first and the last reading.
void waitForTick(double* first, double* last) {
    double t0 = hostClock();
    double t = t0;
    for (int64_t i = 0; i < RNG_CLOCK_POLLS && t == t0; ++i) t = hostClock();
    *first = t0;
    *last = t;
}

uint64_t hostCounter() {
    const void* answer = host::systemQuery(host::HX_QUERY_KIND_COUNTER, host::HX_QUERY_SELECT_COUNTER);
    return answer ? host::fieldAt<uint64_t>(answer, offsetof(host::CounterAnswer, counter)) : 0;
}

}  // namespace

double hostClock() {
    const void* answer = host::systemQuery(host::HX_QUERY_KIND_CLOCK, host::HX_QUERY_SELECT_CLOCK);
    if (!answer) return 0.0;
    return host::fieldAt<double>(answer, offsetof(host::ClockAnswer, now)) -
           host::fieldAt<double>(answer, offsetof(host::ClockAnswer, origin));
}

int processorHasRdrand() {
    const void* info = host::systemQuery(host::HX_QUERY_KIND_PROCESSOR, host::HX_QUERY_SELECT_PROCESSOR);
    if (!info) return 0;
    if (host::fieldAt<uint32_t>(info, offsetof(host::ProcessorInfo, status)) != 0) return 0;
    return (host::fieldAt<uint32_t>(info, offsetof(host::ProcessorInfo, leaf1Ecx)) & host::HX_CPUID1_ECX_RDRAND) ? 1 : 0;
}

uint64_t freshSeed64() {
    uint64_t forced = wrapToU64(seedOverride());
    if (forced != 0) return forced;
    uint64_t x = processorHasRdrand() ? cpu::rdrand64() : 0;
    if (x == 0) {
        double t0, t;
        waitForTick(&t0, &t);
        uint64_t v = wrapToU64(1e9 * t) + hostCounter() + 2 * host::contextIdentity() + 1;
        x = fmix64(v);
    }
    if (x > 2048) x >>= 11;  // keeps the seed within 53 bits, exact as a host number
    return x;
}

int32_t freshSeed32() {
    int32_t forced = wrapToI32(seedOverride());
    if (forced != 0) return forced;
    uint32_t x = processorHasRdrand() ? cpu::rdrand32() : 0;
    if (x == 0) {
        double t0, t;
        waitForTick(&t0, &t);
        double d = t - t0;
        const double c = 1.0000000000000009;  // bits 0x3FF0000000000004
        double v = d != 0 ? t * c / d : t;
        x = wrapToU32(std::fmod(v, 4294967296.0));
        if (x == 0) x = 1;
    }
    x &= 0x7FFFFFFFu;
    // Neither 0 (which would ask for yet another fresh seed) nor 0x7FFFFFFF.
    if (x == 0 || x == 0x7FFFFFFFu) x = 1;
    return static_cast<int32_t>(x);
}

double reduceSeedNumber(double s, uint64_t max) {
    if (!std::isfinite(s) || isRngMissing(s) || s <= 0) return 0;
    if (s < kTwoTo64 && s == std::floor(s) && wrapToU64(s) <= max) return s;
    int exponent = 0;
    double m = std::frexp(s, &exponent);
    double bound = static_cast<double>(max) > kTwoTo53 ? kTwoTo53 : static_cast<double>(max);
    double r = std::floor((m - 0.5) * 2 * (bound - 2) + 1);
    if (r < 1 || r > bound)
        rngMessageOf(RNG_ERROR, RNG_MSG_SEED_OUT_OF_RANGE, host::sinkDouble(s), host::sinkU64(wrapToU64(bound)),
                     host::sinkDouble(r));
    return r;
}

}  // namespace rng
}  // namespace qpr
