// The `call` verb: one slot of the session's function vector, called from one call site.
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

#include <CLI/CLI.hpp>

#include "module/slot_table.h"
#include "tools/qpr/driver.h"

namespace qpr::driver {

namespace {

// The largest result buffer a call may ask for: a length of 32 bits, as the host's values have.
constexpr int64_t MAX_LENGTH_LIMIT = INT32_MAX;

// The options as given; numbers are read in runCall, which names the option when one is out of range.
struct CallSettings {
    // Selects callForm 2 in runCall instead of the default callForm 1.
    bool routine = false;
    // Kept as text like the other numbers here; runCall accepts 0 to 255 and passes it on as the
    // argument block's siteKind.
    std::string siteKind = "0";
    // How many times runCall calls from one call site; only the last call's result is printed.
    std::string repeat = "1";
    // Parsed in runCall to a value from 0 to MAX_LENGTH_LIMIT.
    std::string maxLength = "32767";
    bool fixed = false;
    std::vector<std::string> flags;     // I=F
    // Each entry is "I=L" with L from -1 to INT64_MAX.
    std::vector<std::string> declared;  // I=L
};

// What resolveFunction gives back: slot stays 0 while a name lookup has found nothing, and
// function comes from the session's vector, not the slot table.
struct ResolvedSlot {
    int slot = 0;
    std::string name;
    SlotFunction function = nullptr;
    ResultKind kind = ResultKind::Number;
};

// Accepts both letter cases; `word` only names the whole argument in the error.
uint8_t hexDigit(char c, const std::string& word) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    throw UsageError("'" + word + "': not a hexadecimal digit '" + std::string(1, c) + "'");
}

// Pairs of digits make one byte, high digit first: "4a20" gives the bytes 0x4A 0x20. An odd count
// is refused before any digit is read, and an empty text gives no bytes.
std::string decodeHex(const std::string& hex, const std::string& word) {
    if (hex.size() % 2 != 0) throw UsageError("'" + word + "': odd number of hexadecimal digits");
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(hexDigit(hex[i], word) << 4 | hexDigit(hex[i + 1], word));
    return bytes;
}

// "." is the host's missing value; "nan", "inf" and "-inf" are built from their IEEE bit patterns
// (a quiet NaN for "nan"), and any other text must be a number parseDouble accepts.
double parseArgumentNumber(const std::string& text, const std::string& word) {
    if (text == ".") return missingValue();
    if (text == "nan") return bitsToDouble(0x7FF8000000000000ull);
    if (text == "inf") return bitsToDouble(0x7FF0000000000000ull);
    if (text == "-inf") return bitsToDouble(0xFFF0000000000000ull);
    return parseDouble(text, "argument '" + word + "'");
}

// rfind starting at position 0 can match only at the start, so this is a prefix test.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The keywords are tested before the prefixes, so a bare "null" is the null argument; the text
// "null" itself has to be written "s:null". Words without a known prefix are text, converted to
// the session encoding.
hx::CallArg parseArgument(const std::string& word, hx::Encoding encoding) {
    if (word == "null") return hx::CallArg::null();
    if (word == "out") return hx::CallArg::out();
    if (word == "nullout") return hx::CallArg::nullOut();
    if (startsWith(word, "x:")) return hx::CallArg::text(decodeHex(word.substr(2), word));
    if (startsWith(word, "n:")) return hx::CallArg::num(parseArgumentNumber(word.substr(2), word));
    std::string text = startsWith(word, "s:") ? word.substr(2) : word;
    return hx::CallArg::text(toSessionBytes(encoding, text, "argument '" + word + "'"));
}

// "I=V" with I a 1-based argument index.
size_t argumentIndex(const std::string& text, const char* option, size_t argc, std::string* value) {
    // splitAssignment runs first, so a word without '=' is reported even when the call has no
    // arguments; the argc check is needed because the range 1..0 would be empty.
    auto kv = splitAssignment(text, option);
    if (argc == 0) throw UsageError(std::string(option) + " " + text + ": the call has no arguments");
    uint64_t i = parseUnsigned(kv.first, std::string(option) + " I (the argument)", 1, argc);
    *value = kv.second;
    // Converts the 1-based index to a position in args.
    return static_cast<size_t>(i - 1);
}

// A number argument's value is a double: flags that call it a character value would have the
// function read a character value's fields from its eight bytes, and follow a pointer made of them.
bool holdsDouble(const hx::CallArg& a) { return a.kind == hx::CallArg::Kind::Number || a.kind == hx::CallArg::Kind::Out; }

// All --flags run before any --declared; two entries for the same index leave the later value.
void applyOverrides(const CallSettings& s, std::vector<hx::CallArg>& args) {
    std::string value;
    for (const auto& text : s.flags) {
        size_t i = argumentIndex(text, "--flags", args.size(), &value);
        uint64_t f = parseUnsigned(value, "--flags " + text.substr(0, text.find('=')) + "=F (a flags byte)", 0, 255);
        // Refused before the override is stored, so no call is made with a number read as a
        // character value.
        if (holdsDouble(args[i]) && (f & ARG_CHARACTER))
            throw UsageError("--flags " + text + ": argument " + std::to_string(i + 1) +
                             " holds a number, which flags with the character bit (2) would have the function "
                             "read as a character value");
        args[i].flagsOverride = static_cast<int>(f);
    }
    for (const auto& text : s.declared) {
        size_t i = argumentIndex(text, "--declared", args.size(), &value);
        args[i].declaredLength = parseInteger(value, "--declared " + text.substr(0, text.find('=')) + "=L", -1, INT64_MAX);
    }
}

// Linear search by each entry's slot field, so the table's order does not matter; null when no
// entry has that slot.
const SlotEntry* tableEntry(int slot) {
    const SlotEntry* table = slotTable();
    for (int i = 0; i < VECTOR_SLOTS; ++i)
        if (table[i].slot == slot) return &table[i];
    return nullptr;
}

// Digits only: "-1" or "+3" fail here and are looked up as names.
bool isSlotNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A slot number, or the lowest slot whose function in this session's vector has that name.
ResolvedSlot resolveFunction(const std::string& function, const DriverSession& s) {
    ResolvedSlot r;
    if (isSlotNumber(function)) {
        // "0" or a number above VECTOR_SLOTS is a UsageError, not a name lookup.
        r.slot = static_cast<int>(parseInteger(function, "FUNCTION as a slot number", 1, VECTOR_SLOTS));
    } else {
        // The loop stops at the first match, so the lowest slot wins; names come from slotImpl for
        // this session's multiByte and utf8 settings.
        for (int slot = 1; slot <= VECTOR_SLOTS && r.slot == 0; ++slot) {
            const char* name = slotImpl(slot, s.multiByte, s.utf8).name;
            if (name && function == name) r.slot = slot;
        }
        if (r.slot == 0)
            throw UsageError("no slot of this session's vector holds '" + function + "'");
    }
    // Both paths end here: the slot table gives the result kind, the vector gives the function
    // pointer.
    const SlotEntry* entry = tableEntry(r.slot);
    if (!entry) throw HostError("the slot table has no entry for slot " + std::to_string(r.slot));
    const char* name = slotImpl(r.slot, s.multiByte, s.utf8).name;
    r.name = name ? name : "";
    r.kind = entry->result;
    // Word r.slot of the vector; word 0 is the host's, so slot numbers index it directly.
    r.function = reinterpret_cast<SlotFunction>(s.vector[r.slot]);
    if (!r.function) throw HostError("slot " + std::to_string(r.slot) + " of the vector is empty");
    return r;
}

// Output arguments in argument order: the doubles written to `out`, null for `nullout`.
Json outputsJson(const hx::CallResult& r) {
    Json list = Json::array();
    for (size_t i = 0; i < r.outputs.size(); ++i) {
        // outputIsNull may be shorter than outputs; positions past its end count as not null.
        bool isNull = i < r.outputIsNull.size() && r.outputIsNull[i];
        list.push_back(isNull ? Json() : numberJson(r.outputs[i]));
    }
    return list;
}

// The call site's word after the last call (a cached table's address, a counter, or 0).
std::string siteWordText(uint64_t word) {
    // "0x" plus 16 hex digits plus the terminator is 19 bytes, within 24.
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(word));
    return text;
}

Json callJson(const ResolvedSlot& fn, const hx::CallResult& r, const DriverSession& s, uint64_t siteWord) {
    Json j;
    j["status"] = r.status;
    j["status_hex"] = statusHex(r.status);
    // The fields of the other result kind are set to null, so every call line has the same keys in
    // the same order.
    bool chr = fn.kind == ResultKind::Character;
    j["kind"] = chr ? "chr" : "num";
    if (chr) {
        j["result_hex"] = toHex(r.bytes);
        j["result_text"] = toUtf8Text(s.encoding, r.bytes);
        j["result_length"] = r.resultLength;
        j["number"] = nullptr;
    } else {
        j["result_hex"] = nullptr;
        j["result_text"] = nullptr;
        j["result_length"] = nullptr;
        j["number"] = numberJson(r.number);
    }
    j["arg_status"] = r.argStatus;
    j["outputs"] = outputsJson(r);
    j["messages"] = messagesJson(s.host->messages());
    j["slot"] = fn.slot;
    j["function"] = fn.name;
    j["wrote_outside_result"] = r.wroteOutsideResult;
    j["site_word"] = siteWordText(siteWord);
    return j;
}

void printHuman(std::ostream& out, const ResolvedSlot& fn, const hx::CallResult& r, const DriverSession& s,
                uint64_t siteWord) {
    out << "slot " << fn.slot << " (" << fn.name << ")\n";
    out << "status: " << r.status << " (" << statusHex(r.status) << ")\n";
    if (fn.kind == ResultKind::Character) {
        out << "result: \"" << toUtf8Text(s.encoding, r.bytes) << "\"\n";
        out << "result hex: " << toHex(r.bytes) << " (length " << r.resultLength << ")\n";
    } else {
        out << "result: " << formatNumber(r.number) << "\n";
    }
    // Only nonzero argument statuses are printed.
    for (size_t i = 0; i < r.argStatus.size(); ++i)
        if (r.argStatus[i] != 0)
            out << "argument " << i + 1 << " status: " << static_cast<int>(r.argStatus[i])
                << (r.argStatus[i] & ARG_STATUS_REJECTED ? " (rejected)" : "") << "\n";
    Json outputs = outputsJson(r);
    for (size_t i = 0; i < outputs.size(); ++i)
        out << "output " << i + 1 << ": "
            << (outputs[i].is_null() ? std::string("null") : outputs[i].is_string() ? outputs[i].get<std::string>()
                                                                                    : formatNumber(outputs[i].get<double>()))
            << "\n";
    // A zero site word is left out of the human form but always shown in JSON.
    if (siteWord != 0) out << "site word: " << siteWordText(siteWord) << "\n";
    if (r.wroteOutsideResult) out << "warning: the function wrote outside its result area\n";
}

int runCall(DriverContext& ctx, const CallSettings& settings, const std::vector<std::string>& words) {
    if (words.empty()) throw UsageError("call: FUNCTION is missing");
    // All option numbers are checked before the module is loaded, so a usage error never opens a
    // session.
    const int64_t repeat = parseInteger(settings.repeat, "--repeat", 1, INT64_MAX);
    const int64_t siteKind = parseInteger(settings.siteKind, "--site-kind", 0, 255);
    const int64_t maxLength = parseInteger(settings.maxLength, "--max-length", 0, MAX_LENGTH_LIMIT);

    hx::Encoding encoding;
    // The encoding is needed first, to convert text arguments to session bytes.
    if (!hx::parseEncoding(ctx.session.encoding, &encoding))
        throw UsageError("unknown encoding '" + ctx.session.encoding + "'");
    std::vector<hx::CallArg> args;
    // words[0] is FUNCTION; every later word is one argument.
    for (size_t i = 1; i < words.size(); ++i) args.push_back(parseArgument(words[i], encoding));
    // Overrides run after parsing because holdsDouble needs each argument's kind.
    applyOverrides(settings, args);

    hx::CallOptions options;
    options.callForm = settings.routine ? 2 : 1;
    options.siteKind = static_cast<uint8_t>(siteKind);
    options.maxLength = maxLength;
    options.fixed = settings.fixed;

    // Opened only after every argument is parsed, so bad arguments never load the module.
    std::unique_ptr<DriverSession> s = ctx.openSession();
    ResolvedSlot fn = resolveFunction(words[0], *s);
    hx::CallSite site(*s->host, fn.function, fn.kind);
    hx::CallResult result;
    // Every call uses the same arguments and options from one CallSite, so state the site keeps
    // (its word) carries from call to call; each result replaces the last.
    for (int64_t i = 0; i < repeat; ++i) result = site.call(args, options);
    if (ctx.json())
        ctx.out << writeJson(callJson(fn, result, *s, site.siteWord())) << "\n";
    else
        printHuman(ctx.out, fn, result, *s, site.siteWord());
    return EXIT_RAN;
}

}  // namespace

void addCallVerb(CLI::App& app, DriverContext& ctx) {
    // Shared so the settings outlive this function: the parser writes into them and the callback
    // and action read them later.
    auto s = std::make_shared<CallSettings>();
    CLI::App* sub = app.add_subcommand("call", "Call one slot of the session's function vector");
    sub->add_flag("--routine", s->routine, "routine form (callForm 2)");
    sub->add_option("--site-kind", s->siteKind, "the argument block's siteKind, 0 to 255 (default 0)");
    sub->add_option("--repeat", s->repeat, "call N times from one call site (N from 1)");
    sub->add_option("--max-length", s->maxLength, "the result buffer's maxLength, 0 to 2147483647 (default 32767)");
    sub->add_flag("--fixed", s->fixed, "a fixed result area of maxLength bytes");
    // One value per --flags, so the next word is not taken as a second assignment.
    sub->add_option("--flags", s->flags, "I=F: argument I's flags byte")->allow_extra_args(false);
    sub->add_option("--declared", s->declared, "I=L: argument I's declaredLength")->allow_extra_args(false);
    // FUNCTION and its arguments: everything from the first word that is not a call option, so
    // argument texts that look like options ("-5") stay arguments.
    sub->prefix_command();
    sub->footer("FUNCTION is a slot number 1..46 or a function name.\n"
                "ARG: TEXT | s:TEXT | x:HEX | n:NUMBER (n:. n:nan n:inf n:-inf) | null | out | nullout");
    sub->callback([&ctx, s, sub] {
        // remaining() holds FUNCTION and its arguments after the prefix command stops option
        // parsing; it is copied into the action because the parser is gone when the action runs.
        std::vector<std::string> words = sub->remaining();
        ctx.action = [&ctx, s, words] { return runCall(ctx, *s, words); };
    });
}

}  // namespace qpr::driver
