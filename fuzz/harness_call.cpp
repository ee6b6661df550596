// One call through the reference host, with everything the harness checks around it, and the
// text helpers the family checks share.
//
// The block and the result place come from the host's builder (hxhost/arg_block.h); around each
// call the harness keeps what the block held before it (every argument must be as the host gave
// it) and looks into the result's pool (it must hold the result and nothing else).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/harness.h"
#include "hxhost/arg_block.h"
#include "hxhost/chars.h"
#include "module/exports.h"
#include "strfn/calls/fast_paths.h"

namespace fz {

namespace {

// Compares the doubleBits forms rather than using ==, so a NaN can match itself when the two forms
// agree.
bool sameNumber(double a, double b) { return qpr::doubleBits(a) == qpr::doubleBits(b); }

// Order matters: two lists match only when they have the same length and each pair agrees on kind,
// set, number and text.
bool sameMessages(const std::vector<hx::Message>& a, const std::vector<hx::Message>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].set != b[i].set || a[i].number != b[i].number || a[i].text != b[i].text)
            return false;
    }
    return true;
}

// What the block held before the call: each entry's flags and value pointer, each character
// value's record, and the bytes and numbers the host gave. After the call every input argument
// must be as it was; the outputs may change, and so may arguments 3 and 4 of the routine form
// when their flags say numeric (it returns its answers there, whatever the value holds).
class Snapshot {
public:
    // Takes the copies after the builder has filled the block and before the call. args must have
    // at least argc entries, and each Text entry's value must point at a CharValue. Other kinds
    // keep a default CharValue that is never read.
    Snapshot(qpr::ArgBlock* b, const std::vector<hx::CallArg>& args) : block_(b), args_(args) {
        for (int i = 0; i < b->argc; ++i) {
            const qpr::ArgEntry& e = b->arg(i);
            entries_.push_back(e);
            values_.push_back(args[static_cast<size_t>(i)].kind == hx::CallArg::Kind::Text
                                  ? *static_cast<const qpr::CharValue*>(e.value)
                                  : qpr::CharValue{});
        }
    }

    // The argument count must still equal the host's list. The report names the first changed
    // argument counted from 1, so index 2 is printed as "argument 3".
    bool unchanged() const {
        if (block_->argc != static_cast<int>(args_.size())) return false;
        for (size_t i = 0; i < args_.size(); ++i) {
            if (!unchangedAt(i)) {
                std::fprintf(stderr, "fuzz_slots: argument %zu changed\n", i + 1);
                return false;
            }
        }
        return true;
    }

private:
    // An entry's flags and value pointer must be unchanged for every argument, outputs included.
    // Only what the pointer leads to may differ for outputs.
    bool unchangedAt(size_t i) const {
        const hx::CallArg& a = args_[i];
        const qpr::ArgEntry& e = block_->arg(static_cast<int>(i));
        const qpr::ArgEntry& was = entries_[i];
        if (e.flags != was.flags || e.value != was.value) return false;
        // Arguments 3 and 4 (indexes 2 and 3) of call form 2 are exempt when their flags lack
        // ARG_ANY_CHARACTER. A character-flagged entry at those places is still checked as an
        // input.
        const bool output = block_->callForm == 2 && (i == 2 || i == 3) && (e.flags & qpr::ARG_ANY_CHARACTER) == 0;
        if (output) return true;
        switch (a.kind) {
            case hx::CallArg::Kind::Text: {
                const auto* v = static_cast<const qpr::CharValue*>(e.value);
                const qpr::CharValue& before = values_[i];
                if (v->length != before.length || v->declaredLength != before.declaredLength || v->data != before.data)
                    return false;
                // The record must keep its length, declared length and data pointer. The bytes
                // checked are the host's own bytes (a.bytes.size() of them), not v->length. Empty
                // host bytes skip the memcmp.
                return a.bytes.empty() || std::memcmp(v->data, a.bytes.data(), a.bytes.size()) == 0;
            }
            case hx::CallArg::Kind::Number:
                return sameNumber(*static_cast<const double*>(e.value), a.number);
            case hx::CallArg::Kind::Null:
            case hx::CallArg::Kind::NullOut:
                // A null argument must still have no value pointer after the call.
                return e.value == nullptr;
            case hx::CallArg::Kind::Out:
                return true;
        }
        return true;
    }

    qpr::ArgBlock* block_;
    // Held by reference, so a Snapshot must not outlive the vector given to it. In callOnce that
    // vector is the caller's args.
    const std::vector<hx::CallArg>& args_;
    std::vector<qpr::ArgEntry> entries_;
    std::vector<qpr::CharValue> values_;
};

// Taken just before a call. checkPools requires each counter to be the same afterwards.
struct Counters {
    uint64_t badFrees, sessionBadFrees, usedViolations;
    int64_t unicodeStrings;
};

// s must not be null, because its pool is read.
Counters counters(hx::Host& host, hx::Session* s) {
    return {host.generalPool().badFrees(), s->pool->badFrees(), host.usedViolations(), hx::liveUnicodeStrings(host)};
}

// The general pool must end with zero live blocks outright, not merely as many as before. The
// other counters only need to match the values taken before. fail aborts, so no later line runs
// after a failed check.
void checkPools(const Ctx& c, const Counters& before, const qpr::ResultBuffer& buffer, bool growable) {
    hx::Host& host = c.w.host;
    if (host.generalPool().liveBlocks() != 0) fail(c, "work area left in the general pool");
    if (host.generalPool().badFrees() != before.badFrees) fail(c, "bad free in the general pool");
    if (c.s->pool->badFrees() != before.sessionBadFrees) fail(c, "bad free in the session pool");
    if (host.usedViolations() != before.usedViolations) fail(c, "service called without its used byte");
    if (hx::liveUnicodeStrings(host) != before.unicodeStrings) fail(c, "Unicode service string left alive");
    // Only a growable character result has a pool of its own to inspect.
    if (!growable) return;
    const hx::Pool* pool = hx::Pool::fromHost(static_cast<qpr::host::MemoryPool*>(buffer.pool));
    if (pool == nullptr) fail(c, "the result's pool taken away");
    const hx::Pool& resultPool = *pool;
    if (resultPool.badFrees() != 0) fail(c, "bad free in the result's pool");
    // The result pool may hold one block, and only when it is the result's data. For example, data
    // owned by the pool plus a leftover work block gives 2 live blocks against 1 held, which
    // fails.
    const size_t held = buffer.data != nullptr && resultPool.owns(buffer.data) ? 1 : 0;
    if (resultPool.liveBlocks() != held) fail(c, "the result's pool holds more than the result");
}

}  // namespace

World::World() {
    // A fatal error becomes an exception that callOnce catches, so the call unwinds instead of
    // ending the process.
    host.setFatalHandler([](uint32_t code) { throw FatalRaised{code}; });
    module.useLinked(mcn_main, hxvercn1);
    module.start(host);
    const qpr::SlotEntry* table = qpr::slotTable();
    // Records, in table order, the slot of each entry slotIsBuilt accepts. An empty list aborts
    // reporting slot 0, since there is nothing to fuzz.
    for (int i = 0; i < qpr::VECTOR_SLOTS; ++i)
        if (qpr::slotIsBuilt(table[i])) builtSlots.push_back(table[i].slot);
    if (builtSlots.empty()) failAt(0, hx::Encoding::None, "no slot is built");
}

World& world() {
    // Built once, on first use, and shared by every input that follows.
    static World w;
    return w;
}

void failAt(int slot, hx::Encoding e, const char* what) {
    std::fprintf(stderr, "fuzz_slots: %s (slot %d, %s session)\n", what, slot, hx::encodingName(e));
    // Never returns, so each check that fails ends the run here.
    std::abort();
}

namespace {

// Text is shown as hex of at most its first 48 bytes, with the total count added when longer; for
// example, bytes "AB" give "x:4142". %.17g prints enough digits to tell any two doubles apart.
// Overrides are added only when non-negative.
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

// Writes the input's encoding, options, injected failure counts, slot and every argument on one
// line. failAt then adds the reason and aborts.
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
    hx::Host& host = c.w.host;
    // Clearing the messages here means out.messages holds only what this call produced.
    host.makeCurrent(c.s);
    host.setUnicodeUnits(plan.unicodeUnits);
    host.clearMessages();

    hx::ArgBlockBuilder builder(host);
    if (plan.nullSession) builder.setSession(nullptr);
    // Multi-byte mode is on only when the session is multi-byte and the options ask for it;
    // byteWise tests the same pair.
    builder.setMultiByteFlag(c.multiByte && o.multiByteFlag);
    builder.setCallForm(o.callForm);
    builder.setSiteKind(o.siteKind);
    builder.setSiteWord(*siteWord);
    for (const hx::CallArg& a : args) builder.add(a);
    const bool character = c.entry.result == qpr::ResultKind::Character;
    // A number slot gets a number result. A character slot gets a fixed result, or a growable one
    // whose pool can be set to fail.
    if (!character) builder.numberResult();
    else if (o.fixed) builder.fixedResult(o.maxLength);
    else builder.growableResult(o.maxLength, plan.failures.result);
    // The snapshot and counters come after building, so the builder's own allocations are part of
    // the baseline.
    const Snapshot before(builder.block(), args);
    const Counters counted = counters(host, c.s);

    Outcome out;
    out.r.kind = c.entry.result;
    // Fast paths and failure injection apply only around the call. The resets below run even after
    // a fatal error, so the next call starts clean.
    qpr::setFastPathsEnabled(plan.fastPaths);
    host.generalPool().failAt(plan.failures.general);
    c.s->pool->failAt(plan.failures.session);
    try {
        out.r.status = builder.call(fn);
    } catch (const FatalRaised& f) {
        out.fatal = true;
        out.fatalCode = f.code;
    }
    host.generalPool().failAt(0);
    c.s->pool->failAt(0);
    qpr::setFastPathsEnabled(true);
    out.messages = host.messages();
    // After a fatal error the pool and argument checks are skipped, because the call left its work
    // unfinished.
    if (out.fatal) {
        // The call never came back: what it held is the session's end to free.
        host.generalPool().freeAll();
        return out;
    }

    const qpr::ResultBuffer& buffer = builder.result();
    // Pools are checked before the result is read, so a leak is reported even if the result itself
    // looks right.
    checkPools(c, counted, buffer, character && !o.fixed);
    if (character) {
        out.r.bytes = builder.resultBytes();
        out.r.resultLength = buffer.length;
        out.r.capacity = buffer.capacity;
        out.r.wroteOutsideResult = builder.wroteOutsideResult();
    } else {
        out.r.number = builder.number();
        out.r.numberWritten = builder.numberWritten();
    }
    if (out.r.wroteOutsideResult) fail(c, "wrote outside the result");
    if (character && (out.r.resultLength < 0 || out.r.resultLength > out.r.capacity))
        fail(c, "result length outside 0..capacity");
    if (!before.unchanged()) fail(c, "an argument changed by the call");
    // Outputs are collected in argument order, only for Out and NullOut. A NullOut records
    // missingValue and is flagged null.
    for (int i = 0; i < builder.argc(); ++i) {
        out.r.argStatus.push_back(builder.status(i));
        if (builder.kind(i) == hx::CallArg::Kind::Out) {
            out.r.outputs.push_back(builder.output(i));
            out.r.outputIsNull.push_back(false);
        } else if (builder.kind(i) == hx::CallArg::Kind::NullOut) {
            out.r.outputs.push_back(qpr::missingValue());
            out.r.outputIsNull.push_back(true);
        }
    }
    *siteWord = builder.siteWord();
    return out;
}

// Fills in only the unicode units and null session of the plan. Any fatal error therefore counts
// as a failure, and the site word, starting at 0, is released afterwards.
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
    // The word is treated as a block address and freed only when the session pool owns it, so
    // other values are left alone.
    if (word == 0 || !qpr::siteHasPersistentWord(siteKind)) return;
    void* block = reinterpret_cast<void*>(static_cast<uintptr_t>(word));
    if (c.s->pool->owns(block)) c.s->pool->release(block);
}

// Gives the status, then the number or up to 64 result bytes in hex (plus the total when longer),
// then the message count and texts.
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
    // Capacity and outputIsNull are not compared. Numbers and outputs are compared by bits, and a
    // Number result's value only when it is a number result.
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
// An index past the end counts as not plain.
bool plainText(const std::vector<hx::CallArg>& args, size_t i) { return i < args.size() && plainText(args[i]); }
// An empty list is not plain text.
bool allPlainText(const std::vector<hx::CallArg>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (!plainText(args, i)) return false;
    }
    return !args.empty();
}

// In these encodings every byte is one character, so any byte string is valid text.
bool singleByteSession(hx::Encoding e) { return e == hx::Encoding::None || e == hx::Encoding::Latin1; }

namespace {

// Walks valid text; false at the first broken, cut or undecodable character, a stray shift byte
// or an open run.
bool walkText(hx::Encoding e, const std::string& s, int64_t* characters) {
    // The decoder keeps shift state between steps, so the bytes must be fed in order from the
    // start.
    hx::CharDecoder decoder(e);
    const auto* d = reinterpret_cast<const uint8_t*>(s.data());
    int64_t n = 0;
    for (size_t i = 0; i < s.size();) {
        const bool wasShifted = decoder.shifted();
        const hx::CharStep step = decoder.next(d, s.size(), i);
        // A zero-length step, or one that runs past the end, means a cut or broken character.
        if (step.length == 0 || step.length > s.size() - i) return false;
        // A run opens outside a run and closes inside one: a stray shift byte is no valid text.
        if (step.shift && (d[i] == hx::SHIFT_OUT) == wasShifted) return false;
        // Shift bytes are stepped over but not counted as characters.
        if (!step.shift) {
            if (step.code >= hx::UNDECODABLE_BASE) return false;
            ++n;
        }
        i += step.length;
    }
    *characters = n;
    // *characters is set even when the text ends inside an open run, but the result is then false.
    return !decoder.shifted();
}

}  // namespace

// Single-byte sessions accept any bytes. Other sessions need walkText to pass.
bool validText(hx::Encoding e, const std::string& s) {
    if (singleByteSession(e)) return true;
    int64_t n = 0;
    return walkText(e, s, &n);
}

// Any flag override makes the whole set invalid. Non-text arguments are skipped, and at least one
// valid text argument is needed.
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
    // Byte count here; for example, "é" in a Latin1 session gives 1. Multi-byte encodings give -1
    // for invalid text.
    if (singleByteSession(e)) return static_cast<int64_t>(s.size());
    int64_t n = -1;
    return walkText(e, s, &n) ? n : -1;
}

bool byteWise(const Ctx& c) { return !c.multiByte || !c.options().multiByteFlag; }

// Under an invalid-argument status, at least one argument status must have bit 0 set. For example,
// {0, 2} fails and {0, 3} passes. A call with no arguments is not checked.
void checkMarkedWhenInvalid(const Ctx& c, const hx::CallResult& r) {
    if (r.status != qpr::STATUS_INVALID_ARGUMENT || c.args().empty()) return;
    for (uint8_t st : r.argStatus) {
        if (st & 1) return;
    }
    fail(c, "invalid-argument status without a marked argument");
}

}  // namespace fz
