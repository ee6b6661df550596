// The driver's common part: the session options every verb shares, the context a verb runs in,
// the host session a verb works on, and the output helpers (number form, hex, JSON writing,
// messages) so that every verb prints the same way.
//
// A command runs in two steps. Parsing builds a fresh CLI::App whose verbs (add*Verb) store their
// options and, when their subcommand is the one given, set DriverContext::action. Running calls
// that action, which opens the host session with DriverContext::openSession and prints to
// DriverContext::out. Errors travel as exceptions: UsageError ends the command with exit status 2,
// HostError and WriteError with 1; each carries a one-line reason. With --json the reason is also
// printed as {"error": reason} on standard output, the shape a `batch` line gives.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hxhost/hxhost.h"

namespace CLI {
class App;
}

namespace qpr::driver {

using Json = nlohmann::ordered_json;

constexpr int EXIT_RAN = 0;
constexpr int EXIT_HOST_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// A command line the driver cannot use (exit status 2).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The module could not be loaded or the host failed (exit status 1).
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Standard output refused what the driver wrote (exit status 1): the output is lost, so the
// reason goes to standard error only.
struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The options given before the verb.
struct SessionOptions {
    std::string encoding = "utf-8";
    std::vector<std::string> texts;     // --set KEY=TEXT
    std::vector<std::string> numbers;   // --set-number KEY=NUMBER
    std::vector<std::string> integers;  // --set-integer KEY=INTEGER
    std::string startup;
    bool startupGiven = false;
    std::vector<std::string> options;   // --option NAME=VALUE
    bool noRdrand = false;
    bool json = false;
    std::string unicodeUnits = "8";
    std::string module = QPR_DEFAULT_MODULE;
};

// A host with the module started and one session open, its function vector built. Members are
// destroyed host first, so the library stays mapped until nothing can call into it.
struct DriverSession {
    std::unique_ptr<hx::Module> module;
    std::unique_ptr<hx::Host> host;
    hx::Session* session = nullptr;
    hx::Encoding encoding = hx::Encoding::Utf8;
    void** vector = nullptr;  // word 0 is the host's, words 1..46 the slots
    bool multiByte = false;
    bool utf8 = false;
};

struct DriverContext {
    DriverContext(std::ostream& out, std::ostream& err) : out(out), err(err) {}

    SessionOptions session;
    std::ostream& out;
    std::ostream& err;
    bool inBatch = false;           // a line of `batch`: JSON forced, no nested batch
    std::function<int()> action;    // set by the verb that was given

    bool json() const { return session.json || inBatch; }

    // Creates the host, applies the session options, loads and starts the module, opens the
    // session and builds its vector. Throws UsageError for unusable option values, HostError
    // when the module cannot be loaded or the host cannot give a vector.
    std::unique_ptr<DriverSession> openSession() const;
};

// ---- the verbs ---------------------------------------------------------------------------------

void addCallVerb(CLI::App& app, DriverContext& ctx);
void addInfoVerb(CLI::App& app, DriverContext& ctx);
void addBatchVerb(CLI::App& app, DriverContext& ctx);
// addRngVerb: see rng_verb.h.

// Parses and runs one command line (the words after the program name). Usage and host errors are
// reported on ctx.err with a one-line reason unless `reason` is given, which then receives it.
int runCommand(const std::vector<std::string>& words, DriverContext& ctx, std::string* reason = nullptr);

// Splits a line into words as a POSIX shell does: blanks separate words, single quotes keep
// everything, double quotes keep everything but \" \\ \$ \`, a backslash outside quotes keeps the
// next character, an unquoted # at the start of a word starts a comment. No expansions. Throws
// UsageError for an unterminated quote or a trailing backslash.
std::vector<std::string> splitWords(const std::string& line);

// ---- text ------------------------------------------------------------------------------------

// A command-line text (UTF-8) in the session encoding; throws UsageError naming `what` when the
// encoding cannot hold it.
std::string toSessionBytes(hx::Encoding encoding, const std::string& utf8, const std::string& what);
// Session bytes as UTF-8, invalid bytes as U+FFFD.
std::string toUtf8Text(hx::Encoding encoding, const std::string& bytes);

// ---- output helpers ----------------------------------------------------------------------------

// A double with 17 significant digits ("%.17g"), or "missing" (the host's missing value), "nan",
// "inf", "-inf".
std::string formatNumber(double d);
// The same as JSON: a number, or the string for the special values.
Json numberJson(double d);
std::string toHex(const void* data, size_t n);
std::string toHex(const std::string& bytes);
// "0x%08x"
std::string statusHex(uint32_t status);

// Writes a JSON value in one line with ", " and ": " separators; doubles with 17 significant
// digits; texts that are not valid UTF-8 get U+FFFD.
std::string writeJson(const Json& value);

Json messageJson(const hx::Message& m);
Json messagesJson(const std::vector<hx::Message>& messages);

// Writes bytes to `out`, or flushes it, and throws WriteError when the stream refuses them;
// `checkWritten` only checks (after text written with <<).
void writeBytes(std::ostream& out, const void* data, size_t n);
inline void writeBytes(std::ostream& out, const std::string& text) { writeBytes(out, text.data(), text.size()); }
void flushChecked(std::ostream& out);
void checkWritten(std::ostream& out);

// Parses "KEY=VALUE" (throws UsageError naming `option` when there is no '=' or the key is empty).
std::pair<std::string, std::string> splitAssignment(const std::string& text, const char* option);

// Strict numbers for command-line values. Integers are decimal, or hexadecimal after "0x"; a value
// that is not a whole number of the given range throws UsageError naming `what` and the range
// ("--count must be an integer from 0 to 18446744073709551615, got '-1'"). A double that is not a
// number, or whose magnitude is beyond the largest double, throws the same way.
double parseDouble(const std::string& text, const std::string& what);
int64_t parseInteger(const std::string& text, const std::string& what, int64_t min = INT64_MIN,
                     int64_t max = INT64_MAX);
uint64_t parseUnsigned(const std::string& text, const std::string& what, uint64_t min = 0,
                       uint64_t max = UINT64_MAX);

}  // namespace qpr::driver
