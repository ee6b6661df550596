// Fuzzes the module's fast paths against the host-service paths they stand for: each input is one
// call of a character function that has a fast path (the substrings, splices, alignment,
// concatenation, reversal, blanking and the lengths), in a session of any encoding, with text
// arguments made mostly of characters of that encoding and now and then of any bytes, numbers the
// functions treat as positions and lengths, and a result of any room, growable or fixed, at any
// kind of site. The call is made twice, with the fast paths off and on; the harness aborts when
// the two differ in status, result bytes, argument marks or messages.
//
// One Host lives for the whole process, with one session per encoding; nothing but the input
// varies, so every finding reproduces from its file alone.
//
// Build: cmake -DQPR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang, target
// fuzz_fast_paths.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "abi/callframe.h"
#include "fuzz/fast_paths_world.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/calls/slot_functions.h"

namespace {

constexpr hx::Encoding ENCODINGS[] = {hx::Encoding::None,     hx::Encoding::Latin1, hx::Encoding::Utf8,
                                      hx::Encoding::ShiftJis, hx::Encoding::EucJp,  hx::Encoding::ShiftCode};
constexpr size_t ENCODING_COUNT = sizeof ENCODINGS / sizeof ENCODINGS[0];

struct Function {
    const char* name;
    qpr::SlotFunction fn;
    qpr::ResultKind kind;
};
const Function FUNCTIONS[] = {
    {"mb_substring", qpr::characterSlot<qpr::fn::mb_substring>, qpr::ResultKind::Character},
    {"substring", qpr::characterSlot<qpr::fn::substring>, qpr::ResultKind::Character},
    {"substring_strict", qpr::characterSlot<qpr::fn::substring_strict>, qpr::ResultKind::Character},
    {"KSUBSTR", qpr::characterSlot<qpr::fn::KSUBSTR>, qpr::ResultKind::Character},
    {"KSUBSTRB", qpr::characterSlot<qpr::fn::KSUBSTRB>, qpr::ResultKind::Character},
    {"blank_invalid_chars", qpr::characterSlot<qpr::fn::blank_invalid_chars>, qpr::ResultKind::Character},
    {"mb_splice", qpr::characterSlot<qpr::fn::mb_splice>, qpr::ResultKind::Character},
    {"mb_overlay", qpr::characterSlot<qpr::fn::mb_overlay>, qpr::ResultKind::Character},
    {"cursor_splice", qpr::characterSlot<qpr::fn::cursor_splice>, qpr::ResultKind::Character},
    {"mb_right_align", qpr::characterSlot<qpr::fn::mb_right_align>, qpr::ResultKind::Character},
    {"mb_left_align", qpr::characterSlot<qpr::fn::mb_left_align>, qpr::ResultKind::Character},
    {"mb_trim_trailing", qpr::characterSlot<qpr::fn::mb_trim_trailing>, qpr::ResultKind::Character},
    {"mb_strip", qpr::characterSlot<qpr::fn::mb_strip>, qpr::ResultKind::Character},
    {"mb_reverse", qpr::characterSlot<qpr::fn::mb_reverse>, qpr::ResultKind::Character},
    {"KSTRCAT", qpr::characterSlot<qpr::fn::KSTRCAT>, qpr::ResultKind::Character},
    {"mb_length", qpr::numberSlot<qpr::fn::mb_length>, qpr::ResultKind::Number},
    {"count_wide_chars", qpr::numberSlot<qpr::fn::count_wide_chars>, qpr::ResultKind::Number},
};
constexpr size_t FUNCTION_COUNT = sizeof FUNCTIONS / sizeof FUNCTIONS[0];

// Characters as UTF-8, converted to the session (what it cannot hold becomes '?').
const char* const PIECES[] = {"a", " ", "\t", "x", "\xC3\xA9", "\xE2\x82\xAC", "\xE6\x97\xA5", "\xE3\x80\x80",
                              "\xF0\x9F\x98\x80", "\xC2\xA0", "\xE2\x80\x83", "\xEF\xBD\xB1", "\xE3\x81\x82"};
constexpr size_t PIECE_COUNT = sizeof PIECES / sizeof PIECES[0];

const double NUMBERS[] = {-1, 0, 1, 2, 3, 4, 5, 7, 10, 100, 1000, 2.5, -0.0, 1e300, 9007199254740994.0};
constexpr size_t NUMBER_COUNT = sizeof NUMBERS / sizeof NUMBERS[0];

using World = qprfuzz::FastPathWorld<ENCODING_COUNT>;

World& world() { return qprfuzz::fastPathWorld(ENCODINGS, "fuzz_fast_paths"); }

std::string decodeText(FuzzedDataProvider& in, hx::Encoding e) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return in.ConsumeRandomLengthString(300);
    std::string text;
    const int pieces = in.ConsumeIntegralInRange<int>(0, in.ConsumeBool() ? 300 : 12);
    for (int i = 0; i < pieces && in.remaining_bytes() > 0; ++i) {
        const size_t k = in.ConsumeIntegralInRange<size_t>(0, PIECE_COUNT);
        if (k == PIECE_COUNT) {
            text += static_cast<char>(in.ConsumeIntegral<uint8_t>());
        } else {
            text += hx::toSession(e, PIECES[k], nullptr);
        }
    }
    return text;
}

hx::CallArg decodeNumber(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return hx::CallArg::num(NUMBERS[in.ConsumeIntegralInRange<size_t>(0, NUMBER_COUNT - 1)]);
    return hx::CallArg::num(in.ConsumeIntegralInRange<int>(-3, 400));
}

struct Answer {
    uint32_t status;
    std::string bytes;
    double number;
    std::vector<uint8_t> marks;
    std::vector<std::string> messages;
    bool wroteOutside;
    bool operator==(const Answer& o) const {
        const bool sameNumber = number == o.number || (number != number && o.number != o.number);
        return status == o.status && bytes == o.bytes && sameNumber && marks == o.marks && messages == o.messages &&
               wroteOutside == o.wroteOutside;
    }
};

Answer callOnce(World& w, const Function& f, const std::vector<hx::CallArg>& args, const hx::CallOptions& options,
                bool fast) {
    qpr::setFastPathsEnabled(fast);
    w.host.clearMessages();
    const hx::CallResult r = hx::callSlot(w.host, f.fn, f.kind, args, options);
    Answer a{r.status, r.bytes, r.number, r.argStatus, {}, r.wroteOutsideResult};
    for (const hx::Message& m : w.host.messages()) a.messages.push_back(m.text);
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = world();
    FuzzedDataProvider in(data, size);
    const size_t e = in.ConsumeIntegralInRange<size_t>(0, ENCODING_COUNT - 1);
    const Function& f = FUNCTIONS[in.ConsumeIntegralInRange<size_t>(0, FUNCTION_COUNT - 1)];
    w.host.makeCurrent(w.sessions[e]);
    const hx::Encoding encoding = ENCODINGS[e];

    // Arguments: a text first; then numbers and texts in the shapes the functions take.
    std::vector<hx::CallArg> args{hx::CallArg::text(decodeText(in, encoding))};
    const int more = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < more; ++i) {
        args.push_back(in.ConsumeIntegralInRange<int>(0, 2) == 0 ? hx::CallArg::text(decodeText(in, encoding))
                                                                 : decodeNumber(in));
    }
    hx::CallOptions options;
    options.maxLength = in.ConsumeBool() ? 32767 : in.ConsumeIntegralInRange<int64_t>(0, 400);
    options.fixed = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    options.siteKind = in.ConsumeBool() ? 0 : static_cast<uint8_t>(qpr::SITE_VARYING);

    const Answer host = callOnce(w, f, args, options, false);
    const Answer fast = callOnce(w, f, args, options, true);
    if (!(host == fast)) {
        std::fprintf(stderr, "fuzz_fast_paths: %s in a %s session: status %u/%u, %zu/%zu result bytes, %zu/%zu messages\n",
                     f.name, hx::encodingName(encoding), static_cast<unsigned>(host.status),
                     static_cast<unsigned>(fast.status), host.bytes.size(), fast.bytes.size(), host.messages.size(),
                     fast.messages.size());
        std::abort();
    }
    if (host.wroteOutside) {
        std::fprintf(stderr, "fuzz_fast_paths: %s wrote outside its result\n", f.name);
        std::abort();
    }
    return 0;
}
