// End-to-end tests of the qpr driver: the built program is run as a user or a script runs it, and
// its exit status, standard output and JSON are checked.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace {

using json = nlohmann::ordered_json;

struct DriverRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch folder of this test program's own, removed at exit.
class Scratch {
public:
    Scratch() {
        char templ[] = "/tmp/qpr-driver-test.XXXXXX";
        const char* made = mkdtemp(templ);
        dir_ = made ? made : "/tmp";
    }
    ~Scratch() {
        for (const auto& f : files_) std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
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

Scratch& scratch() {
    static Scratch s;
    return s;
}

// Runs the driver with the given words and standard input; no shell is involved.
DriverRun runQpr(const std::vector<std::string>& words, const std::string& input = "") {
    static int counter = 0;
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++counter);
    std::string in = scratch().file("in-" + tag, input);
    std::string out = scratch().file("out-" + tag);
    std::string err = scratch().file("err-" + tag);

    std::vector<std::string> argv{QPR_DRIVER};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_TRUNC, 0);
    pid_t pid = 0;
    DriverRun r;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, cargv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) result.push_back(line);
    return result;
}

json parseOne(const DriverRun& r) {
    auto ls = lines(r.out);
    EXPECT_EQ(ls.size(), 1u) << r.out;
    return ls.empty() ? json() : json::parse(ls[0]);
}

// ---- exit statuses ------------------------------------------------------------------------------

struct ExitCase {
    const char* what;
    std::vector<std::string> words;
    int exitCode;
};

class DriverExitStatus : public ::testing::TestWithParam<ExitCase> {};

TEST_P(DriverExitStatus, MatchesTheCommandLine) {
    const ExitCase& c = GetParam();
    DriverRun r = runQpr(c.words);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\nstdout: " << r.out << "\nstderr: " << r.err;
    if (c.exitCode != 0) {
        // A one-line reason on standard error, nothing on standard output.
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverExitStatus,
    ::testing::Values(
        ExitCase{"a call that ran", {"call", "COMPARE", "abc", "abd"}, 0},
        ExitCase{"a rejected argument is output, not failure", {"--json", "call", "COMPARE", "n:1", "abc"}, 0},
        ExitCase{"a call by slot number", {"--json", "call", "1", "a", "b"}, 0},
        ExitCase{"info", {"info"}, 0},
        ExitCase{"no verb", {}, 2},
        ExitCase{"unknown verb", {"frobnicate"}, 2},
        ExitCase{"unknown encoding", {"--encoding", "ebcdic", "info"}, 2},
        ExitCase{"session option after the verb", {"info", "--json"}, 2},
        ExitCase{"call without a function", {"call"}, 2},
        ExitCase{"unknown function name", {"call", "NO_SUCH_FUNCTION", "a"}, 2},
        ExitCase{"slot number 0", {"call", "0", "a"}, 2},
        ExitCase{"slot number 47", {"call", "47", "a"}, 2},
        ExitCase{"multi-byte name in a single-byte session", {"--encoding", "latin1", "call", "mb_find_string", "a", "b"}, 2},
        ExitCase{"odd hex digits", {"call", "COMPARE", "x:414", "a"}, 2},
        ExitCase{"bad hex digit", {"call", "COMPARE", "x:4g", "a"}, 2},
        ExitCase{"bad number", {"call", "COMPARE", "n:abc", "a"}, 2},
        ExitCase{"--flags for a missing argument", {"call", "--flags", "3=2", "COMPARE", "a", "b"}, 2},
        ExitCase{"--flags too large", {"call", "--flags", "1=256", "COMPARE", "a", "b"}, 2},
        ExitCase{"--declared without a value", {"call", "--declared", "1", "COMPARE", "a", "b"}, 2},
        ExitCase{"--repeat 0", {"call", "--repeat", "0", "COMPARE", "a", "b"}, 2},
        ExitCase{"--set without =", {"--set", "KEY", "info"}, 2},
        ExitCase{"--set-number not a number", {"--set-number", "hxbug.RNGSEED=x", "info"}, 2},
        ExitCase{"--unicode-units 7", {"--unicode-units", "7", "info"}, 2},
        ExitCase{"text the session encoding cannot hold", {"--encoding", "latin1", "call", "COMPARE", "\xE2\x82\xAC", "a"}, 2},
        ExitCase{"missing batch file", {"batch", "/nonexistent/qpr-batch-file"}, 2},
        ExitCase{"module that cannot be loaded", {"--module", "/nonexistent/qprwunls.so", "info"}, 1},
        ExitCase{"module that cannot be loaded, call", {"--module", "/nonexistent/qprwunls.so", "call", "COMPARE", "a", "b"}, 1}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return "case" + std::to_string(info.index); });

// ---- call ----------------------------------------------------------------------------------------

TEST(DriverCall, HumanOutputShowsTheNumber) {
    DriverRun r = runQpr({"call", "COMPARE", "abc", "abd"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("-3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status: 0"), std::string::npos) << r.out;
}

TEST(DriverCall, JsonNumericResultHasEveryField) {
    DriverRun r = runQpr({"--json", "--encoding", "latin1", "call", "COMPARE", "x:414243", "x:616264", "x:69"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << "JSON mode keeps messages out of stderr: " << r.err;
    json j = parseOne(r);
    EXPECT_EQ(j["status"], 0);
    EXPECT_EQ(j["status_hex"], "0x00000000");
    EXPECT_EQ(j["kind"], "num");
    EXPECT_EQ(j["number"], -3);
    EXPECT_TRUE(j["result_hex"].is_null());
    EXPECT_TRUE(j["result_text"].is_null());
    EXPECT_TRUE(j["result_length"].is_null());
    EXPECT_EQ(j["arg_status"], json::array({0, 0, 0}));
    EXPECT_EQ(j["outputs"], json::array());
    EXPECT_TRUE(j["messages"].is_array());
    // The contract's fields come first, in its order.
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    std::vector<std::string> contract{"status", "status_hex", "kind", "result_hex", "result_text",
                                      "result_length", "number", "arg_status", "outputs", "messages"};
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
    EXPECT_EQ(j["result_hex"].get<std::string>().size(), 2 * j["result_length"].get<size_t>());
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", j["status"].get<unsigned>());
    EXPECT_EQ(j["status_hex"], hex);
}

TEST(DriverCall, TextIsConvertedToTheSessionEncoding) {
    // "é" on the command line is the byte E9 in a latin1 session and C3 A9 in a UTF-8 one.
    DriverRun latin1 = runQpr({"--json", "--encoding", "latin1", "call", "COMPARE", "\xC3\xA9", "x:e9"});
    ASSERT_EQ(latin1.exitCode, 0) << latin1.err;
    EXPECT_EQ(parseOne(latin1)["number"], 0);
    DriverRun utf8 = runQpr({"--json", "call", "COMPARE", "s:\xC3\xA9", "x:c3a9"});
    ASSERT_EQ(utf8.exitCode, 0) << utf8.err;
    EXPECT_EQ(parseOne(utf8)["number"], 0);
}

TEST(DriverCall, OutputArgumentsAndSpecialNumbers) {
    // Output arguments the function leaves alone keep the host's missing value; a null one is null.
    DriverRun r = runQpr({"--json", "call", "COMPARE", "abc", "abd", "out", "nullout"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json j = parseOne(r);
    ASSERT_EQ(j["outputs"].size(), 2u) << r.out;
    EXPECT_EQ(j["outputs"][0], "missing");
    EXPECT_TRUE(j["outputs"][1].is_null());
    EXPECT_EQ(j["arg_status"].size(), 4u);
}

TEST(DriverCall, RejectedArgumentIsReportedInArgStatus) {
    DriverRun r = runQpr({"--json", "call", "COMPARE", "n:nan", "abc"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json j = parseOne(r);
    if (j["status"] != 0) {
        bool anyRejected = false;
        for (const auto& s : j["arg_status"]) anyRejected = anyRejected || (s.get<int>() & 1);
        EXPECT_TRUE(anyRejected) << r.out;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", j["status"].get<unsigned>());
    EXPECT_EQ(j["status_hex"], hex);
}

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
        DriverRun r = runQpr({"--json", "--encoding", c.encoding, "call", c.name, "a", "b"});
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        EXPECT_EQ(parseOne(r)["slot"], c.slot) << c.encoding << " " << c.name;
    }
}

TEST(DriverCall, RepeatShowsTheLastCall) {
    DriverRun once = runQpr({"--json", "call", "COMPARE", "abc", "abd"});
    DriverRun thrice = runQpr({"--json", "call", "--repeat", "3", "COMPARE", "abc", "abd"});
    ASSERT_EQ(thrice.exitCode, 0) << thrice.err;
    EXPECT_EQ(parseOne(thrice)["number"], parseOne(once)["number"]);
}

// COMPRESS with O from a site with a persistent word caches its table there; the later calls
// reuse it and give the same result.
TEST(DriverCall, RepeatKeepsTheSiteWordBetweenCalls) {
    const std::vector<std::string> call = {"--json", "--encoding", "latin1", "call", "--site-kind", "72"};
    auto withRepeat = [&](const char* n) {
        std::vector<std::string> args = call;
        for (const char* w : {"--repeat", n, "COMPRESS", "a-b c-", "-", "ot"}) args.push_back(w);
        return runQpr(args);
    };
    DriverRun once = withRepeat("1");
    DriverRun thrice = withRepeat("3");
    ASSERT_EQ(thrice.exitCode, 0) << thrice.err;
    EXPECT_EQ(parseOne(once)["result_text"], "ab c");
    EXPECT_EQ(parseOne(thrice)["result_text"], "ab c");
    EXPECT_NE(parseOne(thrice)["site_word"], "0x0000000000000000");
    DriverRun plain = runQpr({"--json", "--encoding", "latin1", "call", "COMPRESS", "a-b c-", "-", "ot"});
    EXPECT_EQ(parseOne(plain)["site_word"], "0x0000000000000000") << "an ordinary site keeps no table";
}

TEST(DriverCall, ArgumentsThatLookLikeOptionsStayArguments) {
    DriverRun r = runQpr({"--json", "call", "COMPARE", "-5", "--fixed"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(parseOne(r)["arg_status"].size(), 2u);
}

// ---- info ----------------------------------------------------------------------------------------

TEST(DriverInfo, JsonHasTheRecordsAndExactlyTwoExports) {
    DriverRun r = runQpr({"--json", "info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json j = parseOne(r);
    EXPECT_EQ(j["image_information_hex"].get<std::string>().size(), 704u);
    EXPECT_EQ(j["descriptor_hex"].get<std::string>().size(), 152u);
    EXPECT_EQ(j["version_record_hex"].get<std::string>().size(), 416u);
    std::vector<std::string> exports = j["exports"].get<std::vector<std::string>>();
    std::sort(exports.begin(), exports.end());
    EXPECT_EQ(exports, (std::vector<std::string>{"hxvercn1", "mcn_main"}));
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

TEST(DriverBatch, StandardInputOneObjectPerLine) { checkBatchOutput(runQpr({"batch"}, BATCH)); }

TEST(DriverBatch, FileOneObjectPerLine) {
    std::string path = scratch().file("batch.txt", BATCH);
    checkBatchOutput(runQpr({"batch", path}));
}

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
    DriverRun r = runQpr({"--module", "/nonexistent/qprwunls.so", "batch"}, "info\ncall COMPARE a b\n");
    EXPECT_EQ(r.exitCode, 1);
    auto ls = lines(r.out);
    ASSERT_EQ(ls.size(), 2u) << r.out;
    for (const auto& l : ls) EXPECT_TRUE(json::parse(l).contains("error")) << l;
}

}  // namespace
