// The reference host's character and Unicode-string services on 1 KiB, 64 KiB and 1 MiB of mixed
// text in each multi-byte encoding: a whole backward walk, a forward walk, comparing and copying
// a few characters at the start of a long string, finding a piece that stands at the end, and
// upper-casing the whole text. Time per byte should stay flat from 1 KiB to 1 MiB (linear); the
// short compare and copy should not grow at all.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "hxhost/chars.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "abi/host.h"
#include "abi/host_chars.h"
#include "abi/host_unicode.h"
#include "strfn/calls/cursors.h"
#include "strfn/calls/slot_functions.h"

namespace {

namespace hh = qpr::host;
using hx::Encoding;
using qprbench::harness;

constexpr Encoding ENCODINGS[] = {Encoding::Utf8, Encoding::ShiftJis, Encoding::EucJp, Encoding::ShiftCode};

// Mixed text of the encoding, about n bytes, cut after a whole character: ASCII words, kana and
// kanji, the wide blank and (in UTF-8) accented letters. Encodings without a character hold '?'.
std::string sessionText(Encoding e, int64_t n) {
    std::string utf8 = qprbench::mixedText(n);
    // mixedText cuts bytes: drop a cut-off character at the end.
    while (!utf8.empty() && (static_cast<uint8_t>(utf8.back()) & 0xC0) == 0x80) utf8.pop_back();
    if (!utf8.empty() && static_cast<uint8_t>(utf8.back()) >= 0xC0) utf8.pop_back();
    for (size_t i = 0; i < utf8.size(); i += 97) utf8[i] = 'Q';  // some upper-case ASCII too
    return hx::toSession(e, utf8, nullptr);
}

Encoding encodingOf(const benchmark::State& state) { return ENCODINGS[state.range(0)]; }

bool openSession(benchmark::State& state) {
    const Encoding e = encodingOf(state);
    if (e != Encoding::Utf8 && !hx::haveIcu()) {
        state.SkipWithError("no ICU");
        return false;
    }
    if (!qprbench::inSession(state, e)) return false;
    state.SetLabel(hx::encodingName(e));
    return true;
}

const void* serviceTable() { return hx::unicodeServiceTable(harness().host); }

hh::UniString serviceString(const void* table, const std::string& text) {
    hh::UniString s;
    hh::uniMakeString(table, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size()), &s);
    return s;
}

void cursorOver(hh::CharCursor* c, std::string& text) {
    const uint32_t n = static_cast<uint32_t>(text.size());
    qpr::mb::openCursorOver(c, reinterpret_cast<uint8_t*>(&text[0]), n, n, 0);
}

void setBytes(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// ---- the Unicode string service ---------------------------------------------------------------

// Walks the whole of text through the service's iterator, backwards or forwards, once per
// iteration, summing the code points so the walk cannot be dropped.
void walkWhole(benchmark::State& state, const std::string& text, bool backwards) {
    const void* table = serviceTable();
    hh::UniString s = serviceString(table, text);
    for (auto _ : state) {
        hh::UniIter it;
        hh::uniIterBegin(table, &s, &it, backwards);
        uint64_t sum = 0;
        while (backwards ? hh::uniIterPrev(table, &it) : hh::uniIterNext(table, &it)) sum += it.code;
        benchmark::DoNotOptimize(sum);
    }
    hh::uniReleaseString(table, &s);
    setBytes(state, text);
}

void BM_UniIterPrevWhole(benchmark::State& state) {
    if (!openSession(state)) return;
    walkWhole(state, sessionText(encodingOf(state), state.range(1)), true);
}

// Double-byte text with no single-byte character at all, so no byte before a place tells a
// backward step where characters begin: it reads forwards once and keeps what it found.
void BM_UniIterPrevKanji(benchmark::State& state) {
    if (!openSession(state)) return;
    std::string utf8;
    while (static_cast<int64_t>(utf8.size()) < state.range(1) * 3 / 2) utf8 += "日本語漢字仮名交じり文";
    walkWhole(state, hx::toSession(encodingOf(state), utf8, nullptr), true);
}

void BM_UniIterNextWhole(benchmark::State& state) {
    if (!openSession(state)) return;
    walkWhole(state, sessionText(encodingOf(state), state.range(1)), false);
}

// Sixteen characters of two equal long strings: the work should not depend on their length.
void BM_UniCompare16(benchmark::State& state) {
    if (!openSession(state)) return;
    const std::string text = sessionText(encodingOf(state), state.range(1));
    const std::string other = text;
    const void* table = serviceTable();
    hh::UniString a = serviceString(table, text), b = serviceString(table, other);
    for (auto _ : state) benchmark::DoNotOptimize(hh::uniCompare(table, &a, &b, 16, hh::UNI_COMPARE_IGNORE_CASE));
    hh::uniReleaseString(table, &a);
    hh::uniReleaseString(table, &b);
}

// A 66-character piece (eleven units) that stands only at the end of a text of ten units and a
// near miss, again and again: a naive search compares up to 60 characters at every place.
std::string nearMissText(Encoding e, int64_t n, std::string* needle) {
    const std::string unit = hx::toSession(e, "日本語abc", nullptr);
    const std::string miss = hx::toSession(e, "日本語abd", nullptr);
    needle->clear();
    for (int i = 0; i < 11; ++i) *needle += unit;
    std::string text;
    while (static_cast<int64_t>(text.size() + needle->size()) < n) text += (text.size() / unit.size()) % 11 == 10 ? miss : unit;
    return text + *needle;
}

void BM_UniFindAtEnd(benchmark::State& state) {
    if (!openSession(state)) return;
    std::string needleText;
    const std::string text = nearMissText(encodingOf(state), state.range(1), &needleText);
    const void* table = serviceTable();
    hh::UniString hay = serviceString(table, text), needle = serviceString(table, needleText);
    for (auto _ : state) benchmark::DoNotOptimize(hh::uniFind(table, &hay, &needle));
    hh::uniReleaseString(table, &hay);
    hh::uniReleaseString(table, &needle);
    setBytes(state, text);
}

// ---- cursors ----------------------------------------------------------------------------------

void BM_CursorFindAtEnd(benchmark::State& state) {
    if (!openSession(state)) return;
    std::string needleText;
    std::string text = nearMissText(encodingOf(state), state.range(1), &needleText);
    for (auto _ : state) {
        hh::CharCursor c, n;
        cursorOver(&c, text);
        cursorOver(&n, needleText);
        benchmark::DoNotOptimize(hh::cursorFind(&c, -1, &n));
    }
    setBytes(state, text);
}

void BM_CursorCompare16(benchmark::State& state) {
    if (!openSession(state)) return;
    std::string text = sessionText(encodingOf(state), state.range(1));
    std::string other = text;
    for (auto _ : state) {
        hh::CharCursor a, b;
        cursorOver(&a, text);
        cursorOver(&b, other);
        benchmark::DoNotOptimize(hh::cursorCompare(&a, &b, 16));
    }
}

void BM_CursorCopy16(benchmark::State& state) {
    if (!openSession(state)) return;
    std::string text = sessionText(encodingOf(state), state.range(1));
    std::vector<uint8_t> area(256);
    for (auto _ : state) {
        hh::CharCursor from, to;
        cursorOver(&from, text);
        qpr::mb::openCursorOver(&to, area.data(), 0, static_cast<uint32_t>(area.size()), 0);
        benchmark::DoNotOptimize(hh::cursorCopy(&from, 16, &to));
    }
}

// Pieces of 16 bytes appended one after another until the destination is full.
void BM_CursorAppendAll(benchmark::State& state) {
    if (!openSession(state)) return;
    const std::string text = sessionText(encodingOf(state), state.range(1));
    std::string piece = sessionText(encodingOf(state), 16);
    std::vector<uint8_t> area(text.size() + 64);
    const size_t pieces = text.size() / piece.size();
    for (auto _ : state) {
        hh::CharCursor to;
        qpr::mb::openCursorOver(&to, area.data(), 0, static_cast<uint32_t>(area.size()), 0);
        for (size_t k = 0; k < pieces; ++k) {
            hh::CharCursor p;
            cursorOver(&p, piece);
            benchmark::DoNotOptimize(hh::cursorAppend(&to, &p));
        }
    }
    setBytes(state, text);
}

// The module's first character not in a 100-character list, where every character of the text is
// in the list: the module asks the host's search once for every character, over the same list.
void BM_MbFindFirstNotIn100(benchmark::State& state) {
    if (!openSession(state)) return;
    std::string listUtf8, textUtf8;
    for (uint32_t k = 0; k < 100; ++k) hx::appendUtf8(0x4E00 + 7 * k, &listUtf8);  // ideographs
    const Encoding e = encodingOf(state);
    const std::string list = hx::toSession(e, listUtf8, nullptr);
    std::string text;
    for (size_t k = 0; static_cast<int64_t>(text.size()) < state.range(1); k = (k + 37) % 100) {
        std::string one;
        hx::appendUtf8(0x4E00 + 7 * static_cast<uint32_t>(k), &one);
        text += hx::toSession(e, one, nullptr);
    }
    qprbench::DirectCall call({text, list}, e);
    for (auto _ : state) benchmark::DoNotOptimize(call.number(qpr::numberSlot<qpr::fn::mb_find_first_not_in>));
    setBytes(state, text);
}

// ---- decoding and case ------------------------------------------------------------------------

void BM_DecodeWhole(benchmark::State& state) {
    if (!openSession(state)) return;
    const std::string text = sessionText(encodingOf(state), state.range(1));
    std::vector<uint32_t> codes(text.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(hh::decode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size()),
                                            codes.data(), static_cast<int64_t>(codes.size())));
    }
    setBytes(state, text);
}

void BM_UpperInPlace(benchmark::State& state) {
    if (!openSession(state)) return;
    const std::string text = sessionText(encodingOf(state), state.range(1));
    std::string work = text;
    for (auto _ : state) {
        state.PauseTiming();
        work = text;
        state.ResumeTiming();
        hh::upperInPlace(reinterpret_cast<uint8_t*>(&work[0]), static_cast<int64_t>(work.size()));
        benchmark::ClobberMemory();
    }
    setBytes(state, text);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int e = 0; e < 4; ++e) {
        for (int64_t n : {int64_t{1} << 10, int64_t{1} << 16, int64_t{1} << 20}) b->Args({e, n});
    }
    b->ArgNames({"enc", "bytes"});
}

BENCHMARK(BM_UniIterPrevWhole)->Apply(sizes);
BENCHMARK(BM_UniIterPrevKanji)->Apply(sizes);
BENCHMARK(BM_UniIterNextWhole)->Apply(sizes);
BENCHMARK(BM_UniCompare16)->Apply(sizes);
BENCHMARK(BM_UniFindAtEnd)->Apply(sizes);
BENCHMARK(BM_CursorFindAtEnd)->Apply(sizes);
BENCHMARK(BM_CursorCompare16)->Apply(sizes);
BENCHMARK(BM_CursorCopy16)->Apply(sizes);
BENCHMARK(BM_CursorAppendAll)->Apply(sizes);
BENCHMARK(BM_MbFindFirstNotIn100)->Apply(sizes);
BENCHMARK(BM_DecodeWhole)->Apply(sizes);
BENCHMARK(BM_UpperInPlace)->Apply(sizes);

}  // namespace
