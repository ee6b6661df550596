// translate, mb_translate, the case functions, COMPARE / KCOMPARE and COMPRESS / KCOMPRESS at 16
// bytes and 1 MiB in Latin-1, UTF-8 and Shift_JIS sessions, each beside the peer a user would
// reach for: a table loop the compiler may vectorise, ICU's UTF-8 case mapping, memcmp, and a
// blank-aware byte loop. Every benchmark checks at set-up that it runs in the session it names.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "hxhost/encoding.h"
#include "strfn/calls/slot_functions.h"

#if HXHOST_HAVE_ICU
#include <unicode/ucasemap.h>
#endif

namespace {

using hx::Encoding;
using qprbench::DirectCall;

// Mixed text in the session's encoding: ASCII words with about 30% of the bytes in multi-byte
// characters (accented and full-width letters, kana, kanji, the wide blank).
std::string mixed(Encoding e, int64_t n) {
    // Builds exactly n bytes by appending random pieces from a fixed seed, so every run and
    // session gets the same sequence of choices. Each UTF-8 piece is converted to the session's
    // encoding before it is appended.
    std::mt19937 rng(11);
    const char* pieces[] = {"word ", "é", "日本", "語 ", "x", "\u3000", "ab", "Ａｂ", "ア", "Text "};
    std::string s;
    while (static_cast<int64_t>(s.size()) < n) {
        const char* p = pieces[rng() % 10];
        // In Latin-1, pieces whose first byte is 0xE0 or above are skipped: the three-byte UTF-8
        // ones (CJK, the wide blank, full-width letters, kana). That leaves the ASCII words, "x",
        // "ab" and "é".
        if (e == Encoding::Latin1 && (static_cast<unsigned char>(p[0]) >= 0xE0)) continue;
        s += hx::toSession(e, p, nullptr);
    }
    // Whole characters only.
    while (static_cast<int64_t>(s.size()) > n) s.pop_back();
    // For UTF-8, trailing continuation bytes (10xxxxxx) are popped, then the lead byte before
    // them. The last multi-byte character is dropped whole, complete or not. For example, a cut
    // after E6 97 of "日" pops 97, then E6.
    if (e == Encoding::Utf8) {
        while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
        if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
    }
    // For Shift_JIS, a text that does not survive a round trip through UTF-8 ends in a lone lead
    // byte. Characters are at most two bytes, so one pop is enough.
    if (e == Encoding::ShiftJis) {
        const std::string back = hx::toSession(e, hx::toUtf8(e, s), nullptr);
        if (back != s) s.pop_back();
    }
    // Pads with blanks back to exactly n, so the byte count passed to SetBytesProcessed matches
    // the input.
    s.resize(static_cast<size_t>(n), ' ');
    return s;
}

// One call of a slot in a session, checked to be in that session when it is made.
struct SessionCall {
    // `call` is declared before `ok`, so the DirectCall constructor makes the session current
    // before sessionIs checks it. Swapping the two fields would check before the switch.
    SessionCall(Encoding e, std::vector<std::string> texts) : call(std::move(texts), e), ok(qprbench::sessionIs(e)) {}
    DirectCall call;
    bool ok;
};

void setBytes(benchmark::State& state, int64_t n) { state.SetBytesProcessed(state.iterations() * n); }

// The arguments are built and the session checked before the timed loop, so only the slot call is
// timed. range(0) is the byte count reported.
template <qpr::SlotFunction F>
void characterBench(benchmark::State& state, Encoding e, std::vector<std::string> args) {
    SessionCall c(e, std::move(args));
    if (!c.ok) {
        state.SkipWithError("not in the named session");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(c.call.run(F));
    setBytes(state, state.range(0));
}

// The same as characterBench, but the result is read as a number through DirectCall::number.
template <qpr::SlotFunction F>
void numberBench(benchmark::State& state, Encoding e, std::vector<std::string> args) {
    SessionCall c(e, std::move(args));
    if (!c.ok) {
        state.SkipWithError("not in the named session");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(c.call.number(F));
    setBytes(state, state.range(0));
}

constexpr qpr::SlotFunction TRANSLATE = qpr::characterSlot<qpr::fn::translate>;
constexpr qpr::SlotFunction MB_TRANSLATE = qpr::characterSlot<qpr::fn::mb_translate>;
constexpr qpr::SlotFunction UPPER = qpr::characterSlot<qpr::fn::upper_case>;
constexpr qpr::SlotFunction LOWER = qpr::characterSlot<qpr::fn::lower_case>;
constexpr qpr::SlotFunction COMPARE = qpr::numberSlot<qpr::fn::COMPARE>;
constexpr qpr::SlotFunction KCOMPARE = qpr::numberSlot<qpr::fn::KCOMPARE>;
constexpr qpr::SlotFunction COMPRESS = qpr::characterSlot<qpr::fn::COMPRESS>;
constexpr qpr::SlotFunction KCOMPRESS = qpr::characterSlot<qpr::fn::KCOMPRESS>;

// range(1) carries the Encoding's integer value, registered through L1, U8 and SJ below. It is
// cast back here.
Encoding encodingArg(benchmark::State& state) { return static_cast<Encoding>(state.range(1)); }
void label(benchmark::State& state) { state.SetLabel(hx::encodingName(encodingArg(state))); }

// ---- translate ---------------------------------------------------------------------------------

void BM_Translate3(benchmark::State& state) {
    label(state);
    // The peer's table maps a, b and c to x, y and z, mirroring these two lists.
    characterBench<TRANSLATE>(state, encodingArg(state), {mixed(encodingArg(state), state.range(0)), "xyz", "abc"});
}

void BM_MbTranslateWide(benchmark::State& state) {
    const Encoding e = encodingArg(state);
    label(state);
    characterBench<MB_TRANSLATE>(state, e,
                                 {mixed(e, state.range(0)), hx::toSession(e, "e語", nullptr), hx::toSession(e, "x日", nullptr)});
}

// The peer: a 256-entry table loop the compiler is free to vectorise.
__attribute__((noinline)) void tableLoop(const uint8_t* table, const uint8_t* src, int64_t n, uint8_t* dst) {
    for (int64_t i = 0; i < n; ++i) dst[i] = table[src[i]];
}

void BM_TableLoopPeer(benchmark::State& state) {
    // The peer always runs on UTF-8 text and takes only a size (registered through sizes).
    const std::string s = mixed(Encoding::Utf8, state.range(0));
    uint8_t table[256];
    // The identity table, except for three bytes.
    for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b);
    table['a'] = 'x';
    table['b'] = 'y';
    table['c'] = 'z';
    std::vector<uint8_t> out(s.size());
    for (auto _ : state) {
        tableLoop(table, reinterpret_cast<const uint8_t*>(s.data()), static_cast<int64_t>(s.size()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, state.range(0));
}

// ---- case --------------------------------------------------------------------------------------

void BM_UpperCase(benchmark::State& state) {
    label(state);
    characterBench<UPPER>(state, encodingArg(state), {mixed(encodingArg(state), state.range(0))});
}

void BM_LowerCase(benchmark::State& state) {
    label(state);
    characterBench<LOWER>(state, encodingArg(state), {mixed(encodingArg(state), state.range(0))});
}

#if HXHOST_HAVE_ICU
void BM_IcuUpperPeer(benchmark::State& state) {
    const std::string s = mixed(Encoding::Utf8, state.range(0));
    UErrorCode error = U_ZERO_ERROR;
    // The map is opened once, outside the timed loop, and closed after it. The error from opening
    // is not examined.
    UCaseMap* map = ucasemap_open("", 0, &error);
    // 64 spare bytes, since upper-casing UTF-8 can lengthen the text.
    std::vector<char> out(s.size() + 64);
    for (auto _ : state) {
        // ICU functions return at once if the error code already holds a failure, so it is reset
        // before each call.
        error = U_ZERO_ERROR;
        benchmark::DoNotOptimize(ucasemap_utf8ToUpper(map, out.data(), static_cast<int32_t>(out.size()), s.data(),
                                                      static_cast<int32_t>(s.size()), &error));
    }
    ucasemap_close(map);
    setBytes(state, state.range(0));
}
#endif

// ---- compare -----------------------------------------------------------------------------------

// Two equal values but for the last byte: the whole of both is read.
std::vector<std::string> nearlyEqual(Encoding e, int64_t n) {
    // Both copies share every byte but the last. A comparison cannot stop early, so the whole
    // length is read.
    std::string a = mixed(e, n), b = a;
    a.back() = 'x';
    b.back() = 'y';
    return {a, b};
}

void BM_Compare(benchmark::State& state) {
    label(state);
    numberBench<COMPARE>(state, encodingArg(state), nearlyEqual(encodingArg(state), state.range(0)));
}

void BM_Kcompare(benchmark::State& state) {
    label(state);
    numberBench<KCOMPARE>(state, encodingArg(state), nearlyEqual(encodingArg(state), state.range(0)));
}

void BM_KcompareModifiers(benchmark::State& state) {
    label(state);
    std::vector<std::string> args = nearlyEqual(encodingArg(state), state.range(0));
    // The "i" modifier is passed as a third argument.
    args.push_back("i");
    numberBench<KCOMPARE>(state, encodingArg(state), args);
}

void BM_MemcmpPeer(benchmark::State& state) {
    const std::vector<std::string> v = nearlyEqual(Encoding::Utf8, state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(v[0].data(), v[1].data(), v[0].size()));
    setBytes(state, state.range(0));
}

// ---- compress ----------------------------------------------------------------------------------

// `characters` distinct CJK characters from U+4E00, in the session's encoding.
std::string cjkList(Encoding e, int characters) {
    // Consecutive code points from U+4E00. With 10,000 characters the list runs from U+4E00 to
    // U+750F. It is built in UTF-8 and then converted to the session's encoding.
    std::string utf8;
    for (int k = 0; k < characters; ++k) hx::appendUtf8(static_cast<uint32_t>(0x4E00 + k), &utf8);
    return hx::toSession(e, utf8, nullptr);
}

void BM_CompressList(benchmark::State& state) {
    const Encoding e = encodingArg(state);
    // range(2) is the list length in characters, set by listSizes or listGrowth.
    state.SetLabel(std::string(hx::encodingName(e)) + ", " + std::to_string(state.range(2)) + "-character list");
    characterBench<COMPRESS>(state, e, {mixed(e, state.range(0)), cjkList(e, static_cast<int>(state.range(2)))});
}

void BM_Kcompress(benchmark::State& state) {
    label(state);
    characterBench<KCOMPRESS>(state, encodingArg(state), {mixed(encodingArg(state), state.range(0))});
}

void BM_KcompressList(benchmark::State& state) {
    const Encoding e = encodingArg(state);
    state.SetLabel(std::string(hx::encodingName(e)) + ", " + std::to_string(state.range(2)) + "-character list");
    characterBench<KCOMPRESS>(state, e, {mixed(e, state.range(0)), cjkList(e, static_cast<int>(state.range(2)))});
}

// With modifiers, through the Unicode string service: s (blanks too) asks the service about
// every character; k (keep the list's characters) needs no class.
void BM_KcompressListModifiers(benchmark::State& state) {
    const Encoding e = encodingArg(state);
    state.SetLabel(std::string(hx::encodingName(e)) + ", " + std::to_string(state.range(2)) + "-character list, s");
    characterBench<KCOMPRESS>(state, e, {mixed(e, state.range(0)), cjkList(e, static_cast<int>(state.range(2))), "s"});
}
void BM_KcompressListKeep(benchmark::State& state) {
    const Encoding e = encodingArg(state);
    state.SetLabel(std::string(hx::encodingName(e)) + ", " + std::to_string(state.range(2)) + "-character list, k");
    characterBench<KCOMPRESS>(state, e, {mixed(e, state.range(0)), cjkList(e, static_cast<int>(state.range(2))), "k"});
}

// The peer: blanks (and the UTF-8 wide blank) dropped by a byte loop.
__attribute__((noinline)) int64_t blankAwareLoop(const uint8_t* s, int64_t n, uint8_t* out) {
    int64_t w = 0;
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t b = s[i];
        if (b == ' ') continue;
        if (b == 0xE3 && i + 2 < n && s[i + 1] == 0x80 && s[i + 2] == 0x80) {
            i += 2;
            continue;
        }
        out[w++] = b;
    }
    return w;
}

void BM_BlankLoopPeer(benchmark::State& state) {
    const std::string s = mixed(Encoding::Utf8, state.range(0));
    std::vector<uint8_t> out(s.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(blankAwareLoop(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int64_t>(s.size()), out.data()));
    }
    setBytes(state, state.range(0));
}

// Benchmark arguments are int64_t, so each encoding is passed as its integer value.
constexpr int64_t L1 = static_cast<int64_t>(Encoding::Latin1);
constexpr int64_t U8 = static_cast<int64_t>(Encoding::Utf8);
constexpr int64_t SJ = static_cast<int64_t>(Encoding::ShiftJis);

// Six runs: 16 bytes and 1 MiB in each of Latin-1, UTF-8 and Shift_JIS. The order {n, e} matches
// range(0) and range(1).
void sizesAndSessions(benchmark::internal::Benchmark* b) {
    for (int64_t e : {L1, U8, SJ}) {
        for (int64_t n : {int64_t{16}, int64_t{1} << 20}) b->Args({n, e});
    }
}
void sizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {int64_t{16}, int64_t{1} << 20}) b->Args({n});
}
// Four 1 MiB runs (UTF-8 and Shift_JIS, each with a 1- and a 10,000-character list) and one
// 16-byte UTF-8 run with a single character.
void listSizes(benchmark::internal::Benchmark* b) {
    for (int64_t e : {U8, SJ}) {
        for (int64_t list : {1, 10000}) b->Args({int64_t{1} << 20, e, list});
    }
    b->Args({16, U8, 1});
}

}  // namespace

BENCHMARK(BM_Translate3)->Apply(sizesAndSessions);
BENCHMARK(BM_MbTranslateWide)->Apply(sizesAndSessions);
BENCHMARK(BM_TableLoopPeer)->Apply(sizes);
BENCHMARK(BM_UpperCase)->Apply(sizesAndSessions);
BENCHMARK(BM_LowerCase)->Apply(sizesAndSessions);
#if HXHOST_HAVE_ICU
BENCHMARK(BM_IcuUpperPeer)->Apply(sizes);
#endif
BENCHMARK(BM_Compare)->Apply(sizesAndSessions);
BENCHMARK(BM_Kcompare)->Apply(sizesAndSessions);
BENCHMARK(BM_KcompareModifiers)->Apply(sizesAndSessions);
BENCHMARK(BM_MemcmpPeer)->Apply(sizes);
// How the modifier comparison grows: 256 KiB, 1 MiB and 4 MiB.
BENCHMARK(BM_KcompareModifiers)->Args({256 << 10, L1})->Args({1 << 20, L1})->Args({4 << 20, L1})->Args({4 << 20, U8});
BENCHMARK(BM_CompressList)->Apply(listSizes);
BENCHMARK(BM_Kcompress)->Apply(sizesAndSessions);
BENCHMARK(BM_KcompressList)->Apply(listSizes);
BENCHMARK(BM_KcompressListModifiers)->Apply(listSizes);
BENCHMARK(BM_KcompressListKeep)->Apply(listSizes);
BENCHMARK(BM_BlankLoopPeer)->Apply(sizes);

// How the UTF-8 paths grow: 256 KiB, 1 MiB and 4 MiB (the list: 10,000 characters).
void growth(benchmark::internal::Benchmark* b) {
    // Quadrupling the size from 256 KiB to 4 MiB, all in UTF-8.
    for (int64_t n : {int64_t{256} << 10, int64_t{1} << 20, int64_t{4} << 20}) b->Args({n, U8});
}
void listGrowth(benchmark::internal::Benchmark* b) {
    for (int64_t n : {int64_t{256} << 10, int64_t{1} << 20, int64_t{4} << 20}) b->Args({n, U8, 10000});
}
// Name gives these second registrations their own row names, grouped under Growth/.
BENCHMARK(BM_UpperCase)->Name("Growth/UpperCase")->Apply(growth);
BENCHMARK(BM_MbTranslateWide)->Name("Growth/MbTranslateWide")->Apply(growth);
BENCHMARK(BM_Kcompare)->Name("Growth/Kcompare")->Apply(growth);
BENCHMARK(BM_Kcompress)->Name("Growth/Kcompress")->Apply(growth);
BENCHMARK(BM_KcompressList)->Name("Growth/KcompressList")->Apply(listGrowth);
BENCHMARK(BM_CompressList)->Name("Growth/CompressList")->Apply(listGrowth);
