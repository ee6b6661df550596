// Fuzzes every built slot function of the vector through the reference host: arbitrary argument
// blocks (text up to 64 KiB, numbers the mutator can aim, NaN, infinities and the missing value,
// null values, output arguments, odd flags and declared lengths, up to 20 arguments, a null
// session pointer), both call forms, every kind of call site, growable and fixed results, every
// session encoding, and pools that fail an allocation. Each input runs its call several ways and
// requires the same answer from each:
//
//   - fast paths on and off (the module's own stepping against the host services it stands for);
//   - the Unicode string service in its 8-bit and its 16-bit form;
//   - under failing allocations, whenever the call still answers status 0;
//   - again at the same site, where a persistent site word caches what the first call built.
//
// After every call the harness checks what every call owes the host (harness_call.cpp) and what
// the slot's family promises (checks_*.cpp).
//
// Build: cmake -DQPR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang, target
// fuzz_slots. Run with -print_seeds=1 to write a seed corpus into the first corpus directory
// given (or the current directory) and exit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

#include "fuzz/harness.h"

namespace fz {

namespace {

constexpr uint8_t SITE_KINDS[] = {0, 72, 88, 104, 136, qpr::SITE_VARYING};
constexpr size_t MAX_TEXT = 400;
constexpr size_t LARGE_VALUE = 64 * 1024;
constexpr int64_t MAX_RESULT = 300;
constexpr int MOST_ARGS = 6;
constexpr int ALL_ARGS = 20;
constexpr int MOST_REPEATS = 7;

// Numbers worth trying more often than 2^-64 of the time.
const double NUMBERS[] = {0.0,
                          -0.0,
                          0.5,
                          1.5,
                          -2.5,
                          255.0,
                          256.0,
                          32767.0,
                          32768.0,
                          2147483647.0,
                          2147483648.0,
                          -2147483648.0,
                          -2147483649.0,
                          9.2233720368547758e18,
                          -9.2233720368547758e18,
                          1e300,
                          -1e300,
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          qpr::bitsToDouble(0xFFF8000000000001ull),
                          qpr::missingValue()};
constexpr size_t NUMBER_COUNT = sizeof NUMBERS / sizeof NUMBERS[0];

class FuzzedSource : public Source {
public:
    FuzzedSource(const uint8_t* data, size_t size) : in_(data, size) {}
    uint64_t pick(uint64_t lo, uint64_t hi) override { return in_.ConsumeIntegralInRange<uint64_t>(lo, hi); }
    std::string bytes(size_t most) override { return in_.ConsumeRandomLengthString(most); }

private:
    FuzzedDataProvider in_;
};

// Text: mostly short, now and then (for the value and the list or excerpt, the arguments whose
// length the work scales with) a pattern repeated up to 64 KiB.
std::string decodeText(Source& in, bool mayBeLarge) {
    if (in.pick(0, 15) != 0 || !mayBeLarge) return in.bytes(MAX_TEXT);
    const std::string pattern = in.bytes(64);
    if (pattern.empty()) return pattern;
    const uint64_t times = in.pick(1, LARGE_VALUE / pattern.size());
    std::string s;
    s.reserve(pattern.size() * times);
    for (uint64_t i = 0; i < times; ++i) s += pattern;
    return s;
}

// Numbers the mutator can reach: small integers, positions and lengths near the first value's
// length in bytes or in characters (or a third, a half, two thirds of it), listed odd values,
// and any bits at all.
double decodeNumber(Source& in, hx::Encoding e, const std::vector<hx::CallArg>& before) {
    switch (in.pick(0, 3)) {
        case 0:
            return static_cast<double>(in.pickSigned(-4, 12));
        case 1: {
            const bool text = !before.empty() && before[0].kind == hx::CallArg::Kind::Text;
            const int64_t bytes = text ? static_cast<int64_t>(before[0].bytes.size()) : 0;
            const int64_t characters = text ? characterCount(e, before[0].bytes) : 0;
            const int64_t length = in.flag() && characters >= 0 ? characters : bytes;
            const int64_t third = length / 3;
            const int64_t base[] = {length, third, 2 * third, length / 2};
            return static_cast<double>(base[in.pick(0, 3)] + in.pickSigned(-3, 3));
        }
        case 2:
            return NUMBERS[in.pick(0, NUMBER_COUNT - 1)];
        default:
            return qpr::bitsToDouble(in.pick(0, std::numeric_limits<uint64_t>::max()));
    }
}

hx::CallArg decodeArg(Source& in, hx::Encoding e, const std::vector<hx::CallArg>& before) {
    hx::CallArg a;
    switch (in.pick(0, 7)) {
        case 0: case 1: case 2: case 3:
            a = hx::CallArg::text(decodeText(in, before.size() < 2));
            break;
        case 4: case 5:
            a = hx::CallArg::num(decodeNumber(in, e, before));
            break;
        case 6:
            a = in.flag() ? hx::CallArg::null() : hx::CallArg::out();
            break;
        default:
            a = hx::CallArg::nullOut();
            break;
    }
    // Now and then a value arrives with flags that do not match it. Flags are the host's word on
    // what `value` points at, so a double never claims to be a character value: the module would
    // rightly read a CharValue there.
    if (in.pick(0, 7) == 7) {
        uint8_t flags = static_cast<uint8_t>(in.pick(0, 255));
        if (a.kind == hx::CallArg::Kind::Number || a.kind == hx::CallArg::Kind::Out)
            flags = static_cast<uint8_t>(flags & ~qpr::ARG_ANY_CHARACTER);
        a.flagsOverride = flags;
    }
    if (in.pick(0, 7) == 7) a.declaredLength = static_cast<int64_t>(in.pick(0, 2 * MAX_TEXT));
    return a;
}

int64_t decodeMaxLength(Source& in) {
    switch (in.pick(0, 3)) {
        case 0: return static_cast<int64_t>(in.pick(0, 16));
        case 1: case 2: return static_cast<int64_t>(in.pick(0, MAX_RESULT));
        default: return static_cast<int64_t>(in.pick(0, 4 * LARGE_VALUE));
    }
}

Failures decodeFailures(Source& in) {
    Failures f;
    if (in.pick(0, 3) != 3) return f;
    f.general = in.pick(0, 8);
    f.session = in.pick(0, 8);
    f.result = in.pick(0, 8);
    f.vector = in.pick(0, 1);
    return f;
}

}  // namespace

Input decodeInput(Source& in) {
    Input x;
    World& w = world();
    x.encoding = ENCODINGS[in.pick(0, ENCODING_COUNT - 1)];
    x.slot = w.builtSlots[in.pick(0, w.builtSlots.size() - 1)];
    x.options.callForm = in.flag() ? 2 : 1;
    x.options.siteKind = SITE_KINDS[in.pick(0, sizeof SITE_KINDS - 1)];
    x.repeats = static_cast<int>(in.pick(1, MOST_REPEATS));
    x.options.fixed = in.flag();
    x.options.maxLength = decodeMaxLength(in);
    x.failures = decodeFailures(in);
    x.options.multiByteFlag = in.pick(0, 7) != 0;
    x.unicodeUnits = in.flag() ? 16 : 8;
    x.nullSession = in.pick(0, 7) == 0;
    const int most = in.pick(0, 15) == 0 ? ALL_ARGS : MOST_ARGS;
    const int argc = static_cast<int>(in.pick(0, static_cast<uint64_t>(most)));
    for (int i = 0; i < argc; ++i) x.args.push_back(decodeArg(in, x.encoding, x.args));
    return x;
}

namespace {

// The session's vector, built by the module; the slot's function is the one the slot table names.
qpr::SlotFunction functionFromVector(World& w, hx::Session* s, const Input& in) {
    if (in.failures.vector) {
        w.host.vectorPool().failAt(1);
        if (w.module.buildVector() != nullptr) failAt(in.slot, in.encoding, "a vector from a failing pool");
        w.host.vectorPool().failAt(0);
        if (w.host.vectorPool().liveBlocks() != 0) failAt(in.slot, in.encoding, "a failed vector left a block");
    }
    void** vector = w.module.buildVector();
    if (vector == nullptr) failAt(in.slot, in.encoding, "no vector");
    const bool multiByte = s->nls && s->nls->multiByte != 0;
    const qpr::SlotFunction expected = qpr::slotImpl(in.slot, multiByte, in.encoding == hx::Encoding::Utf8).function;
    const auto fn = reinterpret_cast<qpr::SlotFunction>(vector[in.slot]);
    w.host.vectorPool().release(vector);
    if (fn != expected) failAt(in.slot, in.encoding, "the vector's slot is not the slot table's function");
    return fn;
}

// The call under failing allocations: status 0 means the failure was survived, and then the
// answer is the plain one. A session that cannot have its library state raises fatal error 1016,
// which is how such a call ends.
bool callUnderFailure(const Ctx& c, const Outcome* plain) {
    CallPlan plan;
    plan.unicodeUnits = c.in.unicodeUnits;
    plan.nullSession = c.in.nullSession;
    plan.failures = c.in.failures;
    uint64_t word = 0;
    const Outcome o = callOnce(c, c.fn, c.args(), c.options(), plan, &word);
    if (o.fatal) {
        if (o.fatalCode != qpr::host::HX_FATAL_NO_LIBRARY_STATE) fail(c, "fatal error other than 1016");
        if (std::getenv("QPR_FUZZ_VERBOSE")) std::fprintf(stderr, "fuzz_slots: fatal error 1016, as expected\n");
        return false;
    }
    releaseSiteWord(c, c.options().siteKind, word);
    if (std::getenv("QPR_FUZZ_VERBOSE"))
        std::fprintf(stderr, "fuzz_slots: slot %d under failure: status %x, session pool %zu blocks\n", c.slot(),
                     o.r.status, c.s->pool->liveBlocks());
    if (plain && o.r.status == qpr::STATUS_OK) requireSame(c, *plain, o, "a call that survived a failure differs");
    return true;
}

// Calls at one site: each answers as the first did. Messages may differ: a call that finds its
// table in the site word has no modifiers to tell of again, and CAT counts its truncations
// there (its messages are checked on their own).
// A service working in 16-bit units hands SCAN's word back as 16-bit text whose length counts
// units, where the 8-bit form answers in the session's bytes; for SCAN the two forms must agree
// on the characters. The 16-bit answer, read as UTF-16, in the session's encoding:
Outcome inSessionBytes(hx::Encoding e, Outcome o) {
    const std::string& units = o.r.bytes;
    if (o.r.kind != qpr::ResultKind::Character || units.size() % 2 != 0) return o;
    std::string utf8;
    for (size_t i = 0; i < units.size(); i += 2) {
        uint32_t code = static_cast<uint8_t>(units[i]) | static_cast<uint8_t>(units[i + 1]) << 8;
        if (code >= 0xD800 && code <= 0xDBFF && i + 3 < units.size()) {
            const uint32_t low = static_cast<uint8_t>(units[i + 2]) | static_cast<uint8_t>(units[i + 3]) << 8;
            if (low >= 0xDC00 && low <= 0xDFFF) code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00), i += 2;
        }
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | code >> 6), utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += static_cast<char>(0xE0 | code >> 12), utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | code >> 18), utf8 += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F)), utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool ok = false;
    const std::string text = hx::toSession(e, utf8, &ok);
    if (!ok) return o;
    o.r.bytes = text;
    o.r.resultLength = static_cast<int64_t>(text.size());
    return o;
}

// The two unit forms' answers, `sixteen` read as the session's bytes where SCAN answered 16-bit text.
void requireSameAcrossUnits(const Ctx& c, const Outcome& eight, const Outcome& sixteen) {
    const char* what = "the 8-bit and 16-bit Unicode services differ";
    const bool scan = std::strcmp(c.entry.multiByte.name, "SCAN") == 0;
    if (scan && eight.r.bytes != sixteen.r.bytes) return requireSame(c, eight, inSessionBytes(c.e(), sixteen), what);
    requireSame(c, eight, sixteen, what);
}

void callRepeatedly(const Ctx& c, const Outcome& first) {
    if (c.in.repeats < 2) return;
    CallPlan plan;
    plan.unicodeUnits = c.in.unicodeUnits;
    plan.nullSession = c.in.nullSession;
    uint64_t word = 0;
    std::vector<Outcome> calls;
    for (int i = 0; i < c.in.repeats; ++i) {
        calls.push_back(callOnce(c, c.fn, c.args(), c.options(), plan, &word));
        if (calls.back().fatal) fail(c, "fatal error in a repeated call");
    }
    releaseSiteWord(c, c.options().siteKind, word);
    const bool countsTruncations = c.slot() == 19 && singleByteSession(c.e());  // KSTRCAT tells of every one
    for (const Outcome& o : calls) {
        Outcome compared = o;
        compared.messages = first.messages;
        requireSame(c, first, compared, "a repeated call at one site differs from the first");
    }
    if (countsTruncations) checkRepeatedMessages(c, calls);
}

void runInput(const Input& in) {
    World& w = world();
    hx::Session* s = w.host.openSession(in.encoding);
    const qpr::SlotFunction fn = functionFromVector(w, s, in);
    const qpr::SlotEntry& entry = qpr::slotTable()[in.slot - 1];
    const bool multiByte = s->nls && s->nls->multiByte != 0;
    Ctx c{w, s, in, entry, fn, multiByte};

    // Under failure first, while the session has no library state yet. After 1016 the session is
    // lost; the rest of the input runs in a new one.
    if (in.failures.any() && !callUnderFailure(c, nullptr)) {
        w.host.closeSession(s);
        s = w.host.openSession(in.encoding);
        c.s = s;
    }
    const Outcome plain = callPlain(c, in.args, in.options);
    const size_t sessionBlocks = s->pool->liveBlocks();

    CallPlan hostPaths;
    hostPaths.fastPaths = false;
    hostPaths.unicodeUnits = in.unicodeUnits;
    hostPaths.nullSession = in.nullSession;
    uint64_t word = 0;
    const Outcome slow = callOnce(c, fn, in.args, in.options, hostPaths, &word);
    releaseSiteWord(c, in.options.siteKind, word);
    requireSame(c, plain, slow, "fast path and host path differ");

    // The service's two forms see the same characters only where the text is valid: a broken
    // sequence has no 16-bit form of its own.
    if (multiByte && textArgumentsValid(c)) {
        CallPlan otherUnits = hostPaths;
        otherUnits.fastPaths = true;
        otherUnits.unicodeUnits = in.unicodeUnits == 8 ? 16 : 8;
        word = 0;
        const Outcome other = callOnce(c, fn, in.args, in.options, otherUnits, &word);
        releaseSiteWord(c, in.options.siteKind, word);
        if (in.unicodeUnits == 8) {
            requireSameAcrossUnits(c, plain, other);
        } else {
            requireSameAcrossUnits(c, other, plain);
        }
    }
    if (in.failures.any()) callUnderFailure(c, &plain);
    callRepeatedly(c, plain);

    checkText(c, plain);
    checkBlanks(c, plain);
    checkSearch(c, plain);
    checkSubstrings(c, plain);
    checkWords(c, plain);
    checkCompare(c, plain);
    checkTranslate(c, plain);
    checkKernelBuilds(c);

    if (s->pool->liveBlocks() > sessionBlocks) fail(c, "session pool grew across calls");
    w.host.closeSession(s);
}

}  // namespace

}  // namespace fz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const char* dir = nullptr;
    bool seeds = false;
    for (int i = 1; i < *argc; ++i) {
        const char* a = (*argv)[i];
        if (std::strcmp(a, "-print_seeds=1") == 0) seeds = true;
        else if (a[0] != '-' && dir == nullptr) dir = a;
    }
    fz::world();
    if (seeds) {
        fz::writeSeeds(dir ? dir : ".");
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::FuzzedSource in(data, size);
    fz::runInput(fz::decodeInput(in));
    return 0;
}
