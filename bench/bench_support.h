// What the benchmark programs share: one host with the module started, the test texts, a direct
// call of a slot function over a prepared argument block, and the choice of a kernel build by its
// index in the kernel's build list.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "hxhost/arg_block.h"
#include "hxhost/hxhost.h"
#include "abi/callframe.h"
#include "abi/cpu.h"
#include "module/exports.h"

namespace qprbench {

constexpr int64_t SMALL = 64;
constexpr int64_t LARGE = 1 << 20;

// The one host with the module started (bench/bench_host.h), a session per encoding as needed.
inline LinkedHost& harness() { return linkedHost(); }

// Set-up of a session-dependent benchmark: makes the program's session of this encoding current
// and checks that the module sees it; a benchmark that would run in another session is skipped
// with an error instead of timing the wrong thing.
inline bool inSession(benchmark::State& state, hx::Encoding encoding) {
    useSession(encoding);
    if (sessionIs(encoding)) return true;
    state.SkipWithError("the module does not see the session this benchmark names");
    return false;
}

// ASCII text with about one blank in six and some punctuation.
inline std::string asciiText(int64_t n) {
    std::mt19937 rng(3);
    const char alphabet[] = "abcdefghij klmnopq-rstu,vwxyz ";
    std::string s(static_cast<size_t>(n), 'a');
    for (char& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
    return s;
}

// Mixed UTF-8: ASCII words, accented letters, CJK and blanks.
inline std::string mixedText(int64_t n) {
    std::mt19937 rng(9);
    const char* pieces[] = {"word ", "é", "日本", "語 ", "x", "\u3000", "ab", "€"};
    std::string s;
    while (static_cast<int64_t>(s.size()) < n) s += pieces[rng() % 8];
    s.resize(static_cast<size_t>(n));
    return s;
}

// A direct call of one slot function in the current session: the texts are arguments 1..k
// (flagged multi-byte as the host flags them: in a multi-byte session), the numbers follow them; the argument block, values and a fixed result area (as long as all the
// texts together plus 64 bytes) are built once, outside the timed loop, and each run calls the
// function again over the same block.
class DirectCall {
public:
    explicit DirectCall(const std::vector<std::string>& texts, const std::vector<double>& numbers = {}) {
        args_.setMultiByteFlag(currentSessionIsMultiByte());
        for (const std::string& t : texts) {
            args_.addText(t);
            room_ += static_cast<int64_t>(t.size());
        }
        for (double d : numbers) args_.addNumber(d);
        args_.fixedResult(room_);
        args_.block();
    }
    // Arguments of any kind and order, with a result area of `room` bytes at least.
    DirectCall(const std::vector<hx::CallArg>& args, int64_t room) {
        args_.setMultiByteFlag(currentSessionIsMultiByte());
        for (const hx::CallArg& a : args) args_.add(a);
        room_ = room;
        args_.fixedResult(room_);
        args_.block();
    }
    // The same, after making the program's session of this encoding current.
    DirectCall(const std::vector<std::string>& texts, hx::Encoding encoding)
        : DirectCall((useSession(encoding), texts)) {}
    // A function with a character result: the result's length.
    int64_t run(qpr::SlotFunction fn) {
        if (args_.resultKind() != qpr::ResultKind::Character) args_.fixedResult(room_);
        status_ = args_.callAgain(fn);
        return args_.result().length;
    }
    // A function with a numeric result: the number.
    double number(qpr::SlotFunction fn) {
        if (args_.resultKind() != qpr::ResultKind::Number) args_.numberResult();
        status_ = args_.callAgain(fn);
        return args_.number();
    }
    // The status of the last call (a benchmark checks it once: an error path is not the work).
    uint32_t status() const { return status_; }

private:
    hx::ArgBlockBuilder args_;  // a null session: each function takes the current one
    int64_t room_ = 64;
    uint32_t status_ = 0;
};

// Runs a kernel build by its index in the kernel's build list; a build the processor lacks is
// reported as skipped.
template <typename Fn>
const qpr::cpu::Build<Fn>* buildAt(benchmark::State& state, const qpr::cpu::BuildList<Fn>& builds) {
    const size_t i = static_cast<size_t>(state.range(0));
    if (i >= builds.count) {
        state.SkipWithError("no such build");
        return nullptr;
    }
    const qpr::cpu::Build<Fn>* b = builds.first + i;
    if (!qpr::cpu::supports(b->target)) {
        state.SkipWithError("the processor lacks this build");
        return nullptr;
    }
    state.SetLabel(b->name);
    return b;
}

}  // namespace qprbench
