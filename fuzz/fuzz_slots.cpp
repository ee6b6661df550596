// Fuzzes every built slot function of the vector through the reference host: arbitrary argument
// blocks (text, numbers including NaN, infinities and the missing value, null values, output
// arguments, odd flags and declared lengths), both call forms, every kind of call site, growable
// and fixed result buffers of every size up to 300 bytes, every session encoding, and a pool (the
// general pool, the session's or a growable result's) that fails its k-th allocation. After every
// call the harness aborts when the module broke one of the rules the host relies on: every work
// area returned to the general pool, no double or foreign free, no service called without its
// group's used byte, no Unicode service string left alive, nothing written outside the result,
// a result length within the result's room, and what each slot family promises of its result.
//
// One Host lives for the whole process, with one session per encoding, so the module starts once;
// each input is decoded with FuzzedDataProvider and nothing else varies between runs, which keeps
// every input reproducible on its own.
//
// Build: cmake -DQPR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang, target
// fuzz_slots. Run with -print_seeds=1 to write a small seed corpus into the first corpus directory
// given (or the current directory) and exit.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "hxhost/chars.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "module/slot_table.h"
#include "strfn/kernels/byte_search.h"
#include "strfn/kernels/utf8.h"
#include "strfn/kernels/utf8_translate.h"
#include "strfn/calls/slot_functions.h"
#include "strfn/kernels/translate_core.h"

namespace {

constexpr hx::Encoding ENCODINGS[] = {hx::Encoding::None,     hx::Encoding::Latin1, hx::Encoding::Utf8,
                                      hx::Encoding::ShiftJis, hx::Encoding::EucJp,  hx::Encoding::ShiftCode};
constexpr size_t ENCODING_COUNT = sizeof ENCODINGS / sizeof ENCODINGS[0];
constexpr uint8_t SITE_KINDS[] = {0, 72, 120};
constexpr int MAX_ARGS = 6;
constexpr int64_t MAX_RESULT = 300;
constexpr size_t MAX_TEXT = 400;

// Numbers worth trying more often than 2^-64 of the time.
const double NUMBERS[] = {0.0,
                          -0.0,
                          1.0,
                          -1.0,
                          2.0,
                          3.0,
                          0.5,
                          1.5,
                          -2.5,
                          100.0,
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

[[noreturn]] void fail(const char* what, int slot, hx::Encoding e) {
    std::fprintf(stderr, "fuzz_slots: %s (slot %d, %s session)\n", what, slot, hx::encodingName(e));
    std::abort();
}

struct World {
    hx::Host host;
    hx::Module module;
    hx::Session* sessions[ENCODING_COUNT] = {};
    std::vector<int> builtSlots;

    World() {
        host.setFatalHandler([](uint32_t code) {
            std::fprintf(stderr, "fuzz_slots: the module raised fatal error %u\n", static_cast<unsigned>(code));
            std::abort();
        });
        module.useLinked(mcn_main, hxvercn1);
        module.start(host);
        for (size_t i = 0; i < ENCODING_COUNT; ++i) sessions[i] = host.openSession(ENCODINGS[i]);
        const qpr::SlotEntry* table = qpr::slotTable();
        for (int i = 0; i < qpr::VECTOR_SLOTS; ++i)
            if (qpr::slotIsBuilt(table[i])) builtSlots.push_back(table[i].slot);
        if (builtSlots.empty()) fail("no slot is built", 0, hx::Encoding::None);
    }
};

World& world() {
    static World w;
    return w;
}

hx::CallArg decodeArg(FuzzedDataProvider& in) {
    hx::CallArg a;
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            a = hx::CallArg::text(in.ConsumeRandomLengthString(MAX_TEXT));
            break;
        case 1:
            a = in.ConsumeBool() ? hx::CallArg::num(NUMBERS[in.ConsumeIntegralInRange<size_t>(0, NUMBER_COUNT - 1)])
                                 : hx::CallArg::num(qpr::bitsToDouble(in.ConsumeIntegral<uint64_t>()));
            break;
        case 2:
            a = hx::CallArg::null();
            break;
        case 3:
            a = hx::CallArg::out();
            break;
        default:
            a = hx::CallArg::nullOut();
            break;
    }
    // Now and then a value arrives with flags that do not match it. Flags are the host's word on
    // what `value` points at, so a double never claims to be a character value: the module would
    // rightly read a CharValue there.
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        uint8_t flags = in.ConsumeIntegral<uint8_t>();
        if (a.kind == hx::CallArg::Kind::Number || a.kind == hx::CallArg::Kind::Out)
            flags = static_cast<uint8_t>(flags & ~qpr::ARG_ANY_CHARACTER);
        a.flagsOverride = flags;
    }
    a.declaredLength = in.ConsumeBool() ? -1 : in.ConsumeIntegralInRange<int64_t>(0, 2 * MAX_TEXT);
    return a;
}

struct Counters {
    uint64_t badFrees, sessionBadFrees, usedViolations;
};

Counters counters(hx::Host& host, hx::Session* s) {
    return {host.generalPool().badFrees(), s->pool->badFrees(), host.usedViolations()};
}

void checkAfterCall(World& w, hx::Session* s, const Counters& before, const hx::CallResult& r,
                    qpr::ResultKind kind, int slot, hx::Encoding e) {
    hx::Host& host = w.host;
    if (host.generalPool().liveBlocks() != 0) fail("work area left in the general pool", slot, e);
    if (host.generalPool().badFrees() != before.badFrees) fail("bad free in the general pool", slot, e);
    if (s->pool->badFrees() != before.sessionBadFrees) fail("bad free in the session pool", slot, e);
    if (host.usedViolations() != before.usedViolations) fail("service called without its used byte", slot, e);
    if (hx::liveUnicodeStrings(host) != 0) fail("Unicode service string left alive", slot, e);
    if (r.wroteOutsideResult) fail("wrote outside the result", slot, e);
    if (kind == qpr::ResultKind::Character && (r.resultLength < 0 || r.resultLength > r.capacity))
        fail("result length outside 0..capacity", slot, e);
}

// ---- the blank, alignment, reversal and length slots ------------------------------------------

// What the module sees as the first argument's text, and whether the single-byte slots hand it to
// their multi-byte forms.
struct FirstText {
    std::string bytes;
    bool handOff = false;
};

FirstText firstText(const std::vector<hx::CallArg>& args, const hx::CallOptions& options, bool multiByte) {
    FirstText t;
    if (args.empty()) return t;
    const hx::CallArg& a = args[0];
    if (a.kind != hx::CallArg::Kind::Text && a.kind != hx::CallArg::Kind::Null) return t;
    const uint8_t defaultFlags =
        static_cast<uint8_t>(qpr::ARG_CHARACTER | (multiByte && options.multiByteFlag ? qpr::ARG_MULTIBYTE : 0));
    const uint8_t flags = a.flagsOverride >= 0 ? static_cast<uint8_t>(a.flagsOverride) : defaultFlags;
    if ((flags & qpr::ARG_ANY_CHARACTER) == 0) return t;
    if (a.kind == hx::CallArg::Kind::Text) t.bytes = a.bytes;
    t.handOff = multiByte && (flags & qpr::ARG_MULTIBYTE) != 0;
    return t;
}

// Strictly valid UTF-8 (no stray, broken, overlong or cut-off sequence).
bool validUtf8(const std::string& s) {
    const auto* d = reinterpret_cast<const uint8_t*>(s.data());
    for (size_t i = 0; i < s.size();) {
        uint32_t code;
        size_t used;
        if (!hx::decodeUtf8(d, s.size(), i, &code, &used)) return false;
        i += used;
    }
    return true;
}

size_t trailingBlanksFrom(const std::string& s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

// The results of slots 8, 13, 14, 16, 17, 20, 25, 33, 34, 35, 37, 38, 40 and 44 against their
// value: never longer than it (one blank for an empty trim; a shift-code reversal may close a
// run the value left open), byte reversal exact, lengths within their bounds, and in UTF-8 a
// valid value never comes back with a character split.
void checkBlankSlots(int slot, hx::Encoding e, bool multiByte, const std::vector<hx::CallArg>& args,
                     const hx::CallOptions& options, const hx::CallResult& r) {
    if (r.status != 0) return;
    const FirstText text = firstText(args, options, multiByte);
    const double n = static_cast<double>(text.bytes.size());
    const bool varying = options.siteKind == qpr::SITE_VARYING;
    switch (slot) {
        case 8:
            if (r.number < 0 || r.number > n / 2) fail("count_wide_chars outside 0..length/2", slot, e);
            return;
        case 14:
            if (r.number < 0 || r.number > n) fail("mb_length outside 0..length", slot, e);
            return;
        case 34:
            if (r.number < (varying ? 0 : 1) || r.number > std::max(n, 1.0)) fail("length outside its bounds", slot, e);
            return;
        case 35:
            if (r.number != static_cast<double>(trailingBlanksFrom(text.bytes))) fail("nonblank_length", slot, e);
            return;
        case 13: case 16: case 17: case 20: case 25: case 33: case 37: case 38: case 40: case 44:
            break;
        default:
            return;
    }
    const bool reversal = slot == 16 || slot == 37;
    const int64_t most = std::max<int64_t>(static_cast<int64_t>(text.bytes.size()), 1) +
                         (reversal && e == hx::Encoding::ShiftCode ? 1 : 0);
    if (r.resultLength > most) fail("result longer than its value", slot, e);
    const bool multiByteForm = slot == 13 || slot == 20 || slot == 25 || (multiByte && (slot == 16 || slot == 17));
    const bool byteWise = !multiByteForm && !text.handOff;
    if (reversal && byteWise) {
        const std::string reversed(text.bytes.rbegin(), text.bytes.rend());
        if (r.bytes != reversed.substr(0, r.bytes.size())) fail("reverse is not the reversed bytes", slot, e);
    }
    if (e == hx::Encoding::Utf8 && !byteWise && validUtf8(text.bytes) && !validUtf8(r.bytes))
        fail("a character split in a UTF-8 result", slot, e);
}

// ---- rules of particular slots -----------------------------------------------------------------

// A text argument with the flags the host gives it (no flags of the fuzzer's own).
bool plainText(const hx::CallArg& a) { return a.kind == hx::CallArg::Kind::Text && a.flagsOverride < 0; }
bool plainText(const std::vector<hx::CallArg>& args, size_t i) { return i < args.size() && plainText(args[i]); }

bool singleByteSession(hx::Encoding e) { return e == hx::Encoding::None || e == hx::Encoding::Latin1; }

bool allPlainText(const std::vector<hx::CallArg>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (!plainText(args, i)) return false;
    }
    return !args.empty();
}
int64_t textLength(const std::vector<hx::CallArg>& args, size_t i) {
    return plainText(args, i) ? static_cast<int64_t>(args[i].bytes.size()) : 0;
}

bool isPositionSlot(int slot) {
    switch (slot) {
        case 4: case 5: case 9: case 10: case 11: case 12: case 31: case 32: case 46: return true;
        default: return false;
    }
}

// What the search, translation and case slots promise beyond the rules every slot keeps.
void checkSlotRules(int slot, hx::Encoding e, const std::vector<hx::CallArg>& args, const hx::CallOptions& options,
                    const hx::CallResult& r) {
    if (r.status != qpr::STATUS_OK || !plainText(args, 0)) return;
    const int64_t length = textLength(args, 0);
    if (isPositionSlot(slot)) {
        if (!(r.number >= 0 && r.number <= static_cast<double>(length) && r.number == std::floor(r.number)))
            fail("a position outside the value", slot, e);
        const bool singleByte = e == hx::Encoding::None || e == hx::Encoding::Latin1 || !options.multiByteFlag;
        if (slot == 4 && singleByte && plainText(args, 1)) {
            const std::string& hay = args[0].bytes;
            const std::string& needle = args[1].bytes;
            const size_t at = needle.empty() ? std::string::npos : hay.find(needle);
            if (r.number != (at == std::string::npos ? 0 : static_cast<double>(at + 1)))
                fail("find_string differs from std::string::find", slot, e);
        }
    }
    const int64_t room = options.maxLength > 0 ? options.maxLength : 0;
    const bool caseSlot = slot == 15 || slot == 27 || slot == 36 || slot == 45;
    if (caseSlot && r.resultLength != std::min(length, room)) fail("a case result of another length", slot, e);
}

// The forms of mb_find_first_not_in answer alike in a UTF-8 session on valid UTF-8 (on broken
// sequences the host's cursors and its string object delimit characters differently).
void checkFirstNotInForms(World& w, const std::vector<hx::CallArg>& args, int slot, hx::Encoding e) {
    if (e != hx::Encoding::Utf8 || !allPlainText(args)) return;
    for (const hx::CallArg& a : args) {
        if (!validUtf8(a.bytes)) return;
    }
    const qpr::SlotFunction forms[] = {qpr::numberSlot<qpr::fn::mb_find_first_not_in>, qpr::numberSlot<qpr::fn::mb_find_first_not_in_2>,
                                       qpr::numberSlot<qpr::fn::mb_find_first_not_in_utf8>, qpr::numberSlot<qpr::fn::mb_find_first_not_in_utf8_2>};
    double first = -1;
    for (qpr::SlotFunction f : forms) {
        const hx::CallResult r = hx::callSlot(w.host, f, qpr::ResultKind::Number, args);
        if (r.status != qpr::STATUS_OK) return;
        if (first < 0) first = r.number;
        if (r.number != first) fail("the forms of mb_find_first_not_in disagree", slot, e);
    }
}

// Exact-size copies of a value, so a kernel that reads past it trips the address sanitizer.
struct Exact {
    explicit Exact(const std::string& s) : bytes(new uint8_t[s.size() + 1]), length(static_cast<int64_t>(s.size())) {
        std::memcpy(bytes.get(), s.data(), s.size());
    }
    std::unique_ptr<uint8_t[]> bytes;
    int64_t length;
    const uint8_t* data() const { return length > 0 ? bytes.get() : nullptr; }
};

// Every processor build of the search and translation kernels gives the same answer on the
// input's texts (the first as the string, the next two as list or pair).
void checkKernelBuilds(const std::vector<hx::CallArg>& args, int64_t maxLength, int slot, hx::Encoding e) {
    if (!plainText(args, 0) || !plainText(args, 1)) return;
    const Exact text(args[0].bytes), list(args[1].bytes);
    const std::string fromText = plainText(args, 2) ? args[2].bytes : std::string();
    const Exact from(fromText);

    int64_t found = -2;
    for (const auto& b : qpr::findBytes.builds) {
        if (!qpr::cpu::supports(b.target)) continue;
        const int64_t at = b.fn(text.data(), text.length, list.data(), list.length);
        if (found != -2 && at != found) fail("findBytes builds disagree", slot, e);
        found = at;
    }
    int64_t stepped = -2, reached = -2;
    for (const auto& b : qpr::mb::utf8StepTo.builds) {
        if (!qpr::cpu::supports(b.target)) continue;
        int64_t place = 0;
        const int64_t steps = b.fn(text.data(), &place, text.length);
        if (stepped != -2 && (steps != stepped || place != reached)) fail("utf8StepTo builds disagree", slot, e);
        stepped = steps;
        reached = place;
    }
    qpr::ByteSet set{};
    for (int64_t i = 0; i < list.length; ++i) set.member[list.bytes[i]] = 1;
    for (bool in : {true, false}) {
        int64_t first = -2;
        for (const auto& b : qpr::firstByteOf.builds) {
            if (!qpr::cpu::supports(b.target)) continue;
            const int64_t at = b.fn(text.data(), text.length, set, in);
            if (first != -2 && at != first) fail("firstByteOf builds disagree", slot, e);
            first = at;
        }
    }
    qpr::ByteMap byteMap;
    byteMap.identity();
    for (int64_t i = 0; i < from.length && i < list.length; ++i) byteMap.to[from.bytes[i]] = list.bytes[i];
    std::vector<uint8_t> expected, out;
    for (const auto& b : qpr::translateBytes.builds) {
        if (!qpr::cpu::supports(b.target)) continue;
        out.assign(static_cast<size_t>(text.length) + 1, 0);
        b.fn(byteMap, text.data(), text.length, out.data());
        if (!expected.empty() && out != expected) fail("translateBytes builds disagree", slot, e);
        expected = out;
    }
    // The UTF-8 map: the i-th character of the third text becomes the i-th of the second.
    qpr::mb::Utf8TranslationMap map;
    map.clear();
    static const uint8_t BLANK[1] = {' '};
    for (int64_t f = 0, t = 0; f < from.length;) {
        const int64_t fl = std::min<int64_t>(qpr::mb::utf8SeqLength(from.bytes[f]), from.length - f);
        const uint8_t* to = BLANK;
        int64_t tl = 1;
        if (t < list.length) {
            to = list.bytes.get() + t;
            tl = std::min<int64_t>(qpr::mb::utf8SeqLength(list.bytes[t]), list.length - t);
            t += tl;
        }
        map.add(from.bytes.get() + f, fl, to, tl);
        f += fl;
    }
    const int64_t room = std::min<int64_t>(maxLength, 4 * text.length);
    expected.clear();
    for (const auto& b : qpr::mb::utf8Translate.builds) {
        if (!qpr::cpu::supports(b.target)) continue;
        std::unique_ptr<uint8_t[]> area(new uint8_t[static_cast<size_t>(room) + 1]);
        const int64_t n = b.fn(map, text.data(), text.length, area.get(), room);
        if (n < 0 || n > room) fail("utf8Translate wrote outside its room", slot, e);
        out.assign(area.get(), area.get() + n);
        if (b.target != qpr::cpu::Target::Baseline && out != expected) fail("utf8Translate builds disagree", slot, e);
        expected = out;
    }
}

// ---- what particular slots promise ------------------------------------------------------------

// A status that marks nothing is a marked argument's status only when there is no argument.
void checkMarkedWhenInvalid(const std::vector<hx::CallArg>& args, const hx::CallResult& r, int slot, hx::Encoding e) {
    if (r.status != qpr::STATUS_INVALID_ARGUMENT || args.empty()) return;
    for (uint8_t st : r.argStatus) {
        if (st & 1) return;
    }
    fail("invalid-argument status without a marked argument", slot, e);
}

// The substrings, concatenations and splices (slots 19, 21-23, 26, 28-30, 41, 42).
void checkSubstringSlots(const std::vector<hx::CallArg>& args, const hx::CallResult& r, int slot, hx::Encoding e) {
    switch (slot) {
        case 19: case 21: case 22: case 23: case 26: case 28: case 29: case 30: case 41: case 42: break;
        default: return;
    }
    checkMarkedWhenInvalid(args, r, slot, e);
    // In a single-byte session a substring is bytes of its source, in order.
    const bool substringSlot = slot == 21 || slot == 22 || slot == 23 || slot == 41 || slot == 42;
    if (substringSlot && singleByteSession(e) && !args.empty() && plainText(args[0]) &&
        args[0].bytes.find(r.bytes) == std::string::npos) {
        fail("substring result that is not part of its source", slot, e);
    }
    // CAT of text is a prefix of the texts run together.
    if (slot == 19 && singleByteSession(e)) {
        std::string all;
        for (const hx::CallArg& a : args) {
            if (a.kind == hx::CallArg::Kind::Null && a.flagsOverride < 0) continue;
            if (!plainText(a)) return;
            all += a.bytes;
        }
        if (all.compare(0, r.bytes.size(), r.bytes) != 0) fail("CAT result that is not a prefix of its pieces", slot, e);
    }
    // KSTRCAT's repaired pieces never end a UTF-8 result inside a character. (On overflow the
    // string object places the last piece by its own stepping, which this check does not know.)
    if (slot == 19 && e == hx::Encoding::Utf8 && r.status == qpr::STATUS_OK) {
        const auto* p = reinterpret_cast<const uint8_t*>(r.bytes.data());
        const int64_t n = static_cast<int64_t>(r.bytes.size());
        if (qpr::mb::utf8WholePrefix(p, n) != n) fail("concatenation ending inside a character", slot, e);
    }
}

// ---- what the word and count slots promise (COUNT 3, mb_scan_word 18, SCAN 39) ------------------

bool hasLetter(const std::string& text, char lower) {
    return text.find(lower) != std::string::npos || text.find(static_cast<char>(lower - 32)) != std::string::npos;
}

void checkWordSlots(const std::vector<hx::CallArg>& args, const hx::CallResult& r, const hx::CallOptions& o,
                    int slot, hx::Encoding e) {
    if (slot != 3 && slot != 18 && slot != 39) return;
    // An invalid-argument status marks an argument, except where there is none to mark (too few
    // arguments), the routine form's outputs are missing (those get message 744/32 instead), or
    // SCAN ran over the Unicode service in a multi-byte session (its entry check marks nothing).
    const bool scanMayUseService = slot == 39 && !singleByteSession(e);
    if (args.size() >= 2 && !(slot == 39 && o.callForm == 2) && !scanMayUseService)
        checkMarkedWhenInvalid(args, r, slot, e);
    if (r.status != qpr::STATUS_OK || args.empty()) return;
    const bool singleByte = singleByteSession(e);
    const std::string source = plainText(args[0]) ? args[0].bytes : std::string();
    if (slot == 3) {
        // A count of occurrences: a whole number no larger than the string's bytes.
        const double most = args[0].kind == hx::CallArg::Kind::Text ? static_cast<double>(args[0].bytes.size()) : 0;
        if (!r.numberWritten || r.number < 0 || std::floor(r.number) != r.number || r.number > most) {
            std::fprintf(stderr, "fuzz_slots: COUNT gave %.17g for %zu bytes (argc %zu)\n", r.number,
                         args[0].bytes.size(), args.size());
            fail("COUNT: not a count of occurrences", slot, e);
        }
        return;
    }
    if (slot == 39 && o.callForm == 2) {
        // Every output argument has its entry in outputs, in argument order; the position and the
        // length are checked when arguments 3 and 4 are plain outputs.
        auto isOutput = [&args](size_t i) {
            return i < args.size() && args[i].kind == hx::CallArg::Kind::Out && args[i].flagsOverride < 0;
        };
        if (!isOutput(2) || !isOutput(3)) return;
        size_t first = 0;  // outputs of the arguments before the third
        for (size_t i = 0; i < 2; ++i) {
            first += args[i].kind == hx::CallArg::Kind::Out || args[i].kind == hx::CallArg::Kind::NullOut;
        }
        const double position = r.outputs[first], length = r.outputs[first + 1];
        if (position < 0 || length < 0 || (position == 0 && length != 0))
            fail("SCAN: routine outputs that name no word", slot, e);
        if (singleByte && plainText(args[0]) && position > 0 && position - 1 + length > static_cast<double>(source.size()))
            fail("SCAN: routine outputs beyond the string", slot, e);
        return;
    }
    // A word is part of its string (or one blank, or nothing); shift-code words get their own
    // shift bytes, and SCAN's R and Q together unquote, so those are left out.
    if (!plainText(args[0]) || e == hx::Encoding::ShiftCode) return;
    if (slot == 39) {
        const size_t modifiersAt = 3;
        if (!singleByte) return;  // the service's 16-bit words are UTF-16
        if (args.size() > modifiersAt && plainText(args[modifiersAt]) && hasLetter(args[modifiersAt].bytes, 'q') &&
            hasLetter(args[modifiersAt].bytes, 'r'))
            return;
    }
    if (r.bytes.empty() || r.bytes == " ") return;
    if (source.find(r.bytes) == std::string::npos) fail("word that is not part of its string", slot, e);
}

// A few inputs that reach each built slot with ordinary arguments in every encoding; written on
// request so the corpus does not have to be kept as files.
void writeSeeds(const char* dir) {
    World& w = world();
    int n = 0;
    for (size_t slotIndex = 0; slotIndex < w.builtSlots.size(); ++slotIndex) {
        for (size_t enc = 0; enc < ENCODING_COUNT; ++enc) {
            for (int argc = 1; argc <= 3; ++argc) {
                // Bytes are read from the front (texts), integers from the back, in reverse order.
                std::string front;
                std::string back;
                auto pushBack = [&back](uint8_t b) { back.insert(back.begin(), static_cast<char>(b)); };
                pushBack(static_cast<uint8_t>(enc));        // encoding
                pushBack(static_cast<uint8_t>(slotIndex));  // slot
                pushBack(0);                                // call form 1
                pushBack(0);                                // site kind 0
                pushBack(0);                                // call once
                pushBack(0);                                // growable result
                pushBack(0);                                // maxLength 200 (two bytes, high first)
                pushBack(200);
                pushBack(0);                                // no failing pool
                pushBack(1);                                // multi-byte flag on
                pushBack(0);                                // 8-bit Unicode strings
                pushBack(static_cast<uint8_t>(argc));
                const char* texts[] = {"  ab c\t de  ", "a ", "i"};
                for (int i = 0; i < argc; ++i) {
                    pushBack(0);  // text
                    front += texts[i];
                    front += "\\";  // ends ConsumeRandomLengthString's value
                    front += "x";
                    pushBack(1);  // no flags override
                    pushBack(1);  // declared length unknown
                }
                const std::string path = std::string(dir) + "/seed-" + std::to_string(n++);
                std::ofstream(path, std::ios::binary) << front << back;
            }
        }
    }
    std::fprintf(stderr, "fuzz_slots: wrote %d seeds into %s\n", n, dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const char* dir = nullptr;
    bool seeds = false;
    for (int i = 1; i < *argc; ++i) {
        const char* a = (*argv)[i];
        if (std::strcmp(a, "-print_seeds=1") == 0) seeds = true;
        else if (a[0] != '-' && dir == nullptr) dir = a;
    }
    if (seeds) {
        writeSeeds(dir ? dir : ".");
        std::exit(0);
    }
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = world();
    FuzzedDataProvider in(data, size);

    const size_t enc = in.ConsumeIntegralInRange<size_t>(0, ENCODING_COUNT - 1);
    const int slot = w.builtSlots[in.ConsumeIntegralInRange<size_t>(0, w.builtSlots.size() - 1)];
    hx::CallOptions options;
    options.callForm = in.ConsumeBool() ? 2 : 1;
    options.siteKind = SITE_KINDS[in.ConsumeIntegralInRange<size_t>(0, sizeof SITE_KINDS - 1)];
    const bool twice = in.ConsumeBool();  // a second call from the same site sees its siteWord
    options.fixed = in.ConsumeBool();
    options.maxLength = in.ConsumeIntegralInRange<int64_t>(0, MAX_RESULT);
    const int failPool = in.ConsumeIntegralInRange<int>(0, 3);  // none, general, session, result
    const uint64_t failAt = in.ConsumeIntegralInRange<uint64_t>(1, 16);
    if (failPool == 3) options.failResultAt = failAt;
    options.multiByteFlag = in.ConsumeBool();
    const int unicodeUnits = in.ConsumeBool() ? 16 : 8;
    const int argc = in.ConsumeIntegralInRange<int>(0, MAX_ARGS);
    std::vector<hx::CallArg> args;
    for (int i = 0; i < argc; ++i) args.push_back(decodeArg(in));

    const hx::Encoding e = ENCODINGS[enc];
    hx::Session* s = w.sessions[enc];
    hx::Host& host = w.host;
    host.makeCurrent(s);
    host.setUnicodeUnits(unicodeUnits);
    host.clearMessages();

    const qpr::SlotEntry& entry = qpr::slotTable()[slot - 1];
    const bool multiByte = s->nls && s->nls->multiByte != 0;
    const qpr::SlotFunction fn = qpr::slotImpl(slot, multiByte, e == hx::Encoding::Utf8).function;
    if (fn == nullptr) fail("built slot without a function", slot, e);

    hx::Pool* failing = failPool == 1 ? &host.generalPool() : failPool == 2 ? s->pool.get() : nullptr;
    const size_t sessionBlocks = s->pool->liveBlocks();
    // The session's library state (item 37) is made by the first call that needs it and kept
    // for the session's life: the one growth of the session pool a call may leave behind.
    const bool hadLibraryState = s->itemTable[qpr::host::HX_ITEM_LIBRARY_STATE] != nullptr;
    hx::CallSite site(host, fn, entry.result);
    for (int call = 0; call < (twice ? 2 : 1); ++call) {
        const Counters before = counters(host, s);
        if (failing) failing->failAt(failAt);
        const hx::CallResult r = site.call(args, options);
        if (failing) failing->failAt(0);
        checkAfterCall(w, s, before, r, entry.result, slot, e);
        checkBlankSlots(slot, e, multiByte, args, options, r);
        checkSlotRules(slot, e, args, options, r);
        if (entry.result == qpr::ResultKind::Character) checkSubstringSlots(args, r, slot, e);
        checkWordSlots(args, r, options, slot, e);
    }
    if (slot == 31 || slot == 32 || slot == 46) checkFirstNotInForms(w, args, slot, e);
    checkKernelBuilds(args, options.maxLength, slot, e);
    // A call site that keeps a table in its persistent word owns that block of the session pool;
    // the host frees it when the site goes away.
    const uint64_t word = site.siteWord();
    if (word != 0 && qpr::siteHasPersistentWord(options.siteKind)) {
        void* block = reinterpret_cast<void*>(static_cast<uintptr_t>(word));
        if (s->pool->owns(block)) s->pool->release(block);
    }
    const bool madeLibraryState = !hadLibraryState && s->itemTable[qpr::host::HX_ITEM_LIBRARY_STATE] != nullptr;
    if (!madeLibraryState && s->pool->liveBlocks() > sessionBlocks) fail("session pool grew across a call", slot, e);
    return 0;
}
