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
#include "hxhost/hxhost.h"
#include "abi/callframe.h"
#include "abi/cpu.h"
#include "module/exports.h"

namespace qprbench {

constexpr int64_t SMALL = 64;
constexpr int64_t LARGE = 1 << 20;

// The one host with the module started (bench/bench_host.h), a session per encoding as needed.
inline LinkedHost& harness() { return linkedHost(); }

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

// A direct call of one slot function: the texts are arguments 1..k (flagged multi-byte), the
// numbers follow them; the argument block, values and a fixed result area (as long as all the
// texts together plus 64 bytes) are built once, outside the timed loop.
class DirectCall {
public:
    explicit DirectCall(std::vector<std::string> texts, std::vector<double> numbers = {})
        : texts_(std::move(texts)), numbers_(std::move(numbers)) {
        const int argc = static_cast<int>(texts_.size() + numbers_.size());
        storage_.assign(qpr::argBlockBytes(argc), 0);
        block_ = reinterpret_cast<qpr::ArgBlock*>(storage_.data());
        block_->callForm = 1;
        block_->argc = argc;
        values_.resize(texts_.size());
        size_t room = 64;
        for (size_t i = 0; i < texts_.size(); ++i) {
            values_[i] = {-1, static_cast<int64_t>(texts_[i].size()), reinterpret_cast<uint8_t*>(&texts_[i][0])};
            block_->arg(static_cast<int>(i)).flags = qpr::ARG_CHARACTER | qpr::ARG_MULTIBYTE;
            block_->arg(static_cast<int>(i)).value = &values_[i];
            room += texts_[i].size();
        }
        for (size_t i = 0; i < numbers_.size(); ++i) {
            qpr::ArgEntry& e = block_->arg(static_cast<int>(texts_.size() + i));
            e.flags = qpr::ARG_NUMERIC;
            e.value = &numbers_[i];
        }
        area_.assign(room, 0);
    }
    // The same, after opening a session of this encoding (it becomes the current one).
    DirectCall(std::vector<std::string> texts, hx::Encoding encoding) : DirectCall(std::move(texts)) {
        harness().host.openSession(encoding);
    }
    // The block points into the values, the values into the texts: it stays where it was made.
    DirectCall(const DirectCall&) = delete;
    DirectCall& operator=(const DirectCall&) = delete;
    // A function with a character result: the result's length.
    int64_t run(qpr::SlotFunction fn) {
        qpr::ResultBuffer r{};
        r.maxLength = static_cast<int64_t>(area_.size());
        r.data = area_.data();
        fn(block_, &r);
        return r.length;
    }
    // A function with a numeric result: the number.
    double number(qpr::SlotFunction fn) {
        double d = 0;
        fn(block_, &d);
        return d;
    }

private:
    std::vector<std::string> texts_;
    std::vector<double> numbers_;
    std::vector<uint8_t> storage_;
    std::vector<qpr::CharValue> values_;
    qpr::ArgBlock* block_ = nullptr;
    std::vector<uint8_t> area_;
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
