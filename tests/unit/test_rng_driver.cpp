// `qpr rng` end to end: the reference first draws, JSON output, raw output and the set-up status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// Runs the driver with fixed, shell-safe arguments; standard output and the exit status.
std::string runDriver(const std::string& args, int* status = nullptr) {
    // QPR_DRIVER is the driver path given at build time. The arguments go to the shell unquoted,
    // and standard error is dropped unless the arguments redirect it first.
    std::string command = std::string(QPR_DRIVER) + " " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    // If the pipe cannot be opened the output is empty and the status is left untouched.
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int rc = pclose(pipe);
    // The status is -1 when the driver did not exit normally, for example when it was killed by a
    // signal.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

TEST(RngDriver, ReferenceFirstDraws) {
    // 3499211612 and 14514284786278117030 are the well-known first outputs of the 32-bit and
    // 64-bit Mersenne Twisters for seed 5489.
    EXPECT_EQ(runDriver("rng --method MT32 --seed 5489 --op next32 --count 1"), "3499211612\n");
    EXPECT_EQ(runDriver("rng --method MT64 --seed 5489 --op next64 --count 1"), "14514284786278117030\n");
    EXPECT_EQ(runDriver("rng --method MT64 --seed 5489 --op next64 --count 1 --format hex"), "0xc96d191cf6f6aea6\n");
}

TEST(RngDriver, JsonObjectAndDraws) {
    int status = -1;
    // The name "mt2002" is accepted and reported as MT32. Seeds and draws come as decimal strings
    // in the JSON.
    auto j = nlohmann::json::parse(runDriver("--json rng --method mt2002 --seed 5489 --op next32 --count 2", &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(j["setup_status"], 0);
    EXPECT_EQ(j["object"]["name"], "MT32");
    EXPECT_EQ(j["object"]["seedUsed"], "5489");
    EXPECT_EQ(j["draws"], nlohmann::json::array({"3499211612", "581869302"}));
    EXPECT_TRUE(j["messages"].is_array());

    // An unknown method gives a nonzero set-up status but still produces JSON, with MTHYBRID used
    // instead.
    j = nlohmann::json::parse(runDriver("--json rng --method nosuch --seed 3 --count 1"));
    EXPECT_EQ(j["setup_status"], 0x8c7fe80b);
    EXPECT_EQ(j["object"]["name"], "MTHYBRID");
}

// A set-up status comes with the host's catalogue text: what went wrong and what is used instead.
TEST(RngDriver, SetupStatusIsExplained) {
    const std::string text = "The random-number method name is not known; MTHYBRID is used.";
    auto j = nlohmann::json::parse(runDriver("--json rng --method nosuch --count 1"));
    EXPECT_EQ(j["setup_message"], text);
    j = nlohmann::json::parse(runDriver("--json rng --method MT32 --count 1"));
    EXPECT_TRUE(j["setup_message"].is_null());
    // The redirections send standard error into the pipe and discard standard output, and "; true"
    // keeps the shell from reporting the driver's exit status.
    std::string err = runDriver("rng --method nosuch --count 1 2>&1 >/dev/null; true");
    EXPECT_EQ(err, "rng: set-up status 0x8c7fe80b: " + text + "\n");
}

template <typename Word>
std::vector<Word> wordsOf(const std::string& raw) {
    // Words are copied in the machine's byte order, and any trailing partial word is dropped.
    std::vector<Word> words(raw.size() / sizeof(Word));
    std::memcpy(words.data(), raw.data(), words.size() * sizeof(Word));
    return words;
}

// Raw output is written in blocks; a count that is not a whole number of blocks gives exactly the
// draws the text form gives, for every width of draw.
TEST(RngDriver, RawBlocksHoldTheSameDrawsAsText) {
    // 40001 draws do not fill a whole number of raw blocks. The stateSize op also gives one 8-byte
    // value per draw.
    const char* const ops[] = {"next32", "next64", "uniform53Open", "stateSize"};
    for (const char* op : ops) {
        const std::string common = std::string("rng --method XOR128 --seed 99 --count 40001 --op ") + op;
        const std::string raw = runDriver(common + " --format raw");
        const std::string hex = runDriver(common + " --format hex");
        std::vector<uint64_t> fromText;
        // Each hex line is one draw and is parsed back to an integer.
        for (size_t at = 0; at < hex.size();) {
            size_t end = hex.find('\n', at);
            fromText.push_back(std::stoull(hex.substr(at, end - at), nullptr, 16));
            at = end + 1;
        }
        ASSERT_EQ(fromText.size(), 40001u) << op;
        std::vector<uint64_t> fromRaw;
        if (std::string(op) == "next32") {
            for (uint32_t w : wordsOf<uint32_t>(raw)) fromRaw.push_back(w);
        } else {
            fromRaw = wordsOf<uint64_t>(raw);
        }
        EXPECT_EQ(raw.size(), 40001u * (std::string(op) == "next32" ? 4 : 8)) << op;
        EXPECT_EQ(fromRaw, fromText) << op;
    }
}

TEST(RngDriver, RawDrawsAreLittleEndianBinary) {
    std::string raw = runDriver("rng --method MT32 --seed 5489 --op next32 --format raw --count 2");
    ASSERT_EQ(raw.size(), 8u);
    uint32_t first = 0;
    // The bytes are assembled little-endian by hand, so the check holds whatever the machine's
    // byte order.
    for (int i = 3; i >= 0; --i) first = (first << 8) | static_cast<uint8_t>(raw[i]);
    EXPECT_EQ(first, 3499211612u);
    int status = -1;
    runDriver("--json rng --format raw", &status);
    // Raw output together with --json is refused with exit status 2.
    EXPECT_EQ(status, 2);
}

TEST(RngDriver, StartupSeedAndDefaultMethodFromTheRegistry) {
    // The --set option stores the default method in the registry and the startup option gives the
    // seed, with neither named on the rng command.
    auto j = nlohmann::json::parse(
        runDriver("--json --startup=-rngseed=777 --set OSENV.QPR_RNG_METHOD=MT64 rng --op next64 --count 1"));
    EXPECT_EQ(j["object"]["name"], "MT64");
    EXPECT_EQ(j["object"]["seedUsed"], "777");
}

}  // namespace
