// The `batch` verb: many commands in one process, each line its own command with JSON output in a
// fresh host session, so scripts can run thousands of calls without a process for each.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "tools/qpr/driver.h"

namespace qpr::driver {

namespace {

// A line may repeat the program name, as it would be typed at a shell.
void dropProgramName(std::vector<std::string>& words) {
    if (words.empty()) return;
    const std::string& w = words.front();
    if (w == "qpr" || (w.size() > 4 && w.compare(w.size() - 4, 4, "/qpr") == 0)) words.erase(words.begin());
}

void printError(std::ostream& out, const std::string& reason) {
    Json j;
    j["error"] = reason;
    out << writeJson(j) << "\n";
}

int runBatch(DriverContext& ctx, const std::string& file) {
    if (ctx.inBatch) throw UsageError("batch cannot run inside batch");
    std::ifstream stream;
    std::istream* in = &std::cin;
    if (!file.empty() && file != "-") {
        // A folder opens as a stream on some systems and then reads as empty.
        std::error_code error;
        if (std::filesystem::is_directory(file, error)) throw UsageError("cannot read " + file + ": it is a folder");
        stream.open(file);
        if (!stream) throw UsageError("cannot read " + file);
        in = &stream;
    }
    int status = EXIT_RAN;
    std::string line;
    while (std::getline(*in, line)) {
        std::vector<std::string> words;
        try {
            words = splitWords(line);
        } catch (const UsageError& e) {
            printError(ctx.out, e.what());
            continue;
        }
        if (words.empty()) continue;  // blank or comment
        dropProgramName(words);
        if (words.empty()) {
            printError(ctx.out, "no command");
            continue;
        }
        DriverContext lineCtx(ctx.out, ctx.err);
        lineCtx.session = ctx.session;  // the batch's own session options are every line's defaults
        lineCtx.inBatch = true;
        std::string reason;
        int code = runCommand(words, lineCtx, &reason);
        if (!reason.empty()) printError(ctx.out, reason);
        if (code == EXIT_HOST_FAILED) status = EXIT_HOST_FAILED;
        flushChecked(ctx.out);
    }
    if (in->bad()) throw HostError("cannot read " + (file.empty() ? std::string("standard input") : file));
    return status;
}

}  // namespace

void addBatchVerb(CLI::App& app, DriverContext& ctx) {
    auto file = std::make_shared<std::string>();
    CLI::App* sub = app.add_subcommand("batch", "Run one command per line of FILE (standard input when absent)");
    sub->add_option("FILE", *file, "the command lines");
    sub->callback([&ctx, file] { ctx.action = [&ctx, file] { return runBatch(ctx, *file); }; });
}

}  // namespace qpr::driver
