// Fuzzes the module's fast paths against the host paths they stand for: each input makes one call
// of a slot that has a fast path (the case functions, the translations, COMPRESS / KCOMPRESS and
// KCOMPARE) in one session, once with the fast paths on and once with them off, and the harness
// aborts when the two answers differ in status, result bytes, number, marked arguments or
// messages, or when either call wrote outside its result.
//
// One Host lives for the whole process with one session per encoding; nothing else varies
// between runs, so every input reproduces on its own.
//
// Build: cmake -DQPR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang, target
// fuzz_fast_paths_convert.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fast_paths_world.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/calls/slot_functions.h"

namespace {

const hx::Encoding ENCODINGS[] = {hx::Encoding::Latin1, hx::Encoding::Utf8, hx::Encoding::ShiftJis,
                                  hx::Encoding::EucJp, hx::Encoding::ShiftCode};
constexpr size_t ENCODING_COUNT = sizeof ENCODINGS / sizeof ENCODINGS[0];

struct Slot {
    const char* name;
    qpr::SlotFunction fn;
    qpr::ResultKind kind;
    int minArgs, maxArgs;
};
const Slot SLOTS[] = {
    {"upper_case", qpr::characterSlot<qpr::fn::upper_case>, qpr::ResultKind::Character, 1, 1},
    {"lower_case", qpr::characterSlot<qpr::fn::lower_case>, qpr::ResultKind::Character, 1, 1},
    {"translate", qpr::characterSlot<qpr::fn::translate>, qpr::ResultKind::Character, 1, 5},
    {"mb_translate", qpr::characterSlot<qpr::fn::mb_translate>, qpr::ResultKind::Character, 1, 5},
    {"COMPRESS", qpr::characterSlot<qpr::fn::COMPRESS>, qpr::ResultKind::Character, 1, 2},
    {"KCOMPRESS", qpr::characterSlot<qpr::fn::KCOMPRESS>, qpr::ResultKind::Character, 1, 3},
    {"KCOMPARE", qpr::numberSlot<qpr::fn::KCOMPARE>, qpr::ResultKind::Number, 2, 3},
};
constexpr size_t SLOT_COUNT = sizeof SLOTS / sizeof SLOTS[0];

using World = qprfuzz::FastPathWorld<ENCODING_COUNT>;

World& world() { return qprfuzz::fastPathWorld(ENCODINGS, "fuzz_fast_paths_convert"); }

struct Answer {
    hx::CallResult result;
    std::vector<std::string> messages;
};

Answer call(World& w, bool fast, const Slot& slot, const std::vector<hx::CallArg>& args, const hx::CallOptions& o) {
    qpr::setFastPathsEnabled(fast);
    w.host.clearMessages();
    Answer a{hx::callSlot(w.host, slot.fn, slot.kind, args, o), {}};
    qpr::setFastPathsEnabled(true);
    for (const hx::Message& m : w.host.messages()) a.messages.push_back(m.text);
    return a;
}

[[noreturn]] void fail(const char* what, const Slot& slot, hx::Encoding e) {
    std::fprintf(stderr, "fuzz_fast_paths_convert: %s (%s, %s session)\n", what, slot.name, hx::encodingName(e));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = world();
    FuzzedDataProvider in(data, size);
    const size_t enc = in.ConsumeIntegralInRange<size_t>(0, ENCODING_COUNT - 1);
    const Slot& slot = SLOTS[in.ConsumeIntegralInRange<size_t>(0, SLOT_COUNT - 1)];
    hx::CallOptions options;
    options.fixed = in.ConsumeBool();
    options.maxLength = in.ConsumeBool() ? 32767 : in.ConsumeIntegralInRange<int64_t>(0, 300);
    const int argc = in.ConsumeIntegralInRange<int>(slot.minArgs, slot.maxArgs);
    std::vector<hx::CallArg> args;
    for (int i = 0; i < argc; ++i) {
        // The third argument of KCOMPARE and KCOMPRESS is a modifier string: short.
        const size_t length = in.ConsumeIntegralInRange<size_t>(0, i == 0 ? 4096 : i == 2 ? 4 : 64);
        args.push_back(hx::CallArg::text(in.ConsumeBytesAsString(length)));
    }
    const hx::Encoding e = ENCODINGS[enc];
    w.host.makeCurrent(w.sessions[enc]);
    w.host.setUnicodeUnits(in.ConsumeBool() ? 16 : 8);

    const Answer fast = call(w, true, slot, args, options);
    const Answer host = call(w, false, slot, args, options);
    if (fast.result.wroteOutsideResult || host.result.wroteOutsideResult) fail("wrote outside the result", slot, e);
    if (fast.result.status != host.result.status) fail("statuses differ", slot, e);
    if (fast.result.bytes != host.result.bytes) fail("results differ", slot, e);
    if (fast.result.numberWritten != host.result.numberWritten ||
        (fast.result.numberWritten && fast.result.number != host.result.number)) {
        fail("numbers differ", slot, e);
    }
    if (fast.result.argStatus != host.result.argStatus) fail("marked arguments differ", slot, e);
    if (fast.messages != host.messages) fail("messages differ", slot, e);
    return 0;
}
