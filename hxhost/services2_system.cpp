// Clock, counter, processor information and current-context record of the second service vector,
// with the transcoder table and the case-mapping object. Tests control two of them: freezeClock
// stops the clock (the module's fresh-seed poll must still end), and setRdrand(false) clears the
// RDRAND bit of the otherwise real CPUID answer.
//
// The processor-information record is built once, when the services are installed, as a host
// kernel holds its own: the module asks for it before every RDRAND draw, and executing CPUID for
// each question would cost far more than the draw (in a virtual machine CPUID leaves the guest).
// setRdrand only rewrites the one bit of the record it switches.
#include <chrono>
#include <cstring>
#include <random>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "hxhost/casing.h"
#include "hxhost/encoding.h"
#include "hxhost/services2.h"

namespace hx {

namespace hh = qpr::host;

namespace {

Services2State* stateOf() {
    Host* h = Host::current();
    return h ? h->services2() : nullptr;
}

double wallSeconds() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

uint64_t steadyTicks() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// The processor's own answer to CPUID leaves 0 and 1 (all zero on other processors).
hh::ProcessorInfo readProcessor() {
    hh::ProcessorInfo info{};
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    info.maxLeaf = __get_cpuid_max(0, nullptr);
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        info.leaf1Eax = a;
        info.leaf1Ebx = b;
        info.leaf1Ecx = c;
        info.leaf1Edx = d;
    }
#endif
    return info;
}

// The record the module is shown: the processor's answer, less the RDRAND bit when it is
// switched off.
void showRdrand(Services2State& state, bool present) {
    state.processorInfo = state.processorRead;
    if (!present) state.processorInfo.leaf1Ecx &= ~hh::HX_CPUID1_ECX_RDRAND;
}

// The answers are the calling thread's own records (valid until its next query), so a session on
// another thread asking at the same time cannot overwrite what this one is reading.
const void* systemQuery(void*, uint32_t kind, uint32_t selector) {
    Services2State* s = stateOf();
    if (!s) return nullptr;
    if (kind == hh::HX_QUERY_KIND_CLOCK && selector == hh::HX_QUERY_SELECT_CLOCK) {
        thread_local hh::ClockAnswer clockAnswer{};
        clockAnswer.now = s->clockFrozen ? s->frozenAt : wallSeconds();
        clockAnswer.origin = 0;
        return &clockAnswer;
    }
    if (kind == hh::HX_QUERY_KIND_COUNTER && selector == hh::HX_QUERY_SELECT_COUNTER) {
        thread_local hh::CounterAnswer counterAnswer{};
        counterAnswer.counter = steadyTicks() + ++s->counter;
        return &counterAnswer;
    }
    if (kind == hh::HX_QUERY_KIND_PROCESSOR && selector == hh::HX_QUERY_SELECT_PROCESSOR) return &s->processorInfo;
    return nullptr;
}

const void* contextRecord() {
    Services2State* s = stateOf();
    return s ? s->contextRecord : nullptr;
}

// Session-encoded text → UTF-16, whole units that fit.
uint32_t transcode(void*, const char* source, int64_t sourceBytes, char16_t* destination, int64_t destinationBytes,
                   int64_t* written, int64_t) {
    Host* h = Host::current();
    if (!source || sourceBytes < 0 || !destination || destinationBytes < 0) return 0x803fc26b;
    Encoding e = h && h->currentSession() ? h->currentSession()->encoding : Encoding::Latin1;
    if (e == Encoding::None) e = Encoding::Latin1;
    std::u16string wide = widenUtf8(toUtf8(e, std::string(source, static_cast<size_t>(sourceBytes))));
    size_t n = wide.size() < static_cast<size_t>(destinationBytes / 2) ? wide.size()
                                                                       : static_cast<size_t>(destinationBytes / 2);
    std::memcpy(destination, wide.data(), n * 2);
    if (written) *written = static_cast<int64_t>(n * 2);
    return 0;
}

uint32_t caseUpper(void*, uint32_t c, int32_t) { return upperCode(c); }

}  // namespace

void installSystem(Host& host, Services2State& state) {
    state.processorRead = readProcessor();
    showRdrand(state, host.rdrandPresent());
    state.vector[hh::HX2_SYSTEM_QUERY] = reinterpret_cast<void*>(&systemQuery);
    state.vector[hh::HX2_CONTEXT_RECORD] = reinterpret_cast<void*>(&contextRecord);
    std::random_device device;
    uint64_t identity = (static_cast<uint64_t>(device()) << 32) ^ device() ^ steadyTicks();
    std::memcpy(state.contextRecord + hh::HX_CONTEXT_IDENTITY, &identity, sizeof identity);

    state.transcoderObject[hh::HX_TRANSCODER_CONVERT] = reinterpret_cast<void*>(&transcode);
    state.transcoderTable[hh::HX_TRANSCODER_SESSION] = state.transcoderObject.data();
    state.vector[hh::HX2_TRANSCODERS] = state.transcoderTable.data();

    state.caseObject[hh::HX_CASE_UPPER] = reinterpret_cast<void*>(&caseUpper);
    state.vector[hh::HX2_CASE_SERVICE] = state.caseObject.data();
}

void Host::freezeClock(bool frozen) {
    if (frozen && !services2_->clockFrozen) services2_->frozenAt = wallSeconds();
    services2_->clockFrozen = frozen;
}

void Host::setRdrand(bool present) {
    rdrand_ = present;
    if (services2_) showRdrand(*services2_, present);
}

}  // namespace hx
