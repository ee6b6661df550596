// Fresh seeds prefer a debugging override (so a run can be repeated), then the processor's
// hardware generator, then the host clock mixed with a counter and the context's identity (so two
// contexts started in the same tick still differ).
#include "rng/seed_sources.h"

#include <cmath>

#include "module/cpu.h"
#include "module/host.h"
#include "module/host_services2.h"
#include "rng/config.h"
#include "rng/murmur3.h"

namespace qpr {
namespace rng {

namespace {

constexpr char16_t kSeedOverrideKey[] = u"hxbug.RNGSEED";
constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kTwoTo53 = 9007199254740992.0;
constexpr int32_t kOptionTextBytes = 1024;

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

bool isWordCharacter(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

uint64_t wrapToU64(double d) {
    if (!std::isfinite(d)) return 0;
    double r = std::fmod(std::trunc(d), kTwoTo64);  // exact, |r| < 2^64
    if (r >= 0) return static_cast<uint64_t>(r);
    return 0 - static_cast<uint64_t>(-r);
}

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

int32_t hostOptionValue(const char* optionName) {
    char text[kOptionTextBytes];
    text[0] = 0;
    if (host::optionText(host::HX_OPTION_TEXT_QUERY, text, kOptionTextBytes) != 0) return 0;
    text[kOptionTextBytes - 1] = 0;
    int32_t length = 0;
    while (length < kOptionTextBytes - 1 && text[length] != 0) ++length;
    if (length == 0 || !optionName) return 0;

    const char* name = optionName;
    if (*name == '-') ++name;
    while (*name == ' ') ++name;
    int32_t nameLength = 0;
    while (name[nameLength] != 0) ++nameLength;

    const uint8_t* upper = host::upperTable();
    const uint8_t* classes = host::classTable();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    int32_t result = 0;
    int32_t pos = 0;
    while (pos < length) {
        while (pos < length && (p[pos] == ' ' || (classes[p[pos]] & host::HX_CLASS_SPACE))) ++pos;
        if (pos >= length) break;
        if (p[pos] == '-') ++pos;
        int32_t i = 0;
        while (i < nameLength && pos < length &&
               upper[p[pos]] == upper[static_cast<uint8_t>(name[i])])
            ++i, ++pos;
        bool matched = false;
        if (i == nameLength) {
            matched = true;
        } else if (pos < length && p[pos] == '*') {
            matched = true;  // a '*' where the token stops agreeing stands for the rest of the name
            ++pos;
        }
        if (matched && pos < length && isWordCharacter(p[pos])) matched = false;
        if (matched) {
            result = 1;
            if (pos < length && p[pos] == '=') {
                int64_t used = 0;
                double value = 0;
                if (host::parseNumber(text + pos + 1, length - pos - 1, &used, &value) == 0) result = wrapToI32(value);
            }
        }
        while (pos < length && p[pos] != ' ') ++pos;
    }
    if (result != 0) host::acknowledgeOptions();
    return result;
}

}  // namespace rng
}  // namespace qpr
