// The `rng` verb: works on the session's RNG object the way the host does. The object is made by
// the first call that needs the session's library state and found through session item 37; the
// verb writes the fields the host may change, runs set-up again and draws through the method
// record's slots.
//
// Set-up is not one of the module's two exports, so the verb runs the module linked into the
// driver (the same code as the library, started with the same host handle through mcn_main):
// that copy's set-up works on the object its own library state made.
#include "tools/qpr/rng_verb.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "module/exports.h"
#include "module/library_state.h"
#include "rng/object.h"

namespace qpr::driver {

namespace {

using rng::RngMethod;
using rng::RngObject;

struct RngSettings {
    std::string method;
    std::string seed, seedNumber, key, keyNumber, stream;
    std::string op = "generator";
    uint64_t count = 10;
    std::string format;
    int64_t dump32 = -1, dump64 = -1;
    std::string load;
    int64_t loadOptions = 0;
    bool show = false;
    // Which options were given (set-up runs again only then).
    bool methodGiven = false, seedGiven = false, seedNumberGiven = false, keyGiven = false,
         keyNumberGiven = false, streamGiven = false, loadGiven = false;
};

// What one draw returns.
enum class DrawKind { U32, U64, Double };

struct SlotName {
    const char* name;
    int slot;
    DrawKind kind;
};

// The slots a draw may call. Slot 0 (stateSize) is allowed too: it answers a number.
const SlotName SLOT_NAMES[] = {
    {"stateSize", rng::SLOT_STATE_SIZE, DrawKind::U64},
    {"next32", rng::SLOT_NEXT32, DrawKind::U32},
    {"next64", rng::SLOT_NEXT64, DrawKind::U64},
    {"uniform", rng::SLOT_UNIFORM, DrawKind::Double},
    {"uniformNative", rng::SLOT_UNIFORM_NATIVE, DrawKind::Double},
    {"uniformFast", rng::SLOT_UNIFORM_FAST, DrawKind::Double},
    {"uniform32Open", rng::SLOT_UNIFORM32_OPEN, DrawKind::Double},
    {"uniform32OpenMid", rng::SLOT_UNIFORM32_OPEN_MID, DrawKind::Double},
    {"uniform32OpenClosed", rng::SLOT_UNIFORM32_OPEN_CLOSED, DrawKind::Double},
    {"uniform32ClosedOpen", rng::SLOT_UNIFORM32_CLOSED_OPEN, DrawKind::Double},
    {"uniform32Closed", rng::SLOT_UNIFORM32_CLOSED, DrawKind::Double},
    {"uniform53Open", rng::SLOT_UNIFORM53_OPEN, DrawKind::Double},
    {"uniform53OpenOdd", rng::SLOT_UNIFORM53_OPEN_ODD, DrawKind::Double},
    {"uniform53OpenClosed", rng::SLOT_UNIFORM53_OPEN_CLOSED, DrawKind::Double},
    {"uniform53ClosedOpen", rng::SLOT_UNIFORM53_CLOSED_OPEN, DrawKind::Double},
    {"uniform52Closed", rng::SLOT_UNIFORM52_CLOSED, DrawKind::Double},
    {"uniform64Open", rng::SLOT_UNIFORM64_OPEN, DrawKind::Double},
    {"uniform64OpenOdd", rng::SLOT_UNIFORM64_OPEN_ODD, DrawKind::Double},
    {"uniform64OpenClosed", rng::SLOT_UNIFORM64_OPEN_CLOSED, DrawKind::Double},
    {"uniform64ClosedOpen", rng::SLOT_UNIFORM64_CLOSED_OPEN, DrawKind::Double},
    {"uniform64Closed", rng::SLOT_UNIFORM64_CLOSED, DrawKind::Double},
    {"uniformDense", rng::SLOT_UNIFORM_DENSE, DrawKind::Double},
};

// The operation each draw calls.
struct DrawOp {
    std::string name;
    DrawKind kind = DrawKind::Double;
    void* fn = nullptr;
    bool stateless = false;  // stateSize takes no state
};

DrawOp resolveOp(const std::string& op, const RngObject* object) {
    DrawOp d;
    d.name = op;
    if (op == "generator") {
        d.fn = reinterpret_cast<void*>(object->generator);
        if (!d.fn) throw UsageError("the object has no generator");
        return d;
    }
    int slot = -1;
    if (op.rfind("slot:", 0) == 0) {
        slot = static_cast<int>(parseInteger(op.substr(5), "--op"));
    } else {
        for (const SlotName& s : SLOT_NAMES)
            if (op == s.name) slot = s.slot;
        if (slot < 0) throw UsageError("--op: unknown operation '" + op + "'");
    }
    const SlotName* row = nullptr;
    for (const SlotName& s : SLOT_NAMES)
        if (s.slot == slot) row = &s;
    if (!row) throw UsageError("--op: slot " + std::to_string(slot) + " is not a draw (0 and 14 to 35 are)");
    d.kind = row->kind;
    d.stateless = slot == rng::SLOT_STATE_SIZE;
    d.fn = object->method->slots[slot];
    if (!d.fn)
        throw UsageError("--op: method " + std::string(object->method->name) + " leaves slot " + std::to_string(slot) +
                         " (" + row->name + ") empty");
    return d;
}

struct Draw {
    DrawKind kind;
    uint64_t integer = 0;
    double number = 0;
};

Draw drawOnce(const DrawOp& op, void* state) {
    Draw d{op.kind};
    switch (op.kind) {
        case DrawKind::U32: d.integer = reinterpret_cast<rng::Next32Fn>(op.fn)(state); break;
        case DrawKind::U64:
            d.integer = op.stateless ? reinterpret_cast<rng::StateSizeFn>(op.fn)()
                                     : reinterpret_cast<rng::Next64Fn>(op.fn)(state);
            break;
        case DrawKind::Double: d.number = reinterpret_cast<rng::UniformFn>(op.fn)(state); break;
    }
    return d;
}

std::string formatDraw(const Draw& d, const std::string& format) {
    char buffer[64];
    if (d.kind == DrawKind::Double) {
        if (format == "hex") {
            uint64_t bits;
            std::memcpy(&bits, &d.number, sizeof bits);
            std::snprintf(buffer, sizeof buffer, "0x%016" PRIx64, bits);
            return buffer;
        }
        std::snprintf(buffer, sizeof buffer, "%.17g", d.number);
        return buffer;
    }
    if (format == "hex") {
        std::snprintf(buffer, sizeof buffer, d.kind == DrawKind::U32 ? "0x%08" PRIx64 : "0x%016" PRIx64, d.integer);
        return buffer;
    }
    if (format == "g17") {
        std::snprintf(buffer, sizeof buffer, "%.17g", static_cast<double>(d.integer));
        return buffer;
    }
    return std::to_string(d.integer);
}

// Binary little-endian draws, written in blocks; count 0 never stops (until the reader goes).
void writeRaw(std::ostream& out, const DrawOp& op, void* state, uint64_t count) {
    std::vector<unsigned char> block;
    block.reserve(1 << 16);
    const size_t width = op.kind == DrawKind::U32 ? 4 : 8;
    for (uint64_t i = 0; count == 0 || i < count; ++i) {
        Draw d = drawOnce(op, state);
        uint64_t bits = d.integer;
        if (d.kind == DrawKind::Double) std::memcpy(&bits, &d.number, sizeof bits);
        for (size_t b = 0; b < width; ++b) block.push_back(static_cast<unsigned char>(bits >> (8 * b)));
        if (block.size() >= (1 << 16)) {
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
            if (!out) return;
            block.clear();
        }
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    out.flush();
}

std::string methodNameText(const RngObject* o) {
    std::string s;
    for (char16_t c : o->methodName) {
        if (c == 0) break;
        s += c < 128 ? static_cast<char>(c) : '?';
    }
    return s;
}

Json objectJson(const RngObject* o) {
    const RngMethod* m = o->method;
    Json j;
    j["name"] = m->name;
    j["description"] = m->description;
    j["flags"] = statusHex(static_cast<uint32_t>(m->flags));
    j["outputBits"] = m->outputBits;
    j["status"] = o->status;
    j["status_hex"] = statusHex(o->status);
    j["seed"] = std::to_string(o->seed);
    j["seedUsed"] = std::to_string(o->seedUsed);
    j["seedHash"] = o->seedHash;
    j["key"] = std::to_string(o->key);
    j["stream"] = std::to_string(o->stream);
    j["methodName"] = methodNameText(o);
    j["stateLength"] = o->stateLength;
    return j;
}

void showObject(std::ostream& out, const RngObject* o, uint32_t setupStatus) {
    const RngMethod* m = o->method;
    out << "method:       " << m->name << "\n"
        << "description:  " << m->description << "\n"
        << "flags:        " << statusHex(static_cast<uint32_t>(m->flags)) << "\n"
        << "outputBits:   " << m->outputBits << "\n"
        << "status:       " << statusHex(o->status) << "\n"
        << "seed:         " << o->seed << "\n"
        << "seedUsed:     " << o->seedUsed << "\n"
        << "seedHash:     " << statusHex(o->seedHash) << "\n"
        << "key:          " << o->key << "\n"
        << "stream:       " << o->stream << "\n"
        << "setup status: " << statusHex(setupStatus) << "\n";
}

// The RNG object of the session, made as the host makes it: through the library state.
RngObject* sessionObject(DriverSession& s) {
    ArgBlock args{};
    args.session = s.session->handle();
    args.callForm = 1;
    LibraryState* state = getLibraryState(&args);
    void* item = s.session->itemTable.empty() ? nullptr : s.session->itemTable[host::HX_ITEM_LIBRARY_STATE];
    if (!state || item != state || !state->rng) throw HostError("the session has no RNG object");
    return state->rng;
}

std::vector<uint8_t> parseHexBytes(const std::string& hex) {
    if (hex.size() % 2) throw UsageError("--load: an even number of hex digits is needed");
    std::vector<uint8_t> out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        auto digit = [&](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            throw UsageError("--load: '" + std::string(1, c) + "' is not a hex digit");
        };
        out.push_back(static_cast<uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    }
    return out;
}

int runRng(DriverContext& ctx, RngSettings& s) {
    std::string format = s.format;
    if (!format.empty() && format != "dec" && format != "hex" && format != "g17" && format != "raw")
        throw UsageError("--format must be dec, hex, g17 or raw");
    if (format == "raw" && ctx.json()) throw UsageError("--format raw cannot be used with --json");
    std::vector<uint8_t> loadBytes;
    if (s.loadGiven) loadBytes = parseHexBytes(s.load);

    std::unique_ptr<DriverSession> session = ctx.openSession();
    // Run the module linked into the driver (see the top of this file) in place of the loaded
    // library, on the same host and session.
    auto linked = std::make_unique<hx::Module>();
    linked->useLinked(&mcn_main, &hxvercn1);
    if (!linked->start(*session->host)) throw HostError("the linked module gave no image information");
    session->module = std::move(linked);

    RngObject* object = sessionObject(*session);
    uint32_t setupStatus = object->status;
    std::string methodBytes;
    if (s.methodGiven || s.seedGiven || s.seedNumberGiven || s.keyGiven || s.keyNumberGiven || s.streamGiven) {
        if (s.methodGiven) {
            methodBytes = toSessionBytes(session->encoding, s.method, "--method");
            object->requestedName = methodBytes.c_str();
            object->setupFlags &= ~rng::RNG_SETUP_WIDE_NAME;
        }
        if (s.seedGiven) object->seed = parseUnsigned(s.seed, "--seed");
        if (s.seedNumberGiven) object->seedNumber = parseDouble(s.seedNumber, "--seed-number");
        if (s.keyGiven) object->key = parseUnsigned(s.key, "--key");
        if (s.keyNumberGiven) object->keyNumber = parseDouble(s.keyNumber, "--key-number");
        if (s.streamGiven) object->stream = parseUnsigned(s.stream, "--stream");
        setupStatus = rng::setupRngObject(object);
    }

    const RngMethod* method = object->method;
    if (s.dump32 >= 0 && method->slots[rng::SLOT_DUMP32])
        reinterpret_cast<rng::DumpFn>(method->slots[rng::SLOT_DUMP32])(object->state, static_cast<int32_t>(s.dump32));
    if (s.dump64 >= 0 && method->slots[rng::SLOT_DUMP64])
        reinterpret_cast<rng::DumpFn>(method->slots[rng::SLOT_DUMP64])(object->state, static_cast<int32_t>(s.dump64));
    bool loaded = false;
    uint64_t loadCode = 0;
    if (s.loadGiven) {
        auto fn = reinterpret_cast<rng::LoadBytesFn>(method->slots[rng::SLOT_LOAD_BYTES]);
        if (!fn) throw UsageError("--load: method " + std::string(method->name) + " has no loadBytes");
        loadCode = fn(object->state, loadBytes.data(), static_cast<int32_t>(loadBytes.size()),
                      static_cast<uint64_t>(s.loadOptions));
        loaded = true;
    }

    DrawOp op = resolveOp(s.op, object);
    if (format.empty()) format = op.kind == DrawKind::Double ? "g17" : "dec";

    if (format == "raw") {
        if (s.show) showObject(ctx.err, object, setupStatus);
        writeRaw(ctx.out, op, object->state, s.count);
        return EXIT_RAN;
    }
    std::vector<std::string> draws;
    for (uint64_t i = 0; i < s.count; ++i) draws.push_back(formatDraw(drawOnce(op, object->state), format));

    if (ctx.json()) {
        Json j;
        j["setup_status"] = setupStatus;
        j["setup_status_hex"] = statusHex(setupStatus);
        j["object"] = objectJson(object);
        if (loaded) j["load_code"] = loadCode;
        j["draws"] = draws;
        j["messages"] = messagesJson(session->host->messages());
        ctx.out << writeJson(j) << "\n";
        return EXIT_RAN;
    }
    if (s.show) showObject(ctx.out, object, setupStatus);
    else if (setupStatus != 0) ctx.err << "rng: set-up status " << statusHex(setupStatus) << "\n";
    if (loaded) ctx.out << "loadBytes: " << loadCode << "\n";
    for (const std::string& d : draws) ctx.out << d << "\n";
    return EXIT_RAN;
}

}  // namespace

void addRngVerb(CLI::App& app, DriverContext& ctx) {
    auto s = std::make_shared<RngSettings>();
    CLI::App* sub = app.add_subcommand("rng", "Draw from the session's RNG object");
    auto given = [](bool* flag) { return [flag](const std::string&) { *flag = true; }; };
    sub->add_option("--method", s->method, "requested method name")->each(given(&s->methodGiven));
    sub->add_option("--seed", s->seed, "seed (unsigned 64-bit)")->each(given(&s->seedGiven));
    sub->add_option("--seed-number", s->seedNumber, "seed as a number")->each(given(&s->seedNumberGiven));
    sub->add_option("--key", s->key, "key (unsigned 64-bit)")->each(given(&s->keyGiven));
    sub->add_option("--key-number", s->keyNumber, "key as a number")->each(given(&s->keyNumberGiven));
    sub->add_option("--stream", s->stream, "stream (unsigned 64-bit)")->each(given(&s->streamGiven));
    sub->add_option("--op", s->op, "generator, a method slot name, or slot:N");
    sub->add_option("--count", s->count, "number of draws (default 10; 0 with --format raw: endless)");
    sub->add_option("--format", s->format, "dec, hex, g17 or raw");
    sub->add_option("--dump32", s->dump32, "dump the state (32-bit form) with this count");
    sub->add_option("--dump64", s->dump64, "dump the state (64-bit form) with this count");
    sub->add_option("--load", s->load, "bytes (hex) for loadBytes")->each(given(&s->loadGiven));
    sub->add_option("--load-options", s->loadOptions, "options for loadBytes");
    sub->add_flag("--show", s->show, "print the object after set-up");
    sub->callback([&ctx, s] {
        ctx.action = [&ctx, s] { return runRng(ctx, *s); };
    });
}

}  // namespace qpr::driver
