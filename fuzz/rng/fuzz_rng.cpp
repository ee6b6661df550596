// Fuzzes the session's RNG object as the host drives it: a method chosen by any name (the
// accepted names and aliases in any case, or arbitrary bytes), seeds, keys and streams given as
// integers or host numbers, then a run of operations through the method record's slots (seeding,
// keying, streams, seeks, loaded bytes with any options, every draw, both dumps, set-up again
// with another method). The sanitizers watch for undefined behaviour and stray accesses; the
// harness checks that
//
//   - every uniform draw lies inside the interval its slot states (the object's generator and
//     the methods' own uniforms in [0, 1]);
//   - a dump shows the state as it is, and loaded back over that state changes nothing, so the
//     draws that follow are those the dumped state gives;
//   - every processor build of the Mersenne Twister blocks makes the same block.
//
// Each input opens a fresh session, so it reproduces from its file alone.
//
// Build: as fuzz_slots (cmake -DQPR_FUZZ=ON with clang), target fuzz_rng.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "abi/cpu.h"
#include "abi/host.h"
#include "abi/session_state.h"
#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "rng/engine/object.h"
#include "rng/engine/select.h"
#include "rng/method.h"
#include "rng/mt/mt_block.h"
#include "rng/seeding.h"

namespace {

using qpr::rng::RngMethod;
using qpr::rng::RngObject;

constexpr int MOST_OPS = 24;
constexpr int MOST_DRAWS = 64;
constexpr size_t MOST_LOADED = 3000;

[[noreturn]] void fail(const char* what, const RngObject* o) {
    std::fprintf(stderr, "fuzz_rng: %s (method %s)\n", what, o && o->method ? o->method->name : "?");
    std::abort();
}

struct World {
    hx::Host host;
    hx::Module module;
    World() {
        host.setFatalHandler([](uint32_t code) {
            std::fprintf(stderr, "fuzz_rng: the module raised fatal error %u\n", static_cast<unsigned>(code));
            std::abort();
        });
        module.useLinked(mcn_main, hxvercn1);
        module.start(host);
    }
};

World& world() {
    static World w;
    return w;
}

// ---- what a draw slot promises ----------------------------------------------------------------

enum class Kind { None, U32, U64, Uniform };

struct Interval {
    bool lowOpen, highOpen;
};

Kind kindOf(int slot) {
    if (slot == qpr::rng::SLOT_NEXT32) return Kind::U32;
    if (slot == qpr::rng::SLOT_NEXT64) return Kind::U64;
    if (slot >= qpr::rng::SLOT_UNIFORM && slot <= qpr::rng::SLOT_UNIFORM_DENSE && slot != qpr::rng::SLOT_UNUSED19)
        return Kind::Uniform;
    return Kind::None;
}

// The interval a uniform slot's name states; the unnamed ones lie in [0, 1].
Interval intervalOf(int slot) {
    using namespace qpr::rng;
    switch (slot) {
        case SLOT_UNIFORM32_OPEN: case SLOT_UNIFORM32_OPEN_MID: case SLOT_UNIFORM53_OPEN: case SLOT_UNIFORM53_OPEN_ODD:
        case SLOT_UNIFORM64_OPEN: case SLOT_UNIFORM64_OPEN_ODD:
            return {true, true};
        case SLOT_UNIFORM32_OPEN_CLOSED: case SLOT_UNIFORM53_OPEN_CLOSED: case SLOT_UNIFORM64_OPEN_CLOSED:
            return {true, false};
        case SLOT_UNIFORM32_CLOSED_OPEN: case SLOT_UNIFORM53_CLOSED_OPEN: case SLOT_UNIFORM64_CLOSED_OPEN:
            return {false, true};
        default:
            return {false, false};
    }
}

// The rejecting slots (uniform32Open, uniform53Open, uniform64Open) give up after a bounded run of
// rejected draws and answer 0: a state stuck at zero (all-zero bytes loaded, SUBKEY32 with stride
// and value 0) must not hang the caller.
bool rejectingSlot(int slot) {
    using namespace qpr::rng;
    return slot == SLOT_UNIFORM32_OPEN || slot == SLOT_UNIFORM53_OPEN || slot == SLOT_UNIFORM64_OPEN;
}

void checkUniform(double u, Interval in, const RngObject* o, int slot) {
    const bool gaveUp = rejectingSlot(slot) && u == 0.0;
    const bool inside = gaveUp || (u >= 0.0 && u <= 1.0 && !(in.lowOpen && u == 0.0) && !(in.highOpen && u == 1.0));
    if (inside) return;
    std::fprintf(stderr, "fuzz_rng: slot %d drew %.17g\n", slot, u);
    fail("a uniform outside its interval", o);
}

// One draw through a slot, checked; its bits for comparing sequences.
uint64_t drawThrough(RngObject* o, int slot) {
    void* fn = o->method->slots[slot];
    switch (kindOf(slot)) {
        case Kind::U32: return reinterpret_cast<qpr::rng::Next32Fn>(fn)(o->state);
        case Kind::U64: return reinterpret_cast<qpr::rng::Next64Fn>(fn)(o->state);
        case Kind::Uniform: {
            const double u = reinterpret_cast<qpr::rng::UniformFn>(fn)(o->state);
            checkUniform(u, intervalOf(slot), o, slot);
            return qpr::doubleBits(u);
        }
        case Kind::None: break;
    }
    return 0;
}

// The draw slots a method fills.
std::vector<int> drawSlots(const RngObject* o) {
    std::vector<int> slots;
    for (int s = 0; s < qpr::rng::RNG_SLOT_COUNT; ++s)
        if (kindOf(s) != Kind::None && o->method->slots[s] != nullptr) slots.push_back(s);
    return slots;
}

std::vector<uint64_t> draws(RngObject* o, int slot, int n) {
    std::vector<uint64_t> out;
    for (int i = 0; i < n; ++i) out.push_back(drawThrough(o, slot));
    return out;
}

// ---- the object -------------------------------------------------------------------------------

RngObject* sessionObject(hx::Session* s) {
    qpr::ArgBlock args{};
    args.session = s->handle();
    args.callForm = 1;
    qpr::LibraryState* state = qpr::getLibraryState(&args);
    if (state == nullptr || state->rng == nullptr) fail("the session has no RNG object", nullptr);
    return state->rng;
}

// A method name: an accepted one or an alias in any mix of case, or any bytes.
std::string methodName(FuzzedDataProvider& in) {
    int32_t count = 0;
    const qpr::rng::MethodName* names = qpr::rng::methodNames(&count);
    if (count <= 0 || in.ConsumeIntegralInRange<int>(0, 7) == 0) return in.ConsumeRandomLengthString(24);
    std::string name = names[in.ConsumeIntegralInRange<int32_t>(0, count - 1)].name;
    const uint32_t lower = in.ConsumeIntegral<uint32_t>();
    for (size_t i = 0; i < name.size() && i < 32; ++i)
        if (lower >> i & 1) name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return name;
}

uint64_t integer(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return in.ConsumeIntegralInRange<uint64_t>(0, 16);
        case 1: return in.ConsumeIntegral<uint32_t>();
        default: return in.ConsumeIntegral<uint64_t>();
    }
}

double number(FuzzedDataProvider& in) {
    static const double SPECIAL[] = {0.0, -0.0, 1.0, -1.0, 0.5, 4294967296.0, 1.8446744073709552e19, 1e300, -1e300,
                                     std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                     qpr::missingValue()};
    if (in.ConsumeBool()) return SPECIAL[in.ConsumeIntegralInRange<size_t>(0, sizeof SPECIAL / sizeof SPECIAL[0] - 1)];
    return qpr::bitsToDouble(in.ConsumeIntegral<uint64_t>());
}

// Sets the object up again from what the input gives: a method name (kept alive in *name while
// the object may read it), seed, key, stream and their number forms.
void setUp(RngObject* o, FuzzedDataProvider& in, std::string* name) {
    if (in.ConsumeBool()) {
        *name = methodName(in);
        o->requestedName = name->c_str();
        o->setupFlags &= ~qpr::rng::RNG_SETUP_WIDE_NAME;
    }
    if (in.ConsumeBool()) o->seed = integer(in);
    if (in.ConsumeBool()) o->seedNumber = number(in);
    if (in.ConsumeBool()) o->key = integer(in);
    if (in.ConsumeBool()) o->keyNumber = number(in);
    if (in.ConsumeBool()) o->stream = integer(in);
    qpr::rng::setupRngObject(o);
}

// ---- dumps ------------------------------------------------------------------------------------

// The words a dump printed ("   idx: value  idx: value ..."), in index order; false when the lines
// do not read as a dump.
bool parseDump(const std::vector<hx::Message>& messages, std::vector<uint64_t>* words) {
    words->clear();
    for (const hx::Message& m : messages) {
        if (m.kind != hx::Message::Kind::Line) continue;
        if (m.text.find("omitted") != std::string::npos) continue;
        const char* p = m.text.c_str();
        unsigned index = 0;
        unsigned long long value = 0;
        int used = 0;
        while (std::sscanf(p, " %u: %llx%n", &index, &value, &used) == 2) {
            if (index != words->size()) return false;
            words->push_back(value);
            p += used;
        }
    }
    return true;
}

// A 64-bit dump of the whole state shows the state's words; the state loaded back from them into
// the method seeded otherwise draws what the dumped state draws.
void checkDumpLoadsBack(World& w, RngObject* o, int drawSlot) {
    const RngMethod* m = o->method;
    auto dump = reinterpret_cast<qpr::rng::DumpFn>(m->slots[qpr::rng::SLOT_DUMP64]);
    auto load = reinterpret_cast<qpr::rng::LoadBytesFn>(m->slots[qpr::rng::SLOT_LOAD_BYTES]);
    if (!dump || !load || !(m->flags & qpr::rng::RNG_LOADABLE) || o->state == nullptr) return;
    w.host.clearMessages();
    dump(o->state, std::numeric_limits<int32_t>::max());
    // The dump covers the method's whole state area, which may be more than the record's state size.
    std::vector<uint64_t> words;
    if (!parseDump(w.host.messages(), &words) || words.size() < m->stateBytes / 8) {
        std::fprintf(stderr, "fuzz_rng: state of %llu bytes, the dump shows %zu words in %zu lines\n",
                     static_cast<unsigned long long>(m->stateBytes), words.size(), w.host.messages().size());
        for (const hx::Message& line : w.host.messages()) std::fprintf(stderr, "fuzz_rng: | %s\n", line.text.c_str());
        fail("a dump that does not show the state", o);
    }
    const size_t total = words.size();
    if (total == 0) return;
    for (size_t i = 0; i < total; ++i) {
        uint64_t word;
        std::memcpy(&word, static_cast<const uint8_t*>(o->state) + 8 * i, sizeof word);
        if (word != words[i]) fail("a dump that shows another state", o);
    }
    // Loading the dump over the state it shows changes nothing anywhere in the state (the
    // loadable part is read from the bytes where the dump printed them; positions and buffers
    // outside it are left alone), so the draws go on as the dumped state gives them.
    const size_t whole = o->stateLength > 8 * total ? static_cast<size_t>(o->stateLength) : 8 * total;
    std::vector<uint8_t> state(static_cast<const uint8_t*>(o->state), static_cast<const uint8_t*>(o->state) + whole);
    std::vector<uint8_t> bytes(8 * total);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    const uint64_t code = load(o->state, bytes.data(), static_cast<int32_t>(bytes.size()), 0);
    if (code == qpr::rng::RNG_LOAD_REFUSED) return;
    if (code != qpr::rng::RNG_LOAD_FILLED) fail("a whole dump loaded back did not fill the loadable part", o);
    if (std::memcmp(o->state, state.data(), whole) != 0) fail("a dump loaded back gives another state", o);
    const std::vector<uint64_t> after = draws(o, drawSlot, 8);
    std::memcpy(o->state, state.data(), whole);
    if (draws(o, drawSlot, 8) != after) fail("a dump loaded back draws differently", o);
}

// ---- the operations ---------------------------------------------------------------------------

void runOperation(World& w, RngObject* o, FuzzedDataProvider& in, std::string* name) {
    const RngMethod* m = o->method;
    const int slot = in.ConsumeIntegralInRange<int>(0, qpr::rng::RNG_SLOT_COUNT);  // the last: set-up again
    if (slot == qpr::rng::RNG_SLOT_COUNT) return setUp(o, in, name);
    void* fn = m->slots[slot];
    if (fn == nullptr) return;
    void* state = o->state;
    using namespace qpr::rng;
    switch (slot) {
        case SLOT_STATE_SIZE: reinterpret_cast<StateSizeFn>(fn)(); return;
        case SLOT_DUMP32: case SLOT_DUMP64:
            w.host.clearMessages();
            reinterpret_cast<DumpFn>(fn)(state, in.ConsumeIntegralInRange<int32_t>(-2, 700));
            return;
        case SLOT_LOAD_BYTES: {
            const std::string bytes = in.ConsumeRandomLengthString(MOST_LOADED);
            const int32_t length = in.ConsumeBool() ? static_cast<int32_t>(bytes.size())
                                                    : in.ConsumeIntegralInRange<int32_t>(-1, static_cast<int32_t>(bytes.size()));
            const auto* data = bytes.empty() && in.ConsumeBool() ? nullptr : reinterpret_cast<const uint8_t*>(bytes.data());
            reinterpret_cast<LoadBytesFn>(fn)(state, data, length, in.ConsumeIntegralInRange<uint64_t>(0, 3));
            return;
        }
        case SLOT_SEED32: case SLOT_KEY32: case SLOT_STREAM32: case SLOT_SEEK32:
            reinterpret_cast<Seed32Fn>(fn)(state, static_cast<uint32_t>(integer(in)));
            return;
        case SLOT_SEED64: case SLOT_KEY64: case SLOT_STREAM64: case SLOT_SEEK64:
            reinterpret_cast<Seed64Fn>(fn)(state, integer(in));
            return;
        case SLOT_SEED_DOUBLE: case SLOT_KEY_DOUBLE:
            reinterpret_cast<SeedDoubleFn>(fn)(state, number(in));
            return;
        default:
            if (kindOf(slot) == Kind::None) return;
            draws(o, slot, in.ConsumeIntegralInRange<int>(1, MOST_DRAWS));
            return;
    }
}

// A state of n words made from one fuzzed number (any words will do: the blocks must agree).
template <typename Word>
std::vector<Word> stateFrom(uint64_t s, int n) {
    std::vector<Word> words;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<uint64_t>(i);
        words.push_back(static_cast<Word>((s * (2 * k + 1)) ^ (s >> 29) ^ (k << 17)));
    }
    return words;
}

// Every build the processor has turns the same state into the same block.
template <typename Word, typename Fn>
void blockBuildsAgree(const qpr::cpu::Dispatched<Fn>& kernel, const std::vector<Word>& state, const char* what) {
    std::vector<Word> first;
    for (const auto& b : kernel.builds) {
        if (!qpr::cpu::supports(b.target)) continue;
        std::vector<Word> block = state;
        b.fn(block.data());
        if (!first.empty() && block != first) fail(what, nullptr);
        first = block;
    }
}

// The Mersenne Twister blocks, in every processor build.
void checkBlockBuilds(FuzzedDataProvider& in) {
    const uint64_t s = in.ConsumeIntegral<uint64_t>();
    blockBuildsAgree(qpr::rng::mt32Block, stateFrom<uint32_t>(s, qpr::rng::MT32_N), "mt32Block builds disagree");
    blockBuildsAgree(qpr::rng::mt64Block, stateFrom<uint64_t>(s, qpr::rng::MT64_NN), "mt64Block builds disagree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = world();
    FuzzedDataProvider in(data, size);
    w.host.setRdrand(in.ConsumeIntegralInRange<int>(0, 7) != 0);
    hx::Session* s = w.host.openSession(in.ConsumeBool() ? hx::Encoding::Utf8 : hx::Encoding::Latin1);
    w.host.clearMessages();
    RngObject* o = sessionObject(s);
    std::string name;
    setUp(o, in, &name);
    if (o->method == nullptr) fail("set-up left no method", o);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) checkBlockBuilds(in);
    const int ops = in.ConsumeIntegralInRange<int>(0, MOST_OPS);
    for (int i = 0; i < ops && o->method != nullptr; ++i) {
        runOperation(w, o, in, &name);
        if (o->generator) checkUniform(o->generator(o->state), {false, false}, o, -1);
    }
    const std::vector<int> slots = o->method ? drawSlots(o) : std::vector<int>();
    if (!slots.empty()) {
        const int slot = slots[in.ConsumeIntegralInRange<size_t>(0, slots.size() - 1)];
        checkDumpLoadsBack(w, o, slot);
    }
    o->requestedName = nullptr;
    w.host.closeSession(s);
    w.host.clearMessages();
    return 0;
}
