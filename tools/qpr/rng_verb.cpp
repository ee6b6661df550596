// The `rng` verb: works on the session's RNG object the way the host does. The object is made by
// the first call that needs the session's library state and found through session item 37; the
// verb writes the fields the host may change, runs set-up again and draws through the method
// record's slots.
//
// Set-up is not one of the module's two exports, so the verb runs the module linked into the
// driver (the same code as the library, started with the same host handle through mcn_main):
// that copy's set-up works on the object its own library state made.
//
// Draws are written as they are made, so memory stays the same whatever the count: text one line
// a draw, JSON with its `draws` array streamed, raw in blocks filled by a tight loop through the
// slot's function pointer (the raw stream is what statistical batteries read, so its speed is the
// generator's).
#include "tools/qpr/rng_verb.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "hxhost/messages.h"
#include "module/exports.h"
#include "module/library_state.h"
#include "rng/engine/object.h"

namespace qpr::driver {

namespace {

using rng::RngMethod;
using rng::RngObject;

// Raw draws are the words as they lie in memory, which is the little-endian form the contract
// promises only on a little-endian processor.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "raw output writes words as they are in memory");

constexpr uint64_t COUNT_MAX = UINT64_MAX;
constexpr int64_t DUMP_COUNT_MAX = INT32_MAX;  // the dump operations take a 32-bit count

// The options as given; numbers are read by readRequest, which names the option when one is out
// of range.
struct RngSettings {
    std::string method;
    std::string seed, seedNumber, key, keyNumber, stream;
    std::string op = "generator";
    std::string count = "10";
    std::string format;
    std::string dump32, dump64;
    std::string load;
    std::string loadOptions = "0";
    bool show = false;
    // Which options were given (set-up runs again only then).
    bool methodGiven = false, seedGiven = false, seedNumberGiven = false, keyGiven = false,
         keyNumberGiven = false, streamGiven = false, loadGiven = false, dump32Given = false,
         dump64Given = false;
};

enum class Format { Default, Dec, Hex, G17, Raw };

// What the settings ask for, every value read and checked before the session is opened.
struct RngRequest {
    uint64_t seed = 0, key = 0, stream = 0;
    double seedNumber = 0, keyNumber = 0;
    uint64_t count = 10;
    Format format = Format::Default;
    int32_t dump32 = -1, dump64 = -1;  // -1: not asked for
    std::vector<uint8_t> load;
    uint64_t loadOptions = 0;
};

// What one draw returns.
enum class DrawKind { U32, U64, Double };

// Every slot of a method record: the draws --op may name, and for the others why they are not one.
struct SlotRow {
    int slot;
    const char* name;
    DrawKind kind;
    const char* notADraw;  // null for a draw
};

// Slot 0 (stateSize) counts as a draw: it answers a number.
const SlotRow SLOT_ROWS[] = {
    {rng::SLOT_STATE_SIZE, "stateSize", DrawKind::U64, nullptr},
    {rng::SLOT_DUMP32, "dump32", DrawKind::U64, "it prints the state (use --dump32)"},
    {rng::SLOT_DUMP64, "dump64", DrawKind::U64, "it prints the state (use --dump64)"},
    {rng::SLOT_LOAD_BYTES, "loadBytes", DrawKind::U64, "it sets the state from bytes (use --load)"},
    {rng::SLOT_SEED32, "seed32", DrawKind::U64, "it seeds the state (use --seed)"},
    {rng::SLOT_SEED64, "seed64", DrawKind::U64, "it seeds the state (use --seed)"},
    {rng::SLOT_SEED_DOUBLE, "seedDouble", DrawKind::U64, "it seeds the state (use --seed-number)"},
    {rng::SLOT_KEY32, "key32", DrawKind::U64, "it mixes a key into the state (use --key)"},
    {rng::SLOT_KEY64, "key64", DrawKind::U64, "it mixes a key into the state (use --key)"},
    {rng::SLOT_KEY_DOUBLE, "keyDouble", DrawKind::U64, "it mixes a key into the state (use --key-number)"},
    {rng::SLOT_STREAM32, "stream32", DrawKind::U64, "it moves the state to a stream (use --stream)"},
    {rng::SLOT_STREAM64, "stream64", DrawKind::U64, "it moves the state to a stream (use --stream)"},
    {rng::SLOT_SEEK32, "seek32", DrawKind::U64, "it sets the position in a counter-based method's sequence"},
    {rng::SLOT_SEEK64, "seek64", DrawKind::U64, "it sets the position in a counter-based method's sequence"},
    {rng::SLOT_NEXT32, "next32", DrawKind::U32, nullptr},
    {rng::SLOT_NEXT64, "next64", DrawKind::U64, nullptr},
    {rng::SLOT_UNIFORM, "uniform", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM_NATIVE, "uniformNative", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM_FAST, "uniformFast", DrawKind::Double, nullptr},
    {rng::SLOT_UNUSED19, nullptr, DrawKind::U64, "no method record fills it"},
    {rng::SLOT_UNIFORM32_OPEN, "uniform32Open", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM32_OPEN_MID, "uniform32OpenMid", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM32_OPEN_CLOSED, "uniform32OpenClosed", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM32_CLOSED_OPEN, "uniform32ClosedOpen", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM32_CLOSED, "uniform32Closed", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM53_OPEN, "uniform53Open", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM53_OPEN_ODD, "uniform53OpenOdd", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM53_OPEN_CLOSED, "uniform53OpenClosed", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM53_CLOSED_OPEN, "uniform53ClosedOpen", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM52_CLOSED, "uniform52Closed", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM64_OPEN, "uniform64Open", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM64_OPEN_ODD, "uniform64OpenOdd", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM64_OPEN_CLOSED, "uniform64OpenClosed", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM64_CLOSED_OPEN, "uniform64ClosedOpen", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM64_CLOSED, "uniform64Closed", DrawKind::Double, nullptr},
    {rng::SLOT_UNIFORM_DENSE, "uniformDense", DrawKind::Double, nullptr},
};
static_assert(sizeof SLOT_ROWS / sizeof SLOT_ROWS[0] == rng::RNG_SLOT_COUNT, "one row per slot");

// The slot --op names ("next32", "slot:14"), or null for "generator"; refuses what is no draw.
const SlotRow* opSlot(const std::string& op) {
    if (op == "generator") return nullptr;
    const SlotRow* row = nullptr;
    if (op.rfind("slot:", 0) == 0) {
        row = &SLOT_ROWS[parseInteger(op.substr(5), "--op slot:N", 0, rng::RNG_SLOT_COUNT - 1)];
    } else {
        for (const SlotRow& r : SLOT_ROWS)
            if (r.name && op == r.name) row = &r;
        if (!row)
            throw UsageError("--op: unknown operation '" + op +
                             "' (generator, a draw slot's name such as next32, next64 or uniform, or slot:N)");
    }
    if (row->notADraw) {
        std::string which = "slot " + std::to_string(row->slot) + (row->name ? std::string(" (") + row->name + ")" : "");
        throw UsageError("--op: " + which + " is not a draw: " + row->notADraw);
    }
    return row;
}

Format readFormat(const std::string& text) {
    static const struct {
        const char* name;
        Format format;
    } FORMATS[] = {{"", Format::Default}, {"dec", Format::Dec}, {"hex", Format::Hex}, {"g17", Format::G17}, {"raw", Format::Raw}};
    for (const auto& f : FORMATS)
        if (text == f.name) return f.format;
    throw UsageError("--format must be dec, hex, g17 or raw, got '" + text + "'");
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
    // loadBytes takes a 32-bit length.
    if (out.size() > static_cast<size_t>(INT32_MAX)) throw UsageError("--load: at most 2147483647 bytes");
    return out;
}

RngRequest readRequest(const RngSettings& s, bool json) {
    RngRequest r;
    r.format = readFormat(s.format);
    if (r.format == Format::Raw && json) throw UsageError("--format raw cannot be used with --json");
    r.count = parseUnsigned(s.count, "--count", 0, COUNT_MAX);
    if (s.seedGiven) r.seed = parseUnsigned(s.seed, "--seed");
    if (s.seedNumberGiven) r.seedNumber = parseDouble(s.seedNumber, "--seed-number");
    if (s.keyGiven) r.key = parseUnsigned(s.key, "--key");
    if (s.keyNumberGiven) r.keyNumber = parseDouble(s.keyNumber, "--key-number");
    if (s.streamGiven) r.stream = parseUnsigned(s.stream, "--stream");
    if (s.dump32Given) r.dump32 = static_cast<int32_t>(parseInteger(s.dump32, "--dump32", 0, DUMP_COUNT_MAX));
    if (s.dump64Given) r.dump64 = static_cast<int32_t>(parseInteger(s.dump64, "--dump64", 0, DUMP_COUNT_MAX));
    if (s.loadGiven) r.load = parseHexBytes(s.load);
    r.loadOptions = parseUnsigned(s.loadOptions, "--load-options");
    opSlot(s.op);  // an unusable --op is refused before anything runs
    return r;
}

// The operation each draw calls, resolved once.
struct DrawOp {
    DrawKind kind = DrawKind::Double;
    void* fn = nullptr;
    bool stateless = false;  // stateSize takes no state
};

DrawOp resolveOp(const std::string& op, const RngObject* object) {
    DrawOp d;
    const SlotRow* row = opSlot(op);
    if (!row) {
        d.fn = reinterpret_cast<void*>(object->generator);
        if (!d.fn) throw UsageError("--op: the object has no generator");
        return d;
    }
    d.kind = row->kind;
    d.stateless = row->slot == rng::SLOT_STATE_SIZE;
    d.fn = object->method->slots[row->slot];
    if (!d.fn)
        throw UsageError("--op: method " + std::string(object->method->name) + " leaves slot " +
                         std::to_string(row->slot) + " (" + row->name + ") empty");
    return d;
}

// ---- raw ----------------------------------------------------------------------------------------

constexpr size_t RAW_BLOCK_BYTES = 1 << 16;

// Fills a block with `draw()` and writes it, until `count` words are out (0: for ever, until the
// reader goes).
template <typename Word, typename Draw>
void streamRaw(std::ostream& out, uint64_t count, Draw draw) {
    constexpr size_t WORDS = RAW_BLOCK_BYTES / sizeof(Word);
    std::unique_ptr<Word[]> block(new Word[WORDS]);
    uint64_t left = count;
    while (count == 0 || left > 0) {
        size_t n = WORDS;
        if (count != 0 && left < WORDS) n = static_cast<size_t>(left);
        Word* words = block.get();
        for (size_t i = 0; i < n; ++i) words[i] = draw();
        writeBytes(out, words, n * sizeof(Word));
        if (count != 0) left -= n;
    }
    flushChecked(out);
}

void writeRaw(std::ostream& out, const DrawOp& op, void* state, uint64_t count) {
    switch (op.kind) {
        case DrawKind::U32: {
            const auto fn = reinterpret_cast<rng::Next32Fn>(op.fn);
            return streamRaw<uint32_t>(out, count, [fn, state] { return fn(state); });
        }
        case DrawKind::U64: {
            if (op.stateless) {
                const auto fn = reinterpret_cast<rng::StateSizeFn>(op.fn);
                return streamRaw<uint64_t>(out, count, [fn] { return fn(); });
            }
            const auto fn = reinterpret_cast<rng::Next64Fn>(op.fn);
            return streamRaw<uint64_t>(out, count, [fn, state] { return fn(state); });
        }
        case DrawKind::Double: {
            const auto fn = reinterpret_cast<rng::UniformFn>(op.fn);
            return streamRaw<double>(out, count, [fn, state] { return fn(state); });
        }
    }
}

// ---- text and JSON ------------------------------------------------------------------------------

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

// The draw as text into `buffer` (at least 32 bytes); its length.
size_t formatDraw(const Draw& d, Format format, char* buffer, size_t size) {
    int n = 0;
    if (d.kind == DrawKind::Double) {
        if (format == Format::Hex) {
            uint64_t bits;
            std::memcpy(&bits, &d.number, sizeof bits);
            n = std::snprintf(buffer, size, "0x%016" PRIx64, bits);
        } else {
            n = std::snprintf(buffer, size, "%.17g", d.number);
        }
    } else if (format == Format::Hex) {
        n = std::snprintf(buffer, size, d.kind == DrawKind::U32 ? "0x%08" PRIx64 : "0x%016" PRIx64, d.integer);
    } else if (format == Format::G17) {
        n = std::snprintf(buffer, size, "%.17g", static_cast<double>(d.integer));
    } else {
        n = std::snprintf(buffer, size, "%" PRIu64, d.integer);
    }
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// Each draw is written as soon as it is made; `before` and `after` frame it ("\"" and "\"" for a
// JSON string), `between` separates two.
void streamText(std::ostream& out, const DrawOp& op, void* state, uint64_t count, Format format, const char* before,
                const char* after, const char* between) {
    char buffer[64];
    const size_t beforeLength = std::strlen(before);
    for (uint64_t i = 0; i < count; ++i) {
        size_t n = 0;
        if (i > 0) {
            const size_t k = std::strlen(between);
            std::memcpy(buffer, between, k);
            n = k;
        }
        std::memcpy(buffer + n, before, beforeLength);
        n += beforeLength;
        n += formatDraw(drawOnce(op, state), format, buffer + n, sizeof buffer - n - 8);
        const size_t k = std::strlen(after);
        std::memcpy(buffer + n, after, k);
        writeBytes(out, buffer, n + k);
    }
}

// ---- the object ---------------------------------------------------------------------------------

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
    j["methodName"] = hx::asciiName(o->methodName);
    j["stateLength"] = o->stateLength;
    return j;
}

std::string setupStatusLine(uint32_t status) {
    std::string text = hx::rngSetupMessage(status);
    return statusHex(status) + (text.empty() ? "" : ": " + text);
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
        << "setup status: " << setupStatusLine(setupStatus) << "\n";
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

// The object's head of the JSON output: everything before the draws, as an open object.
std::string jsonHead(const RngObject* object, uint32_t setupStatus, bool loaded, uint64_t loadCode) {
    Json j;
    j["setup_status"] = setupStatus;
    j["setup_status_hex"] = statusHex(setupStatus);
    std::string message = hx::rngSetupMessage(setupStatus);
    j["setup_message"] = message.empty() ? Json() : Json(message);
    j["object"] = objectJson(object);
    if (loaded) j["load_code"] = loadCode;
    std::string head = writeJson(j);
    head.pop_back();  // the closing brace: the draws and messages follow
    return head + ", \"draws\": [";
}

int runRng(DriverContext& ctx, RngSettings& s) {
    const RngRequest request = readRequest(s, ctx.json());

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
        if (s.seedGiven) object->seed = request.seed;
        if (s.seedNumberGiven) object->seedNumber = request.seedNumber;
        if (s.keyGiven) object->key = request.key;
        if (s.keyNumberGiven) object->keyNumber = request.keyNumber;
        if (s.streamGiven) object->stream = request.stream;
        setupStatus = rng::setupRngObject(object);
    }

    const RngMethod* method = object->method;
    if (request.dump32 >= 0 && method->slots[rng::SLOT_DUMP32])
        reinterpret_cast<rng::DumpFn>(method->slots[rng::SLOT_DUMP32])(object->state, request.dump32);
    if (request.dump64 >= 0 && method->slots[rng::SLOT_DUMP64])
        reinterpret_cast<rng::DumpFn>(method->slots[rng::SLOT_DUMP64])(object->state, request.dump64);
    bool loaded = false;
    uint64_t loadCode = 0;
    if (s.loadGiven) {
        auto fn = reinterpret_cast<rng::LoadBytesFn>(method->slots[rng::SLOT_LOAD_BYTES]);
        if (!fn) throw UsageError("--load: method " + std::string(method->name) + " has no loadBytes");
        loadCode = fn(object->state, request.load.data(), static_cast<int32_t>(request.load.size()),
                      request.loadOptions);
        loaded = true;
    }

    const DrawOp op = resolveOp(s.op, object);
    Format format = request.format;
    if (format == Format::Default) format = op.kind == DrawKind::Double ? Format::G17 : Format::Dec;

    if (ctx.json()) {
        writeBytes(ctx.out, jsonHead(object, setupStatus, loaded, loadCode));
        streamText(ctx.out, op, object->state, request.count, format, "\"", "\"", ", ");
        writeBytes(ctx.out, "], \"messages\": " + writeJson(messagesJson(session->host->messages())) + "}\n");
        return EXIT_RAN;
    }
    if (format == Format::Raw) {
        // Standard output is the stream; everything else goes to standard error.
        if (s.show) showObject(ctx.err, object, setupStatus);
        else if (setupStatus != 0) ctx.err << "rng: set-up status " << setupStatusLine(setupStatus) << "\n";
        if (loaded) ctx.err << "loadBytes: " << loadCode << "\n";
        writeRaw(ctx.out, op, object->state, request.count);
        return EXIT_RAN;
    }
    if (s.show) showObject(ctx.out, object, setupStatus);
    else if (setupStatus != 0) ctx.err << "rng: set-up status " << setupStatusLine(setupStatus) << "\n";
    if (loaded) ctx.out << "loadBytes: " << loadCode << "\n";
    checkWritten(ctx.out);
    streamText(ctx.out, op, object->state, request.count, format, "", "\n", "");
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
    sub->add_option("--count", s->count,
                    "number of draws, 0 to 18446744073709551615 (default 10; 0 with --format raw: endless)");
    sub->add_option("--format", s->format, "dec, hex, g17 or raw");
    sub->add_option("--dump32", s->dump32, "dump the state (32-bit form) with this count, 0 to 2147483647")
        ->each(given(&s->dump32Given));
    sub->add_option("--dump64", s->dump64, "dump the state (64-bit form) with this count, 0 to 2147483647")
        ->each(given(&s->dump64Given));
    sub->add_option("--load", s->load, "bytes (hex) for loadBytes")->each(given(&s->loadGiven));
    sub->add_option("--load-options", s->loadOptions, "options for loadBytes (unsigned 64-bit)");
    sub->add_flag("--show", s->show, "print the object after set-up");
    sub->callback([&ctx, s] {
        ctx.action = [&ctx, s] { return runRng(ctx, *s); };
    });
}

}  // namespace qpr::driver
