// The character-wise substring, splice, alignment, length and blanking slots at 16 bytes and at
// 1 MiB, in Latin-1, UTF-8 and Shift_JIS sessions, each beside a copy of its text (memcpy, the
// least any of them can do) and, where one exists, a sharper peer: KSUBSTR and mb_substring beside
// a word-wise character count plus a walk to the part; blank_invalid_chars beside a UTF-8
// validation plus a copy. The `ratio` counter is ours / peer (bench_ratio.h). The fast_paths
// argument (0 or 1) runs the host paths or the module's own.
#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/bench_support.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/calls/slot_functions.h"
#include "strfn/kernels/utf8.h"

namespace {

using qprbench::linkedHost;
using qprbench::mixedText;

constexpr int64_t MIB = 1 << 20;

// A direct call whose arguments come in the order given (texts and numbers mixed), built once
// outside the timed loop, with a fixed result area as long as the texts together plus 64 bytes.
struct Arg {
    bool text;
    std::string bytes;
    double number;
};
class OrderedCall {
public:
    OrderedCall(qpr::SlotFunction fn, bool numeric, std::vector<Arg> args) : fn_(fn), numeric_(numeric), args_(std::move(args)) {
        const int argc = static_cast<int>(args_.size());
        storage_.assign(qpr::argBlockBytes(argc), 0);
        block_ = reinterpret_cast<qpr::ArgBlock*>(storage_.data());
        block_->callForm = 1;
        block_->argc = argc;
        values_.resize(args_.size());
        size_t room = 64;
        for (size_t i = 0; i < args_.size(); ++i) {
            qpr::ArgEntry& e = block_->arg(static_cast<int>(i));
            if (args_[i].text) {
                values_[i] = {-1, static_cast<int64_t>(args_[i].bytes.size()),
                              reinterpret_cast<uint8_t*>(&args_[i].bytes[0])};
                e.flags = qpr::ARG_CHARACTER | qpr::ARG_MULTIBYTE;
                e.value = &values_[i];
                room += args_[i].bytes.size();
            } else {
                e.flags = qpr::ARG_NUMERIC;
                e.value = &args_[i].number;
            }
        }
        area_.assign(room, 0);
    }
    OrderedCall(const OrderedCall&) = delete;
    OrderedCall& operator=(const OrderedCall&) = delete;
    int64_t run() {
        if (numeric_) {
            double d = 0;
            fn_(block_, &d);
            return static_cast<int64_t>(d);
        }
        qpr::ResultBuffer r{};
        r.maxLength = static_cast<int64_t>(area_.size());
        r.data = area_.data();
        const uint32_t status = fn_(block_, &r);
        return status == 0 ? r.length : -1000000;
    }

private:
    qpr::SlotFunction fn_;
    bool numeric_;
    std::vector<Arg> args_;
    std::vector<uint8_t> storage_;
    std::vector<qpr::CharValue> values_;
    qpr::ArgBlock* block_ = nullptr;
    std::vector<uint8_t> area_;
};
int64_t runSlot(void* state) { return static_cast<OrderedCall*>(state)->run(); }

// ---- peers ------------------------------------------------------------------------------------

struct Copy {
    std::string text;
    std::vector<uint8_t> out;
};
int64_t copyText(void* state) {
    auto* s = static_cast<Copy*>(state);
    std::memcpy(s->out.data(), s->text.data(), s->text.size());
    benchmark::ClobberMemory();
    return static_cast<int64_t>(s->text.size());
}

// A word-wise count of the characters (bytes that are no continuation byte), then a walk to the
// middle and 100 characters on, and the copy of those.
struct CountAndWalk {
    std::string text;
    std::vector<uint8_t> out;
};
__attribute__((target("avx2"))) int64_t countAndWalk(void* state) {
    auto* s = static_cast<CountAndWalk*>(state);
    const auto* d = reinterpret_cast<const uint8_t*>(s->text.data());
    const int64_t n = static_cast<int64_t>(s->text.size());
    // The count 32 bytes at a time: a continuation byte is a signed byte below -64.
    int64_t chars = 0;
    int64_t i = 0;
    const __m256i limit = _mm256_set1_epi8(-65);
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        chars += 32 - __builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(limit, v))));
    }
    for (; i < n; ++i) chars += (d[i] & 0xC0) != 0x80;
    // The walk to the middle: whole blocks of 32 while the count stays short of it.
    const int64_t half = chars / 2;
    int64_t c = 0;
    i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const int k = 32 - __builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(limit, v))));
        if (c + k > half) break;
        c += k;
    }
    for (; i < n; ++i) {
        if ((d[i] & 0xC0) != 0x80 && c++ == half) break;
    }
    int64_t j = i;
    for (int64_t c = 0; j < n; ++j) {
        if ((d[j] & 0xC0) != 0x80 && c++ == 100) break;
    }
    std::memcpy(s->out.data(), d + i, static_cast<size_t>(j - i));
    return j - i + chars;
}

// A strict UTF-8 validation (shortest forms, no surrogates, nothing past U+10FFFF) with a word-wise
// ASCII skip, then a copy.
int64_t validateAndCopy(void* state) {
    auto* s = static_cast<Copy*>(state);
    const auto* d = reinterpret_cast<const uint8_t*>(s->text.data());
    const int64_t n = static_cast<int64_t>(s->text.size());
    int64_t bad = 0;
    for (int64_t i = 0; i < n;) {
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, d + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const uint8_t b = d[i];
        int64_t len = b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
        if (len == 0 || i + len > n) {
            ++bad;
            ++i;
            continue;
        }
        bool ok = true;
        for (int64_t k = 1; k < len; ++k) ok &= (d[i + k] & 0xC0) == 0x80;
        if (ok && len == 3) ok = !(b == 0xE0 && d[i + 1] < 0xA0) && !(b == 0xED && d[i + 1] >= 0xA0);
        if (ok && len == 4) ok = !(b == 0xF0 && d[i + 1] < 0x90) && !(b == 0xF4 && d[i + 1] >= 0x90);
        if (!ok) {
            ++bad;
            ++i;
            continue;
        }
        i += len;
    }
    std::memcpy(s->out.data(), d, static_cast<size_t>(n));
    benchmark::ClobberMemory();
    return bad;
}

// ---- the calls --------------------------------------------------------------------------------

enum Peer { COPY, COUNT_AND_WALK, VALIDATE_AND_COPY };

struct Shape {
    const char* name;
    qpr::SlotFunction fn;
    bool numeric;
    int texts;                    // 1: the text; 2: the text and a 4-character replacement
    int numbers;                  // 0..2: position (the middle), length (100 or a quarter)
    Peer peer;
};

const Shape SHAPES[] = {
    {"KSUBSTR", qpr::characterSlot<qpr::fn::KSUBSTR>, false, 1, 2, COUNT_AND_WALK},
    {"KSUBSTRB", qpr::characterSlot<qpr::fn::KSUBSTRB>, false, 1, 2, COPY},
    {"mb_substring", qpr::characterSlot<qpr::fn::mb_substring>, false, 1, 2, COUNT_AND_WALK},
    {"substring", qpr::characterSlot<qpr::fn::substring>, false, 1, 2, COUNT_AND_WALK},
    {"mb_splice", qpr::characterSlot<qpr::fn::mb_splice>, false, 2, 2, COPY},
    {"mb_overlay", qpr::characterSlot<qpr::fn::mb_overlay>, false, 2, 2, COPY},
    {"cursor_splice", qpr::characterSlot<qpr::fn::cursor_splice>, false, 2, 2, COPY},
    {"KSTRCAT", qpr::characterSlot<qpr::fn::KSTRCAT>, false, 2, 0, COPY},
    {"mb_reverse", qpr::characterSlot<qpr::fn::mb_reverse>, false, 1, 0, COPY},
    {"mb_right_align", qpr::characterSlot<qpr::fn::mb_right_align>, false, 1, 0, COPY},
    {"mb_left_align", qpr::characterSlot<qpr::fn::mb_left_align>, false, 1, 0, COPY},
    {"mb_trim_trailing", qpr::characterSlot<qpr::fn::mb_trim_trailing>, false, 1, 0, COPY},
    {"mb_length", qpr::numberSlot<qpr::fn::mb_length>, true, 1, 0, COPY},
    {"count_wide_chars", qpr::numberSlot<qpr::fn::count_wide_chars>, true, 1, 0, COPY},
    {"blank_invalid_chars", qpr::characterSlot<qpr::fn::blank_invalid_chars>, false, 1, 0, VALIDATE_AND_COPY},
};
constexpr int SHAPE_COUNT = sizeof SHAPES / sizeof SHAPES[0];

const hx::Encoding ENCODINGS[] = {hx::Encoding::Latin1, hx::Encoding::Utf8, hx::Encoding::ShiftJis};

// args: shape, encoding (0 Latin-1, 1 UTF-8, 2 Shift_JIS), size (16 or 1 MiB), fast paths.
void BM_MbSlot(benchmark::State& state) {
    const Shape& shape = SHAPES[state.range(0)];
    const hx::Encoding e = ENCODINGS[state.range(1)];
    const int64_t size = state.range(2);
    qpr::setFastPathsEnabled(state.range(3) != 0);
    linkedHost().host.openSession(e);
    // The text: mixed UTF-8 converted to the session (characters it cannot hold become '?'),
    // with two trailing blanks so the trimming slots have something to do.
    std::string text = hx::toSession(e, mixedText(size * 2), nullptr);
    text.resize(static_cast<size_t>(size));
    if (e == hx::Encoding::ShiftJis) {
        // Never end on a lead byte.
        while (!text.empty() && hx::startsPair(e, static_cast<uint8_t>(text.back()))) text.back() = 'x';
    }
    if (size >= 4) text[text.size() - 1] = text[text.size() - 2] = ' ';
    const double middle = size < 64 ? 3 : static_cast<double>(size / 4);
    const double length = size < 64 ? 4 : 100;
    const std::string replacement = hx::toSession(e, "w\xC3\xA9xy", nullptr);
    std::vector<Arg> args{{true, text, 0}};
    if (shape.numbers >= 1) args.push_back({false, {}, middle});
    if (shape.numbers >= 2) args.push_back({false, {}, length});
    if (shape.texts == 2) args.push_back({true, replacement, 0});
    OrderedCall ours(shape.fn, shape.numeric, args);
    if (ours.run() < 0) {
        state.SkipWithError("the call failed");
        return;
    }
    const int batch = size > 4096 ? 4 : qprbench::kBatch;
    state.SetLabel(std::string(shape.name) + " " + hx::encodingName(e) + (state.range(3) ? "" : " host"));
    Copy copy{text, std::vector<uint8_t>(text.size() + 64)};
    CountAndWalk walk{text, std::vector<uint8_t>(text.size() + 64)};
    switch (shape.peer) {
        case COPY: qprbench::timeAgainst<int64_t>(state, &runSlot, &ours, &copyText, &copy, batch); break;
        case COUNT_AND_WALK: qprbench::timeAgainst<int64_t>(state, &runSlot, &ours, &countAndWalk, &walk, batch); break;
        case VALIDATE_AND_COPY:
            qprbench::timeAgainst<int64_t>(state, &runSlot, &ours, &validateAndCopy, &copy, batch);
            break;
    }
    qpr::setFastPathsEnabled(true);
}

void mbSlotArgs(benchmark::internal::Benchmark* b) {
    for (int s = 0; s < SHAPE_COUNT; ++s) {
        for (int e = 0; e < 3; ++e) {
            for (int64_t size : {int64_t{16}, MIB}) {
                for (int fast : {1, 0}) b->Args({s, e, size, fast});
            }
        }
    }
}

}  // namespace

BENCHMARK(BM_MbSlot)->Apply(mbSlotArgs)->MinTime(0.05);
