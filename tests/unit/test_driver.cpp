// End-to-end tests of the qpr driver: the built program is run as a user or a script runs it, and
// its exit status, standard output and JSON are checked.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Handed to posix_spawn so the driver runs with this test program's environment.
extern char** environ;

namespace {

using json = nlohmann::ordered_json;

// exitCode stays -1 when the driver could not be started, because runQpr sets it only after a
// successful spawn.
struct DriverRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads the whole file as bytes; binary mode keeps the driver's output exactly as written.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch folder of this test program's own, removed at exit.
class Scratch {
public:
    // mkdtemp replaces the Xs in place with a unique name. If it fails, /tmp itself is used, so
    // file() still has a folder to write in.
    Scratch() {
        char templ[] = "/tmp/qpr-driver-test.XXXXXX";
        const char* made = mkdtemp(templ);
        dir_ = made ? made : "/tmp";
    }
    // Only files made through file() are removed; rmdir then succeeds only if nothing else was
    // left in the folder.
    ~Scratch() {
        for (const auto& f : files_) std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    // Always creates or truncates the file, even with no content. runQpr opens its files without
    // O_CREAT, so they must exist before the spawn.
    std::string file(const std::string& name, const std::string& content = "") {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        files_.push_back(path);
        return path;
    }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

// A function-local static: made on first use and destroyed at program exit, so the folder outlives
// every test that uses it.
Scratch& scratch() {
    static Scratch s;
    return s;
}

// Starts the driver with the given words and file actions; no shell is involved. 0 when it could
// not be started.
pid_t spawnDriver(const std::vector<std::string>& words, const posix_spawn_file_actions_t* actions) {
    // QPR_DRIVER is the program's path, fixed at build time. It becomes argv[0] and is also the
    // path posix_spawn starts.
    std::vector<std::string> argv{QPR_DRIVER};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> cargv;
    // data() gives the non-const char* that posix_spawn's argv wants. The pointers stay valid
    // because argv is not changed after this.
    for (auto& a : argv) cargv.push_back(a.data());
    // posix_spawn needs a null entry to end argv.
    cargv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp, so the path is used as given, with no PATH search and no
    // shell quoting. It returns 0 on success.
    return posix_spawn(&pid, argv[0].c_str(), actions, nullptr, cargv.data(), environ) == 0 ? pid : 0;
}

// Waits for the driver until `deadline`, then kills it: a driver that runs away (a count or repeat
// taken as some huge number, output that never stops) fails the test instead of hanging it.
// Its exit status (128 + the signal when a signal ended it), and whether it ended by itself.
int waitForDriver(pid_t pid, std::chrono::steady_clock::time_point deadline, bool* ended = nullptr) {
    // Polls every 2 ms with WNOHANG, so a deadline that passes is noticed within a few
    // milliseconds.
    int status = 0;
    bool byItself = true;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            // After SIGKILL the blocking waitpid reaps the child, so it does not stay as a zombie
            // and status holds the signal.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            byItself = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (ended) *ended = byItself;
    // A killed driver reports 128 + 9 = 137, told apart from any exit status the driver itself can
    // return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the driver with the given words and standard input. Standard output goes to `outPath` when
// one is given (and is then not read back).
DriverRun runQpr(const std::vector<std::string>& words, const std::string& input = "", const char* outPath = nullptr) {
    // The process id and a running counter give each run its own in, out and err files, even
    // across repeated runs of one test.
    static int counter = 0;
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++counter);
    std::string in = scratch().file("in-" + tag, input);
    // A given path such as /dev/full is used directly and is not registered for removal.
    std::string out = outPath ? outPath : scratch().file("out-" + tag);
    std::string err = scratch().file("err-" + tag);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the scratch files onto descriptors 0, 1 and 2 in the child only. Without O_CREAT each
    // must already exist, which file() ensures.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_TRUNC, 0);
    DriverRun r;
    // On a failed spawn nothing is waited for, and the files read below are the empty ones just
    // made.
    if (pid_t pid = spawnDriver(words, &actions))
        r.exitCode = waitForDriver(pid, std::chrono::steady_clock::now() + std::chrono::seconds(60));
    posix_spawn_file_actions_destroy(&actions);
    // Output sent to a given path is not read back, since it may be a device such as /dev/full.
    if (!outPath) r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

// Splits on newlines. A last line without a newline still counts, and a final newline does not add
// an empty line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) result.push_back(line);
    return result;
}

// Expects exactly one line of output. With none it returns a null value instead of parsing, so the
// caller's checks fail instead of throwing.
json parseOne(const DriverRun& r) {
    auto ls = lines(r.out);
    EXPECT_EQ(ls.size(), 1u) << r.out;
    return ls.empty() ? json() : json::parse(ls[0]);
}

// ---- exit statuses and usage errors -------------------------------------------------------------

struct ExitCase {
    // The description shown when a check fails.
    const char* what;
    std::vector<std::string> words;
    // 0 for a command line the driver runs, 2 for one it cannot use, 1 when the module cannot be
    // loaded.
    int exitCode;
    // A part of the one-line reason: for a value out of range, the option and its range.
    std::string reasonHas = "";
};

// Scanning stops at the first verb word, so --json counts only before it. {"info", "--json"} gives
// false and expects empty standard output; {"--json", "call", …} gives true.
bool jsonBeforeVerb(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        if (w == "call" || w == "rng" || w == "info" || w == "batch") return false;
        if (w == "--json") return true;
    }
    return false;
}

class DriverExitStatus : public ::testing::TestWithParam<ExitCase> {};

// Every command line the driver cannot use: exit status 2 and a one-line reason on standard error
// that says what to change; with --json the same reason as {"error": …} on standard output.
TEST_P(DriverExitStatus, MatchesTheCommandLine) {
    // Runs one command line and checks its exit status, then the shape of its error output.
    const ExitCase& c = GetParam();
    DriverRun r = runQpr(c.words);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\nstdout: " << r.out << "\nstderr: " << r.err;
    // A command that ran is checked only for its status; its output is covered by the other tests.
    if (c.exitCode == 0) return;
    ASSERT_EQ(lines(r.err).size(), 1u) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.reasonHas), std::string::npos) << c.what << ": " << r.err;
    // Without --json in front of the verb the reason goes to standard error only, and standard
    // output must stay empty.
    if (!jsonBeforeVerb(c.words)) {
        EXPECT_TRUE(r.out.empty()) << c.what << ": " << r.out;
        return;
    }
    json j = parseOne(r);
    ASSERT_TRUE(j.is_object() && j.contains("error")) << c.what << ": " << r.out;
    // In JSON mode standard error still carries the same reason, prefixed "qpr: ", so the two
    // texts must agree exactly.
    EXPECT_EQ("qpr: " + j["error"].get<std::string>() + "\n", r.err) << c.what;
}

// 2^64 - 1, the largest value a 64-bit unsigned option takes, and 2^64, one past it.
const std::string MAX_U64 = "18446744073709551615";
const std::string OVER_U64 = "18446744073709551616";

// Cases are named "case" plus their index, because the descriptions hold blanks and punctuation a
// test name cannot contain.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverExitStatus,
    ::testing::Values(
        ExitCase{"a call that ran", {"call", "COMPARE", "abc", "abd"}, 0},
        ExitCase{"a rejected argument is output, not failure", {"--json", "call", "COMPARE", "n:1", "abc"}, 0},
        ExitCase{"a call by slot number", {"--json", "call", "1", "a", "b"}, 0},
        ExitCase{"info", {"info"}, 0},
        ExitCase{"a count in hexadecimal", {"rng", "--count", "0x2"}, 0},
        ExitCase{"no verb", {}, 2, "no verb given (call, rng, info or batch)"},
        ExitCase{"unknown verb", {"frobnicate"}, 2, "unknown verb 'frobnicate' (call, rng, info or batch)"},
        ExitCase{"unknown verb, JSON", {"--json", "frobnicate"}, 2, "unknown verb 'frobnicate'"},
        ExitCase{"unknown session option", {"--frob", "info"}, 2, "'--frob' is not a session option"},
        ExitCase{"unknown encoding", {"--encoding", "ebcdic", "info"}, 2, "unknown encoding 'ebcdic'"},
        ExitCase{"session option after the verb", {"info", "--json"}, 2, "--json"},
        ExitCase{"call without a function", {"call"}, 2, "FUNCTION is missing"},
        ExitCase{"unknown function name", {"call", "NO_SUCH_FUNCTION", "a"}, 2, "'NO_SUCH_FUNCTION'"},
        ExitCase{"unknown function name, JSON", {"--json", "call", "NO_SUCH_FUNCTION", "a"}, 2, "'NO_SUCH_FUNCTION'"},
        ExitCase{"slot number 0", {"call", "0", "a"}, 2, "from 1 to 46, got '0'"},
        ExitCase{"slot number 47", {"call", "47", "a"}, 2, "from 1 to 46, got '47'"},
        ExitCase{"slot number beyond 32 bits", {"call", "4294967297", "a"}, 2, "from 1 to 46, got '4294967297'"},
        ExitCase{"multi-byte name in a single-byte session", {"--encoding", "latin1", "call", "mb_find_string", "a", "b"}, 2, "mb_find_string"},
        ExitCase{"odd hex digits", {"call", "COMPARE", "x:414", "a"}, 2, "odd number of hexadecimal digits"},
        ExitCase{"bad hex digit", {"call", "COMPARE", "x:4g", "a"}, 2, "not a hexadecimal digit"},
        ExitCase{"bad number", {"call", "COMPARE", "n:abc", "a"}, 2, "'abc' is not a number"},
        ExitCase{"number beyond a double", {"call", "COMPARE", "n:1e999", "a"}, 2, "from -1.7976931348623157e+308 to 1.7976931348623157e+308, got '1e999'"},
        ExitCase{"--flags for a missing argument", {"call", "--flags", "3=2", "COMPARE", "a", "b"}, 2, "--flags I (the argument) must be an integer from 1 to 2, got '3'"},
        ExitCase{"--flags too large", {"call", "--flags", "1=256", "COMPARE", "a", "b"}, 2, "--flags 1=F (a flags byte) must be an integer from 0 to 255, got '256'"},
        ExitCase{"--flags marking a number as a character value", {"call", "--flags", "1=2", "COMPARE", "n:1", "abc"}, 2, "argument 1 holds a number"},
        ExitCase{"--flags marking an output as a character value", {"call", "--flags", "3=10", "COMPARE", "a", "b", "out"}, 2, "argument 3 holds a number"},
        ExitCase{"--declared without a value", {"call", "--declared", "1", "COMPARE", "a", "b"}, 2, "--declared expects KEY=VALUE"},
        ExitCase{"--declared below -1", {"call", "--declared", "1=-2", "COMPARE", "a", "b"}, 2, "--declared 1=L must be an integer from -1 to 9223372036854775807, got '-2'"},
        ExitCase{"--repeat 0", {"call", "--repeat", "0", "COMPARE", "a", "b"}, 2, "--repeat must be an integer from 1 to 9223372036854775807, got '0'"},
        ExitCase{"--repeat beyond 64 bits", {"call", "--repeat", "99999999999999999999", "COMPARE", "a", "b"}, 2, "--repeat must be an integer from 1 to 9223372036854775807"},
        ExitCase{"--site-kind 256", {"call", "--site-kind", "256", "COMPARE", "a", "b"}, 2, "--site-kind must be an integer from 0 to 255, got '256'"},
        ExitCase{"--site-kind beyond 32 bits", {"call", "--site-kind", "4294967368", "COMPARE", "a", "b"}, 2, "--site-kind must be an integer from 0 to 255"},
        ExitCase{"--max-length negative", {"call", "--max-length", "-1", "COMPARE", "a", "b"}, 2, "--max-length must be an integer from 0 to 2147483647, got '-1'"},
        ExitCase{"--max-length of a fixed area beyond memory", {"call", "--fixed", "--max-length", "99999999999999", "COMPARE", "a", "b"}, 2, "--max-length must be an integer from 0 to 2147483647"},
        ExitCase{"--set without =", {"--set", "KEY", "info"}, 2, "--set expects KEY=VALUE"},
        ExitCase{"--set-number not a number", {"--set-number", "hxbug.RNGSEED=x", "info"}, 2, "'x' is not a number"},
        ExitCase{"--set-integer beyond 64 bits", {"--set-integer", "K=9223372036854775808", "info"}, 2, "--set-integer K must be an integer from -9223372036854775808 to 9223372036854775807"},
        ExitCase{"--unicode-units 7", {"--unicode-units", "7", "info"}, 2, "--unicode-units must be 8 or 16, got '7'"},
        ExitCase{"--unicode-units beyond 32 bits", {"--unicode-units", "4294967304", "info"}, 2, "--unicode-units must be 8 or 16"},
        ExitCase{"text the session encoding cannot hold", {"--encoding", "latin1", "call", "COMPARE", "\xE2\x82\xAC", "a"}, 2, "cannot hold this text"},
        ExitCase{"--count -1", {"rng", "--count", "-1"}, 2, "--count must be an integer from 0 to " + MAX_U64 + ", got '-1'"},
        ExitCase{"--count 2^64", {"rng", "--count", OVER_U64}, 2, "--count must be an integer from 0 to " + MAX_U64},
        ExitCase{"--count 2^64, JSON", {"--json", "rng", "--count", OVER_U64}, 2, "--count must be an integer from 0 to " + MAX_U64},
        ExitCase{"--seed 2^64", {"rng", "--seed", OVER_U64}, 2, "--seed must be an integer from 0 to " + MAX_U64},
        ExitCase{"--key -1", {"rng", "--key", "-1"}, 2, "--key must be an integer from 0 to " + MAX_U64},
        ExitCase{"--stream 2^64", {"rng", "--stream", OVER_U64}, 2, "--stream must be an integer from 0 to " + MAX_U64},
        ExitCase{"--seed-number beyond a double", {"rng", "--seed-number", "-1e400"}, 2, "--seed-number must be a number from -1.7976931348623157e+308"},
        ExitCase{"--load-options -1", {"rng", "--load", "00", "--load-options", "-1"}, 2, "--load-options must be an integer from 0 to " + MAX_U64},
        ExitCase{"--dump32 beyond 32 bits", {"rng", "--dump32", "4294967301"}, 2, "--dump32 must be an integer from 0 to 2147483647, got '4294967301'"},
        ExitCase{"--dump64 negative", {"rng", "--dump64", "-1"}, 2, "--dump64 must be an integer from 0 to 2147483647, got '-1'"},
        ExitCase{"--op slot beyond 32 bits", {"rng", "--op", "slot:4294967310"}, 2, "--op slot:N must be an integer from 0 to 35, got '4294967310'"},
        ExitCase{"--op slot 36", {"rng", "--op", "slot:36"}, 2, "from 0 to 35"},
        ExitCase{"--op slot 19", {"rng", "--op", "slot:19"}, 2, "slot 19 is not a draw: no method record fills it"},
        ExitCase{"--op seed32", {"rng", "--op", "seed32"}, 2, "slot 4 (seed32) is not a draw: it seeds the state (use --seed)"},
        ExitCase{"--op dump64 by number", {"rng", "--op", "slot:2"}, 2, "slot 2 (dump64) is not a draw"},
        ExitCase{"--op unknown", {"rng", "--op", "nextWord"}, 2, "unknown operation 'nextWord'"},
        ExitCase{"--format unknown", {"rng", "--format", "octal"}, 2, "--format must be dec, hex, g17 or raw, got 'octal'"},
        ExitCase{"--format raw with --json", {"--json", "rng", "--format", "raw"}, 2, "--format raw cannot be used with --json"},
        ExitCase{"missing batch file", {"batch", "/nonexistent/qpr-batch-file"}, 2, "cannot read /nonexistent/qpr-batch-file"},
        ExitCase{"batch of a folder", {"batch", "/"}, 2, "cannot read /: it is a folder"},
        ExitCase{"module that cannot be loaded", {"--module", "/nonexistent/qprwunls.so", "info"}, 1, "cannot load module"},
        ExitCase{"module that cannot be loaded, JSON", {"--json", "--module", "/nonexistent/qprwunls.so", "info"}, 1, "cannot load module"},
        ExitCase{"module that cannot be loaded, call", {"--module", "/nonexistent/qprwunls.so", "call", "COMPARE", "a", "b"}, 1, "cannot load module"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return "case" + std::to_string(info.index); });

// ---- output --------------------------------------------------------------------------------------

// Standard output that refuses every write: the driver says so and exits 1, whatever the verb.
TEST(DriverOutput, FailedWritesEndWithStatusOne) {
    // One command per verb and output mode, raw output and a count of 0 included, so no path
    // through the driver can skip the write check.
    const std::vector<std::vector<std::string>> commands = {
        {"rng", "--count", "3"},
        {"rng", "--count", "3", "--format", "raw"},
        {"rng", "--count", "0", "--format", "raw"},
        {"--json", "rng", "--count", "3"},
        {"call", "COMPARE", "abc", "abd"},
        {"--json", "call", "COMPARE", "abc", "abd"},
        {"info"},
        {"batch"},
        {"--help"},
    };
    for (const auto& words : commands) {
        // Every write to /dev/full fails for lack of space. The input line gives batch something
        // to run.
        DriverRun r = runQpr(words, "call COMPARE a b\n", "/dev/full");
        std::string command;
        // Joins the words so a failing case shows which command it was.
        for (const auto& w : words) command += w + " ";
        EXPECT_EQ(r.exitCode, 1) << command << r.err;
        EXPECT_NE(r.err.find("qpr: cannot write to standard output"), std::string::npos) << command << r.err;
    }
}

// What readFirstLineAndClose saw of a driver writing into a pipe.
struct PipedRun {
    std::string firstLine;  // up to the first newline, at most 4 KiB of it
    bool ended = false;     // the driver ended after the reader closed the pipe
};

// Runs the driver into a pipe, reads its first line (or the start of it), closes the pipe as
// `head -1` does, and sees
// whether the driver then ends. Each wait is bounded, so a driver that never writes or never
// stops fails the test instead of hanging it.
PipedRun readFirstLineAndClose(const std::vector<std::string>& words) {
    // result starts empty with ended false, which is what a failed pipe() returns.
    PipedRun result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The driver's standard output becomes the pipe's write end, and the child closes its copy of
    // the read end.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Standard error is thrown away; only standard output matters here.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawnDriver(words, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The test closes its own write end, so once the driver is gone read() sees end of file
    // instead of blocking.
    close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reads until a newline, 4 KiB, or the shared 30-second deadline, whichever comes first. A
    // failed spawn (pid 0) skips the loop.
    while (pid && result.firstLine.find('\n') == std::string::npos && result.firstLine.size() < 4096 &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // poll waits at most 100 ms, so the deadline is checked again even when the driver writes
        // nothing.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        // 0 is end of file (the driver ended) and a negative value is an error; either stops the
        // reading.
        if (n <= 0) break;
        result.firstLine.append(buffer, static_cast<size_t>(n));
    }
    // With no newline read, find gives npos and the whole text read so far is kept.
    result.firstLine = result.firstLine.substr(0, result.firstLine.find('\n'));
    // With the read end closed no reader is left, so the driver's next write fails. That is what
    // should make it end by itself before the deadline.
    close(fds[0]);
    // The same deadline bounds the wait, so reading and waiting together stay within 30 seconds.
    if (pid) waitForDriver(pid, deadline, &result.ended);
    return result;
}

// Draws are written as they are made: the first line of the largest count arrives at once and the
// driver stops when its reader goes, in text and in JSON alike.
TEST(DriverOutput, RngStreamsItsDrawsWhateverTheCount) {
    // The largest count means the draws cannot all be made before the first one is written. For
    // seed 5489 the first 32-bit draw of MT19937 is 3499211612.
    PipedRun text = readFirstLineAndClose({"rng", "--method", "MT32", "--seed", "5489", "--op", "next32", "--count", MAX_U64});
    EXPECT_EQ(text.firstLine, "3499211612");
    EXPECT_TRUE(text.ended);

    PipedRun json = readFirstLineAndClose({"--json", "rng", "--method", "MT32", "--seed", "5489", "--op", "next32", "--count", MAX_U64});
    // rfind with position 0 is a prefix test: the object must open with setup_status.
    EXPECT_EQ(json.firstLine.rfind("{\"setup_status\": 0, ", 0), 0u) << json.firstLine.substr(0, 200);
    // The first two draws must already be in the first line, so the JSON array is written as the
    // draws are made, not at the end.
    EXPECT_NE(json.firstLine.find("\"draws\": [\"3499211612\", \"581869302\", "), std::string::npos)
        << json.firstLine.substr(0, 600);
    EXPECT_TRUE(json.ended);
}

// ---- call ----------------------------------------------------------------------------------------

TEST(DriverCall, HumanOutputShowsTheNumber) {
    // Only looks for the number and the status anywhere in the human-readable output; its layout
    // is not fixed.
    DriverRun r = runQpr({"call", "COMPARE", "abc", "abd"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("-3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status: 0"), std::string::npos) << r.out;
}

TEST(DriverCall, JsonNumericResultHasEveryField) {
    // Hex arguments in a latin1 session, so the bytes compared are exactly the ones given.
    DriverRun r = runQpr({"--json", "--encoding", "latin1", "call", "COMPARE", "x:414243", "x:616264", "x:69"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // In JSON mode the host's messages go into the messages array instead.
    EXPECT_TRUE(r.err.empty()) << "JSON mode keeps messages out of stderr: " << r.err;
    json j = parseOne(r);
    EXPECT_EQ(j["status"], 0);
    EXPECT_EQ(j["status_hex"], "0x00000000");
    EXPECT_EQ(j["kind"], "num");
    // The result of this comparison, -3, is the value the human-readable test above looks for.
    EXPECT_EQ(j["number"], -3);
    EXPECT_TRUE(j["result_hex"].is_null());
    EXPECT_TRUE(j["result_text"].is_null());
    EXPECT_TRUE(j["result_length"].is_null());
    // One entry per argument passed, modifier included.
    EXPECT_EQ(j["arg_status"], json::array({0, 0, 0}));
    EXPECT_EQ(j["outputs"], json::array());
    EXPECT_TRUE(j["messages"].is_array());
    // The contract's fields come first, in its order.
    std::vector<std::string> keys;
    // ordered_json keeps keys in insertion order, so this walk sees the order in which the driver
    // wrote them.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    std::vector<std::string> contract{"status", "status_hex", "kind", "result_hex", "result_text",
                                      "result_length", "number", "arg_status", "outputs", "messages"};
    // Only the leading keys are fixed; any further fields may follow them.
    ASSERT_GE(keys.size(), contract.size());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + contract.size()), contract);
    // Integral numbers print without a fraction.
    EXPECT_NE(r.out.find("\"number\": -3,"), std::string::npos) << r.out;
}

TEST(DriverCall, JsonCharacterResultShape) {
    DriverRun r = runQpr({"--json", "call", "COMPRESS", "a b c"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json j = parseOne(r);
    EXPECT_EQ(j["kind"], "chr");
    EXPECT_TRUE(j["number"].is_null());
    ASSERT_TRUE(j["result_hex"].is_string());
    ASSERT_TRUE(j["result_text"].is_string());
    ASSERT_TRUE(j["result_length"].is_number_integer());
    // Two hex digits per result byte.
    EXPECT_EQ(j["result_hex"].get<std::string>().size(), 2 * j["result_length"].get<size_t>());
    char hex[16];
    // status_hex is status as eight lowercase hex digits after 0x.
    std::snprintf(hex, sizeof hex, "0x%08x", j["status"].get<unsigned>());
    EXPECT_EQ(j["status_hex"], hex);
}

TEST(DriverCall, TextIsConvertedToTheSessionEncoding) {
    // "é" on the command line is the byte E9 in a latin1 session and C3 A9 in a UTF-8 one.
    DriverRun latin1 = runQpr({"--json", "--encoding", "latin1", "call", "COMPARE", "\xC3\xA9", "x:e9"});
    ASSERT_EQ(latin1.exitCode, 0) << latin1.err;
    EXPECT_EQ(parseOne(latin1)["number"], 0);
    // The s: prefix marks a text argument, and with no --encoding the UTF-8 bytes pass through
    // unchanged.
    DriverRun utf8 = runQpr({"--json", "call", "COMPARE", "s:\xC3\xA9", "x:c3a9"});
    ASSERT_EQ(utf8.exitCode, 0) << utf8.err;
    EXPECT_EQ(parseOne(utf8)["number"], 0);
}

TEST(DriverCall, OutputArgumentsAndSpecialNumbers) {
    // Output arguments the function leaves alone keep the host's missing value; a null one is null.
    DriverRun r = runQpr({"--json", "call", "COMPARE", "abc", "abd", "out", "nullout"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json j = parseOne(r);
    // outputs holds the two output arguments only; arg_status covers all four.
    ASSERT_EQ(j["outputs"].size(), 2u) << r.out;
    EXPECT_EQ(j["outputs"][0], "missing");
    EXPECT_TRUE(j["outputs"][1].is_null());
    EXPECT_EQ(j["arg_status"].size(), 4u);
}

TEST(DriverCall, RejectedArgumentIsReportedInArgStatus) {
    // A NaN number in COMPARE's first argument.
    DriverRun r = runQpr({"--json", "call", "COMPARE", "n:nan", "abc"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json j = parseOne(r);
    // The rejection is only checked when the status reports one; either way status_hex must match
    // status below.
    if (j["status"] != 0) {
        bool anyRejected = false;
        // Bit 0 of an argument's status marks it as rejected.
        for (const auto& s : j["arg_status"]) anyRejected = anyRejected || (s.get<int>() & 1);
        EXPECT_TRUE(anyRejected) << r.out;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", j["status"].get<unsigned>());
    EXPECT_EQ(j["status_hex"], hex);
}

// The slot a name gives depends on the session encoding: CAT in latin1 and KSTRCAT in UTF-8 both
// resolve to 19, while find_string is 4 in both.
TEST(DriverCall, NamesResolveToTheLowestSlotOfThisSessionsVector) {
    struct Case {
        const char* encoding;
        const char* name;
        int slot;
    };
    const Case cases[] = {
        {"latin1", "find_string", 4},   {"utf-8", "mb_find_string", 9}, {"utf-8", "find_string", 4},
        {"latin1", "KSUBSTR", 21},      {"utf-8", "KSUBSTRB", 22},      {"latin1", "CAT", 19},
        {"utf-8", "KSTRCAT", 19},       {"none", "COMPARE", 1},         {"latin1", "reverse", 16},
    };
    for (const Case& c : cases) {
        // Every name is called with the same two text arguments; only the slot field is checked.
        DriverRun r = runQpr({"--json", "--encoding", c.encoding, "call", c.name, "a", "b"});
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        EXPECT_EQ(parseOne(r)["slot"], c.slot) << c.encoding << " " << c.name;
    }
}

// A repeated call must print the result of its last call, which equals that of a single call.
TEST(DriverCall, RepeatShowsTheLastCall) {
    DriverRun once = runQpr({"--json", "call", "COMPARE", "abc", "abd"});
    DriverRun thrice = runQpr({"--json", "call", "--repeat", "3", "COMPARE", "abc", "abd"});
    ASSERT_EQ(thrice.exitCode, 0) << thrice.err;
    EXPECT_EQ(parseOne(thrice)["number"], parseOne(once)["number"]);
}

// COMPRESS with O from a site with a persistent word caches its table there; the later calls
// reuse it and give the same result.
TEST(DriverCall, RepeatKeepsTheSiteWordBetweenCalls) {
    // Site kind 72 is one of the kinds the CAT tests treat as having a persistent word.
    const std::vector<std::string> call = {"--json", "--encoding", "latin1", "call", "--site-kind", "72"};
    auto withRepeat = [&](const char* n) {
        std::vector<std::string> args = call;
        // The same COMPRESS call each time: "-" removed from "a-b c-" with modifiers "ot", so the
        // expected text is "ab c".
        for (const char* w : {"--repeat", n, "COMPRESS", "a-b c-", "-", "ot"}) args.push_back(w);
        return runQpr(args);
    };
    DriverRun once = withRepeat("1");
    DriverRun thrice = withRepeat("3");
    ASSERT_EQ(thrice.exitCode, 0) << thrice.err;
    EXPECT_EQ(parseOne(once)["result_text"], "ab c");
    EXPECT_EQ(parseOne(thrice)["result_text"], "ab c");
    // After repeated calls the site word is no longer zero, which shows the table was kept there.
    EXPECT_NE(parseOne(thrice)["site_word"], "0x0000000000000000");
    DriverRun plain = runQpr({"--json", "--encoding", "latin1", "call", "COMPRESS", "a-b c-", "-", "ot"});
    // Without --site-kind the word stays zero, and the result matches the cached path.
    EXPECT_EQ(parseOne(plain)["site_word"], "0x0000000000000000") << "an ordinary site keeps no table";
}

// Substrings and concatenation as a user calls them.
TEST(DriverCall, SubstringsAndConcatenation) {
    // Slots are given by number in the last two rows, so these run whatever the names resolve to.
    const struct {
        std::vector<std::string> words;
        const char* hex;
    } cases[] = {
        {{"--json", "call", "substring", "abcdef", "n:-1", "n:3"}, "61"},
        {{"--json", "--encoding", "utf-8", "call", "21", "x:61c3a962", "n:2", "n:1"}, "c3a9"},
        {{"--json", "--encoding", "utf-8", "call", "19", "x:61e282", "x:ac62"}, "6162"},
    };
    for (const auto& c : cases) {
        DriverRun r = runQpr(c.words);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        json j = parseOne(r);
        EXPECT_EQ(j["status"], 0);
        EXPECT_EQ(j["result_hex"], c.hex);
    }
}

// CAT counts its truncations in the site word: five calls speak (the fifth also says it is the
// last), the sixth is silent; every call reports the truncation in its status.
TEST(DriverCall, CatTruncationsCountedPerSite) {
    // Six calls at a fixed 4-byte result, each joining "abc" and "def".
    DriverRun r = runQpr({"--json", "--encoding", "latin1", "call", "--site-kind", "104", "--repeat", "6", "--fixed",
                          "--max-length", "4", "CAT", "abc", "def"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json j = parseOne(r);
    // The status of the last call; each call reports the truncation there, the sixth included.
    EXPECT_EQ(j["status"], 0x0001D804);
    EXPECT_EQ(j["result_text"], "abcd");
    // The second piece is the one that did not fit, so it carries the flag.
    EXPECT_EQ(j["arg_status"], json::array({0, 1}));
    // The word counts all six truncations.
    EXPECT_EQ(j["site_word"], "0x0000000000000006");
    std::vector<int> numbers;
    for (const auto& m : j["messages"]) numbers.push_back(m["number"].get<int>());
    // Messages from all six calls: the fifth call gives both 28 and 29, the sixth gives none, so
    // six numbers in all.
    EXPECT_EQ(numbers, (std::vector<int>{28, 28, 28, 28, 28, 29}));
    // Inserts: the function, the 6 bytes needed for "abcdef" and the 4 bytes of room.
    EXPECT_EQ(j["messages"][0]["inserts"], json::array({"CAT", "6", "4"}));
}

// The word scan and the count as people try them first.
TEST(DriverCall, ScanAndCountExamples) {
    // Word 2 of "The quick fox" with the default delimiters.
    json quick = parseOne(runQpr({"--json", "call", "SCAN", "The quick fox", "n:2"}));
    EXPECT_EQ(quick["result_text"], "quick");
    // A negative count takes words from the end. With comma delimiters and m, the second word from
    // the end of "a,,b" is the empty one between the commas.
    json empty = parseOne(runQpr({"--json", "call", "SCAN", "a,,b", "n:-2", ",", "m"}));
    EXPECT_EQ(empty["status"], 0);
    EXPECT_EQ(empty["result_length"], 0) << "the empty word between the commas";
    json count = parseOne(runQpr({"--json", "call", "COUNT", "abababab", "abab"}));
    EXPECT_EQ(count["number"], 2);
    // As a routine SCAN fills its two output arguments: "cd" starts at byte 4 of "ab cd" and is 2
    // bytes long.
    json routine = parseOne(runQpr({"--json", "call", "--routine", "SCAN", "ab cd", "n:2", "out", "out"}));
    EXPECT_EQ(routine["outputs"], json::array({4, 2}));
}

// SCAN with O builds its set once: the later calls of a repeated site read no modifiers, so the
// warning about an unknown letter comes once.
TEST(DriverCall, ScanCachesItsSetForARepeatedSite) {
    // Word 2 of "a-b c" with "-" as the delimiter is "b c". The modifiers "oe" are read on the
    // first call only, so their warning appears once in three calls.
    DriverRun r = runQpr({"--json", "--encoding", "latin1", "call", "--site-kind", "72", "--repeat", "3", "SCAN",
                          "a-b c", "n:2", "-", "oe"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json j = parseOne(r);
    EXPECT_EQ(j["result_text"], "b c");
    EXPECT_EQ(j["messages"].size(), 1u) << r.out;
    EXPECT_NE(j["site_word"], "0x0000000000000000");
}

TEST(DriverCall, ArgumentsThatLookLikeOptionsStayArguments) {
    // Words after the function name are arguments even when they start with "-" or "--", so
    // COMPARE gets two.
    DriverRun r = runQpr({"--json", "call", "COMPARE", "-5", "--fixed"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(parseOne(r)["arg_status"].size(), 2u);
}

// A modifier byte that is not UTF-8 reaches the terminal and the JSON as hex, in the host's wording.
TEST(DriverCall, MessagesShowRawBytesAsHex) {
    // The byte FF appears as the four characters \xFF; the C++ literal doubles the backslash.
    const std::string text = "The modifier \"\\xFF\" in the COMPARE function is not valid. The following modifiers "
                             "can be used: I, L, N, and :.";
    DriverRun human = runQpr({"--encoding", "latin1", "call", "COMPARE", "abc", "abd", "x:ff"});
    ASSERT_EQ(human.exitCode, 0) << human.err;
    EXPECT_EQ(human.err, text + "\n");
    DriverRun r = runQpr({"--json", "--encoding", "latin1", "call", "COMPARE", "abc", "abd", "x:ff"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json j = parseOne(r);
    ASSERT_EQ(j["messages"].size(), 1u) << r.out;
    EXPECT_EQ(j["messages"][0]["text"], text);
    // The inserts put the modifier before the function name, in the host's message order.
    EXPECT_EQ(j["messages"][0]["inserts"], json::array({"\\xFF", "COMPARE"}));
}

// ---- info ----------------------------------------------------------------------------------------

TEST(DriverInfo, JsonHasTheRecordsAndExactlyTwoExports) {
    DriverRun r = runQpr({"--json", "info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json j = parseOne(r);
    // Hex lengths are twice the byte sizes: 352, 76 and 208 bytes.
    EXPECT_EQ(j["image_information_hex"].get<std::string>().size(), 704u);
    EXPECT_EQ(j["descriptor_hex"].get<std::string>().size(), 152u);
    EXPECT_EQ(j["version_record_hex"].get<std::string>().size(), 416u);
    std::vector<std::string> exports = j["exports"].get<std::vector<std::string>>();
    // Sorted first, because the order in which the exports are listed is not fixed.
    std::sort(exports.begin(), exports.end());
    EXPECT_EQ(exports, (std::vector<std::string>{"hxvercn1", "mcn_main"}));
    // QPR_DEFAULT_MODULE is the path fixed at build time that the driver loads when no --module is
    // given.
    EXPECT_EQ(j["module"], QPR_DEFAULT_MODULE);
    EXPECT_EQ(j["image_information"]["marker"], "QPR_Image_Information=");
    EXPECT_EQ(j["image_information"]["magic"], 0xB0BDEBEDu);
    EXPECT_EQ(j["descriptor"]["name"], "qprwunls");
    EXPECT_EQ(j["version_record"]["base"], "base");
    EXPECT_EQ(j["version_record"]["version"], "version");
}

TEST(DriverInfo, HumanOutputNamesTheModule) {
    DriverRun r = runQpr({"info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The human-readable output must name the module and both exports.
    EXPECT_NE(r.out.find(QPR_DEFAULT_MODULE), std::string::npos);
    EXPECT_NE(r.out.find("mcn_main"), std::string::npos);
    EXPECT_NE(r.out.find("hxvercn1"), std::string::npos);
}

// ---- batch ---------------------------------------------------------------------------------------

const char* const BATCH =
    "# comment lines and blank lines are skipped\n"
    "\n"
    "call COMPARE abc abd\n"
    "call NO_SUCH_FUNCTION x\n"
    "call COMPARE 'a b' \"a b\"\n"
    "--encoding latin1 call COMPARE x:41 x:42   # a trailing comment\n"
    "call COMPARE 'abc\n"
    "batch\n"
    "qpr info\n"
    "call COMPARE a\\ b 'a b'\n"
    "call --help\n";

// Eleven lines, minus the comment and blank lines, leave nine commands and nine objects. They are,
// in order: -3; unknown function; quoted "a b" equal to quoted "a b"; latin1 bytes with the
// trailing comment ignored, -1; unclosed quote; nested batch; "qpr info" with its program name; a
// backslash-escaped blank equal to 'a b'; call --help. Error lines do not change the exit status
// of 0.
void checkBatchOutput(const DriverRun& r) {
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto ls = lines(r.out);
    ASSERT_EQ(ls.size(), 9u) << r.out;
    std::vector<json> j;
    for (const auto& l : ls) j.push_back(json::parse(l));
    EXPECT_EQ(j[0]["number"], -3);
    EXPECT_TRUE(j[1].contains("error")) << ls[1];
    EXPECT_EQ(j[2]["number"], 0);
    EXPECT_EQ(j[3]["number"], -1);
    EXPECT_TRUE(j[4].contains("error")) << ls[4];
    EXPECT_TRUE(j[5].contains("error")) << ls[5];
    EXPECT_EQ(j[6]["exports"].size(), 2u);
    EXPECT_EQ(j[7]["number"], 0);
    EXPECT_TRUE(j[8].contains("error")) << ls[8];
}

// The batch read from standard input.
TEST(DriverBatch, StandardInputOneObjectPerLine) { checkBatchOutput(runQpr({"batch"}, BATCH)); }

TEST(DriverBatch, FileOneObjectPerLine) {
    // The same batch from a scratch file must give the same nine lines.
    std::string path = scratch().file("batch.txt", BATCH);
    checkBatchOutput(runQpr({"batch", path}));
}

// Each line's result is checked on its own: the options of the first line do not reach the second.
TEST(DriverBatch, EachLineHasAFreshSessionWithTheBatchOptions) {
    // The batch's session options apply to every line; a line's own options add to them.
    DriverRun r = runQpr({"--encoding", "latin1", "batch"}, "call COMPARE \xC3\xA9 x:e9\ncall mb_find_string a b\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto ls = lines(r.out);
    ASSERT_EQ(ls.size(), 2u) << r.out;
    EXPECT_EQ(json::parse(ls[0])["number"], 0);
    EXPECT_TRUE(json::parse(ls[1]).contains("error"));
}

TEST(DriverBatch, ModuleThatCannotBeLoadedGivesErrorLines) {
    // The module fails to load once, yet each batch line still gets its own error object.
    DriverRun r = runQpr({"--module", "/nonexistent/qprwunls.so", "batch"}, "info\ncall COMPARE a b\n");
    // Unlike errors in single lines, a module that cannot be loaded ends the batch with status 1.
    EXPECT_EQ(r.exitCode, 1);
    auto ls = lines(r.out);
    ASSERT_EQ(ls.size(), 2u) << r.out;
    for (const auto& l : ls) EXPECT_TRUE(json::parse(l).contains("error")) << l;
}

}  // namespace
