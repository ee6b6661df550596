// One call through the reference host, with everything the harness checks around it, and the
// text helpers the family checks share.
//
// The argument block is built here rather than by hx::CallSite because the harness needs what
// the site hides: a null session pointer, the argument areas after the call (they must be as the
// host gave them) and the result's pool (it must hold the result and nothing else).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/harness.h"
#include "hxhost/chars.h"
#include "module/exports.h"
#include "strfn/calls/fast_paths.h"

namespace fz {

namespace {

constexpr size_t GUARD_BYTES = 16;
constexpr uint8_t GUARD_BYTE = 0xFD;

const Ctx* gCurrent = nullptr;  // for fail() from the fatal handler's context

bool sameNumber(double a, double b) { return qpr::doubleBits(a) == qpr::doubleBits(b); }

bool sameMessages(const std::vector<hx::Message>& a, const std::vector<hx::Message>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].set != b[i].set || a[i].number != b[i].number || a[i].text != b[i].text)
            return false;
    }
    return true;
}

// The argument areas of one call: exact-size copies of each text, so a read past a value trips
// the address sanitizer, and the records the module is given.
struct Block {
    std::vector<uint64_t> words;
    std::vector<qpr::CharValue> values;
    std::vector<std::unique_ptr<uint8_t[]>> texts;
    std::vector<double> numbers;
    std::vector<uint8_t> flags;

    qpr::ArgBlock* block() { return reinterpret_cast<qpr::ArgBlock*>(words.data()); }

    Block(hx::Session* s, bool multiByte, const std::vector<hx::CallArg>& args, const hx::CallOptions& o,
          bool nullSession, uint64_t siteWord) {
        const int argc = static_cast<int>(args.size());
        words.assign((qpr::argBlockBytes(argc) + 7) / 8, 0);
        values.resize(args.size());
        texts.resize(args.size());
        numbers.assign(args.size(), qpr::missingValue());
        qpr::ArgBlock* b = block();
        b->session = nullSession ? nullptr : s->handle();
        b->callForm = o.callForm;
        b->siteWord = siteWord;
        b->siteKind = o.siteKind;
        b->argc = argc;
        const uint8_t textFlags =
            static_cast<uint8_t>(qpr::ARG_CHARACTER | (multiByte && o.multiByteFlag ? qpr::ARG_MULTIBYTE : 0));
        for (int i = 0; i < argc; ++i) fill(args[static_cast<size_t>(i)], i, textFlags);
        for (int i = 0; i < argc; ++i) flags.push_back(b->arg(i).flags);
    }

    void fill(const hx::CallArg& a, int i, uint8_t textFlags) {
        qpr::ArgEntry& e = block()->arg(i);
        switch (a.kind) {
            case hx::CallArg::Kind::Text:
                texts[i].reset(new uint8_t[a.bytes.size()]);
                if (!a.bytes.empty()) std::memcpy(texts[i].get(), a.bytes.data(), a.bytes.size());
                values[i] = {a.declaredLength, static_cast<int64_t>(a.bytes.size()), texts[i].get()};
                e.flags = textFlags;
                e.value = &values[i];
                break;
            case hx::CallArg::Kind::Number:
                numbers[i] = a.number;
                e.flags = qpr::ARG_NUMERIC;
                e.value = &numbers[i];
                break;
            case hx::CallArg::Kind::Null:
                e.flags = textFlags;
                e.value = nullptr;
                break;
            case hx::CallArg::Kind::Out:
                e.flags = qpr::ARG_NUMERIC;
                e.value = &numbers[i];
                break;
            case hx::CallArg::Kind::NullOut:
                e.flags = qpr::ARG_NUMERIC;
                e.value = nullptr;
                break;
        }
        if (a.flagsOverride >= 0) e.flags = static_cast<uint8_t>(a.flagsOverride);
    }

    // Whether the module left every input argument as the host gave it (outputs may change).
    bool unchanged(const std::vector<hx::CallArg>& args) {
        qpr::ArgBlock* b = block();
        if (b->argc != static_cast<int>(args.size())) return false;
        for (size_t i = 0; i < args.size(); ++i) {
            if (!unchangedAt(args, i)) {
                std::fprintf(stderr, "fuzz_slots: argument %zu changed\n", i + 1);
                return false;
            }
        }
        return true;
    }

    bool unchangedAt(const std::vector<hx::CallArg>& args, size_t i) {
        const hx::CallArg& a = args[i];
        const qpr::ArgEntry& e = block()->arg(static_cast<int>(i));
        if (e.flags != flags[i]) return false;
        // The routine form returns its answers in arguments 3 and 4 when their flags say numeric,
        // whatever the value holds.
        const bool output = block()->callForm == 2 && (i == 2 || i == 3) && (e.flags & qpr::ARG_ANY_CHARACTER) == 0;
        if (output) return e.value == (a.kind == hx::CallArg::Kind::Text ? static_cast<void*>(&values[i])
                                       : a.kind == hx::CallArg::Kind::Number || a.kind == hx::CallArg::Kind::Out
                                           ? static_cast<void*>(&numbers[i])
                                           : nullptr);
        switch (a.kind) {
            case hx::CallArg::Kind::Text: {
                const qpr::CharValue& v = values[i];
                if (e.value != &values[i] || v.length != static_cast<int64_t>(a.bytes.size()) ||
                    v.declaredLength != a.declaredLength || v.data != texts[i].get())
                    return false;
                return a.bytes.empty() || std::memcmp(texts[i].get(), a.bytes.data(), a.bytes.size()) == 0;
            }
            case hx::CallArg::Kind::Number:
                return e.value == &numbers[i] && sameNumber(numbers[i], a.number);
            case hx::CallArg::Kind::Null:
            case hx::CallArg::Kind::NullOut:
                return e.value == nullptr;
            case hx::CallArg::Kind::Out:
                return true;
        }
        return true;
    }
};

struct Counters {
    uint64_t badFrees, sessionBadFrees, usedViolations;
    int64_t unicodeStrings;
};

Counters counters(hx::Host& host, hx::Session* s) {
    return {host.generalPool().badFrees(), s->pool->badFrees(), host.usedViolations(), hx::liveUnicodeStrings(host)};
}

// Reads the result back as hx::CallSite does; false when the function wrote outside it.
void readResult(const qpr::ResultBuffer& buffer, const hx::CallOptions& o, const std::vector<uint8_t>& area,
                hx::Pool& pool, hx::CallResult* r) {
    int64_t room = 0;
    if (o.fixed) {
        room = buffer.capacity > 0 ? std::min<int64_t>(buffer.capacity, o.maxLength > 0 ? o.maxLength : 0) : 0;
        const size_t inner = area.size() - 2 * GUARD_BYTES;
        for (size_t k = 0; k < GUARD_BYTES; ++k) {
            if (area[k] != GUARD_BYTE || area[GUARD_BYTES + inner + k] != GUARD_BYTE) r->wroteOutsideResult = true;
        }
        if (buffer.data != area.data() + GUARD_BYTES) r->wroteOutsideResult = true;
    } else if (buffer.data) {
        room = static_cast<int64_t>(pool.blockSize(buffer.data));
        if (buffer.capacity < room) room = buffer.capacity > 0 ? buffer.capacity : 0;
        if (!pool.owns(buffer.data)) r->wroteOutsideResult = true, room = 0;
    }
    r->resultLength = buffer.length;
    r->capacity = buffer.capacity;
    if (buffer.length < 0 || buffer.length > room) r->wroteOutsideResult = true;
    const int64_t n = buffer.length < 0 ? 0 : std::min(buffer.length, room);
    if (n > 0 && buffer.data) r->bytes.assign(reinterpret_cast<const char*>(buffer.data), static_cast<size_t>(n));
}

void checkPools(const Ctx& c, const Counters& before, hx::Pool& resultPool, const qpr::ResultBuffer& buffer,
                bool growable) {
    hx::Host& host = c.w.host;
    if (host.generalPool().liveBlocks() != 0) fail(c, "work area left in the general pool");
    if (host.generalPool().badFrees() != before.badFrees) fail(c, "bad free in the general pool");
    if (c.s->pool->badFrees() != before.sessionBadFrees) fail(c, "bad free in the session pool");
    if (host.usedViolations() != before.usedViolations) fail(c, "service called without its used byte");
    if (hx::liveUnicodeStrings(host) != before.unicodeStrings) fail(c, "Unicode service string left alive");
    if (!growable) return;
    if (resultPool.badFrees() != 0) fail(c, "bad free in the result's pool");
    const size_t held = buffer.data != nullptr && resultPool.owns(buffer.data) ? 1 : 0;
    if (resultPool.liveBlocks() != held) fail(c, "the result's pool holds more than the result");
}

}  // namespace

World::World() {
    host.setFatalHandler([](uint32_t code) { throw FatalRaised{code}; });
    module.useLinked(mcn_main, hxvercn1);
    module.start(host);
    const qpr::SlotEntry* table = qpr::slotTable();
    for (int i = 0; i < qpr::VECTOR_SLOTS; ++i)
        if (qpr::slotIsBuilt(table[i])) builtSlots.push_back(table[i].slot);
    if (builtSlots.empty()) failAt(0, hx::Encoding::None, "no slot is built");
}

World& world() {
    static World w;
    return w;
}

void failAt(int slot, hx::Encoding e, const char* what) {
    std::fprintf(stderr, "fuzz_slots: %s (slot %d, %s session)\n", what, slot, hx::encodingName(e));
    std::abort();
}

namespace {

std::string describeArg(const hx::CallArg& a) {
    std::string s;
    char buffer[48];
    switch (a.kind) {
        case hx::CallArg::Kind::Text:
            s = "x:";
            for (size_t i = 0; i < a.bytes.size() && i < 48; ++i) {
                std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(a.bytes[i]));
                s += buffer;
            }
            if (a.bytes.size() > 48) s += "...(" + std::to_string(a.bytes.size()) + " bytes)";
            break;
        case hx::CallArg::Kind::Number:
            std::snprintf(buffer, sizeof buffer, "n:%.17g", a.number);
            s = buffer;
            break;
        case hx::CallArg::Kind::Null: s = "null"; break;
        case hx::CallArg::Kind::Out: s = "out"; break;
        case hx::CallArg::Kind::NullOut: s = "nullout"; break;
    }
    if (a.flagsOverride >= 0) s += "[flags " + std::to_string(a.flagsOverride) + "]";
    if (a.declaredLength >= 0) s += "[declared " + std::to_string(a.declaredLength) + "]";
    return s;
}

}  // namespace

void fail(const Ctx& c, const char* what) {
    const Input& in = c.in;
    std::fprintf(stderr,
                 "fuzz_slots: input: --encoding %s call%s --site-kind %d%s --max-length %lld%s units %d repeats %d"
                 " failures %llu/%llu/%llu/%llu slot %d",
                 hx::encodingName(in.encoding), in.options.callForm == 2 ? " --routine" : "", in.options.siteKind,
                 in.options.fixed ? " --fixed" : "", static_cast<long long>(in.options.maxLength),
                 in.options.multiByteFlag ? "" : " (no multi-byte flag)", in.unicodeUnits, in.repeats,
                 static_cast<unsigned long long>(in.failures.general), static_cast<unsigned long long>(in.failures.session),
                 static_cast<unsigned long long>(in.failures.result), static_cast<unsigned long long>(in.failures.vector),
                 in.slot);
    for (const hx::CallArg& a : in.args) std::fprintf(stderr, " %s", describeArg(a).c_str());
    std::fprintf(stderr, "%s\n", in.nullSession ? " (null session)" : "");
    failAt(c.slot(), c.e(), what);
}

Outcome callOnce(const Ctx& c, qpr::SlotFunction fn, const std::vector<hx::CallArg>& args,
                 const hx::CallOptions& o, const CallPlan& plan, uint64_t* siteWord) {
    gCurrent = &c;
    hx::Host& host = c.w.host;
    host.makeCurrent(c.s);
    host.setUnicodeUnits(plan.unicodeUnits);
    host.clearMessages();
    qpr::setFastPathsEnabled(plan.fastPaths);

    Block block(c.s, c.multiByte, args, o, plan.nullSession, *siteWord);
    const Counters before = counters(host, c.s);
    hx::Pool resultPool("result");
    std::vector<uint8_t> area;
    qpr::ResultBuffer buffer{};
    double number = qpr::missingValue();
    const bool character = c.entry.result == qpr::ResultKind::Character;
    buffer.maxLength = o.maxLength;
    if (o.fixed) {
        const size_t room = o.maxLength > 0 ? static_cast<size_t>(o.maxLength) : 0;
        area.assign(room + 2 * GUARD_BYTES, GUARD_BYTE);
        buffer.data = area.data() + GUARD_BYTES;
        buffer.capacity = o.maxLength > 0 ? o.maxLength : 0;
    } else {
        buffer.pool = resultPool.asHost();
    }

    Outcome out;
    out.r.kind = c.entry.result;
    host.generalPool().failAt(plan.failures.general);
    c.s->pool->failAt(plan.failures.session);
    resultPool.failAt(plan.failures.result);
    try {
        out.r.status = fn(block.block(), character ? static_cast<void*>(&buffer) : static_cast<void*>(&number));
    } catch (const FatalRaised& f) {
        out.fatal = true;
        out.fatalCode = f.code;
    }
    host.generalPool().failAt(0);
    c.s->pool->failAt(0);
    resultPool.failAt(0);
    qpr::setFastPathsEnabled(true);
    out.messages = host.messages();
    if (out.fatal) {
        // The call never came back: what it held is the session's end to free.
        host.generalPool().freeAll();
        return out;
    }

    if (character) {
        readResult(buffer, o, area, resultPool, &out.r);
        checkPools(c, before, resultPool, buffer, !o.fixed);
        if (!o.fixed && buffer.data && resultPool.owns(buffer.data)) resultPool.release(buffer.data);
    } else {
        out.r.number = number;
        out.r.numberWritten = qpr::doubleBits(number) != qpr::MISSING_VALUE_BITS;
        checkPools(c, before, resultPool, buffer, false);
    }
    if (out.r.wroteOutsideResult) fail(c, "wrote outside the result");
    if (character && (out.r.resultLength < 0 || out.r.resultLength > out.r.capacity))
        fail(c, "result length outside 0..capacity");
    if (!block.unchanged(args)) fail(c, "an argument changed by the call");
    qpr::ArgBlock* b = block.block();
    for (int i = 0; i < b->argc; ++i) {
        out.r.argStatus.push_back(b->arg(i).status);
        const hx::CallArg::Kind k = args[static_cast<size_t>(i)].kind;
        if (k == hx::CallArg::Kind::Out) {
            out.r.outputs.push_back(block.numbers[static_cast<size_t>(i)]);
            out.r.outputIsNull.push_back(false);
        } else if (k == hx::CallArg::Kind::NullOut) {
            out.r.outputs.push_back(qpr::missingValue());
            out.r.outputIsNull.push_back(true);
        }
    }
    *siteWord = b->siteWord;
    return out;
}

Outcome callPlain(const Ctx& c, const std::vector<hx::CallArg>& args, const hx::CallOptions& options) {
    CallPlan plan;
    plan.unicodeUnits = c.in.unicodeUnits;
    plan.nullSession = c.in.nullSession;
    uint64_t word = 0;
    Outcome o = callOnce(c, c.fn, args, options, plan, &word);
    if (o.fatal) fail(c, "fatal error in a call without failing allocations");
    releaseSiteWord(c, options.siteKind, word);
    return o;
}

void releaseSiteWord(const Ctx& c, uint8_t siteKind, uint64_t word) {
    if (word == 0 || !qpr::siteHasPersistentWord(siteKind)) return;
    void* block = reinterpret_cast<void*>(static_cast<uintptr_t>(word));
    if (c.s->pool->owns(block)) c.s->pool->release(block);
}

std::string describe(const Outcome& o) {
    std::string s = "status " + std::to_string(o.r.status);
    if (o.r.kind == qpr::ResultKind::Number) {
        char n[40];
        std::snprintf(n, sizeof n, " number %.17g", o.r.number);
        s += n;
    } else {
        s += " bytes";
        char h[4];
        for (unsigned char ch : o.r.bytes.substr(0, 64)) {
            std::snprintf(h, sizeof h, " %02x", ch);
            s += h;
        }
        if (o.r.bytes.size() > 64) s += " ... (" + std::to_string(o.r.bytes.size()) + ")";
    }
    s += " messages " + std::to_string(o.messages.size());
    for (const hx::Message& m : o.messages) s += " [" + m.text + "]";
    return s;
}

void requireSame(const Ctx& c, const Outcome& a, const Outcome& b, const char* what) {
    bool same = a.fatal == b.fatal && a.r.status == b.r.status && a.r.bytes == b.r.bytes &&
                a.r.resultLength == b.r.resultLength && a.r.argStatus == b.r.argStatus &&
                a.r.outputs.size() == b.r.outputs.size() && sameMessages(a.messages, b.messages);
    if (a.r.kind == qpr::ResultKind::Number) same = same && sameNumber(a.r.number, b.r.number);
    for (size_t i = 0; same && i < a.r.outputs.size(); ++i) same = sameNumber(a.r.outputs[i], b.r.outputs[i]);
    if (same) return;
    std::fprintf(stderr, "fuzz_slots: first:  %s\nfuzz_slots: second: %s\n", describe(a).c_str(), describe(b).c_str());
    fail(c, what);
}

// ---- text helpers -----------------------------------------------------------------------------

bool plainText(const hx::CallArg& a) { return a.kind == hx::CallArg::Kind::Text && a.flagsOverride < 0; }
bool plainText(const std::vector<hx::CallArg>& args, size_t i) { return i < args.size() && plainText(args[i]); }
bool singleByteSession(hx::Encoding e) { return e == hx::Encoding::None || e == hx::Encoding::Latin1; }

namespace {

// Walks valid text; false at the first broken, cut or undecodable character, a stray shift byte
// or an open run.
bool walkText(hx::Encoding e, const std::string& s, int64_t* characters) {
    hx::CharDecoder decoder(e);
    const auto* d = reinterpret_cast<const uint8_t*>(s.data());
    int64_t n = 0;
    for (size_t i = 0; i < s.size();) {
        const bool wasShifted = decoder.shifted();
        const hx::CharStep step = decoder.next(d, s.size(), i);
        if (step.length == 0 || step.length > s.size() - i) return false;
        // A run opens outside a run and closes inside one: a stray shift byte is no valid text.
        if (step.shift && (d[i] == hx::SHIFT_OUT) == wasShifted) return false;
        if (!step.shift) {
            if (step.code >= hx::UNDECODABLE_BASE) return false;
            ++n;
        }
        i += step.length;
    }
    *characters = n;
    return !decoder.shifted();
}

}  // namespace

bool validText(hx::Encoding e, const std::string& s) {
    if (singleByteSession(e)) return true;
    int64_t n = 0;
    return walkText(e, s, &n);
}

bool textArgumentsValid(const Ctx& c) {
    bool any = false;
    for (const hx::CallArg& a : c.args()) {
        if (a.flagsOverride >= 0) return false;
        if (a.kind != hx::CallArg::Kind::Text) continue;
        if (!validText(c.e(), a.bytes)) return false;
        any = true;
    }
    return any;
}

int64_t characterCount(hx::Encoding e, const std::string& s) {
    if (singleByteSession(e)) return static_cast<int64_t>(s.size());
    int64_t n = -1;
    return walkText(e, s, &n) ? n : -1;
}

bool byteWise(const Ctx& c) { return !c.multiByte || !c.options().multiByteFlag; }

void checkMarkedWhenInvalid(const Ctx& c, const hx::CallResult& r) {
    if (r.status != qpr::STATUS_INVALID_ARGUMENT || c.args().empty()) return;
    for (uint8_t st : r.argStatus) {
        if (st & 1) return;
    }
    fail(c, "invalid-argument status without a marked argument");
}

}  // namespace fz
