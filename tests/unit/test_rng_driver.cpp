// `qpr rng` end to end: the reference first draws, JSON output, raw output and the set-up status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// Runs the driver with fixed, shell-safe arguments; standard output and the exit status.
std::string runDriver(const std::string& args, int* status = nullptr) {
    std::string command = std::string(QPR_DRIVER) + " " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int rc = pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

TEST(RngDriver, ReferenceFirstDraws) {
    EXPECT_EQ(runDriver("rng --method MT32 --seed 5489 --op next32 --count 1"), "3499211612\n");
    EXPECT_EQ(runDriver("rng --method MT64 --seed 5489 --op next64 --count 1"), "14514284786278117030\n");
    EXPECT_EQ(runDriver("rng --method MT64 --seed 5489 --op next64 --count 1 --format hex"), "0xc96d191cf6f6aea6\n");
}

TEST(RngDriver, JsonObjectAndDraws) {
    int status = -1;
    auto j = nlohmann::json::parse(runDriver("--json rng --method mt2002 --seed 5489 --op next32 --count 2", &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(j["setup_status"], 0);
    EXPECT_EQ(j["object"]["name"], "MT32");
    EXPECT_EQ(j["object"]["seedUsed"], "5489");
    EXPECT_EQ(j["draws"], nlohmann::json::array({"3499211612", "581869302"}));
    EXPECT_TRUE(j["messages"].is_array());

    j = nlohmann::json::parse(runDriver("--json rng --method nosuch --seed 3 --count 1"));
    EXPECT_EQ(j["setup_status"], 0x8c7fe80b);
    EXPECT_EQ(j["object"]["name"], "MTHYBRID");
}

TEST(RngDriver, RawDrawsAreLittleEndianBinary) {
    std::string raw = runDriver("rng --method MT32 --seed 5489 --op next32 --format raw --count 2");
    ASSERT_EQ(raw.size(), 8u);
    uint32_t first = 0;
    for (int i = 3; i >= 0; --i) first = (first << 8) | static_cast<uint8_t>(raw[i]);
    EXPECT_EQ(first, 3499211612u);
    int status = -1;
    runDriver("--json rng --format raw", &status);
    EXPECT_EQ(status, 2);
}

TEST(RngDriver, StartupSeedAndDefaultMethodFromTheRegistry) {
    auto j = nlohmann::json::parse(
        runDriver("--json --startup=-rngseed=777 --set OSENV.QPR_RNG_METHOD=MT64 rng --op next64 --count 1"));
    EXPECT_EQ(j["object"]["name"], "MT64");
    EXPECT_EQ(j["object"]["seedUsed"], "777");
}

}  // namespace
