// qpr: the module's command-line driver. It loads the module into the reference host, opens one
// host session and runs the verb given (call, info, batch, rng) in it, as the host runtime would.
#include <iostream>

#include <CLI/CLI.hpp>

#include "tools/qpr/driver.h"
#include "tools/qpr/rng_verb.h"

namespace qpr::driver {

namespace {

// Session options repeated on a batch line add to the batch's own rather than replace them.
struct RepeatableOptions {
    std::vector<std::string> texts, numbers, integers, options;

    void appendTo(SessionOptions& s) const {
        s.texts.insert(s.texts.end(), texts.begin(), texts.end());
        s.numbers.insert(s.numbers.end(), numbers.begin(), numbers.end());
        s.integers.insert(s.integers.end(), integers.begin(), integers.end());
        s.options.insert(s.options.end(), options.begin(), options.end());
    }
};

void addSessionOptions(CLI::App& app, SessionOptions& s, RepeatableOptions& r) {
    app.add_option("--encoding", s.encoding,
                   "none, latin1, utf-8, shift-jis, euc-jp or shift-code (default utf-8)");
    app.add_option("--set", r.texts, "KEY=TEXT in the host's name-value registry")->allow_extra_args(false);
    app.add_option("--set-number", r.numbers, "KEY=NUMBER in the registry")->allow_extra_args(false);
    app.add_option("--set-integer", r.integers, "KEY=INTEGER in the registry")->allow_extra_args(false);
    app.add_option("--startup", s.startup, "the host's start-up option text");
    app.add_option("--option", r.options, "NAME=VALUE: a host option value")->allow_extra_args(false);
    app.add_flag("--no-rdrand", s.noRdrand, "the host reports a processor without RDRAND");
    app.add_flag("--json", s.json, "one JSON object per call on standard output");
    app.add_option("--unicode-units", s.unicodeUnits, "8 or 16: the form of the Unicode string service");
    app.add_option("--module", s.module, "the module library to load");
}

const char* const VERBS[] = {"call", "rng", "info", "batch"};

bool isVerb(const std::string& word) {
    for (const char* v : VERBS)
        if (word == v) return true;
    return false;
}

// Whether --json was among the session options, for errors met before the options are parsed.
bool jsonBeforeVerb(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        if (isVerb(w)) return false;
        if (w == "--json") return true;
    }
    return false;
}

// CLI11 says "A subcommand is required" both when no verb was given and when the verb is not one
// of ours; say which.
std::string verbProblem(const CLI::App& app) {
    std::vector<std::string> extras = app.remaining();
    for (const std::string& w : extras)
        if (!w.empty() && w[0] != '-') return "unknown verb '" + w + "' (call, rng, info or batch)";
    return "no verb given (call, rng, info or batch)";
}

}  // namespace

int runCommand(const std::vector<std::string>& words, DriverContext& ctx, std::string* reason) {
    bool jsonErrors = jsonBeforeVerb(words);
    auto fail = [&](int code, const std::string& why) {
        if (reason) {
            *reason = why;
            return code;
        }
        ctx.err << "qpr: " << why << "\n";
        // A script reading JSON sees the same shape as a failed `batch` line.
        if (jsonErrors || ctx.json()) {
            Json j;
            j["error"] = why;
            ctx.out << writeJson(j) << "\n";
            ctx.out.flush();
        }
        return code;
    };
    // Output that could not be written is not tried again.
    auto failWrite = [&](const std::string& why) {
        if (reason)
            *reason = why;
        else
            ctx.err << "qpr: " << why << "\n";
        return EXIT_HOST_FAILED;
    };

    CLI::App app("Calls the qprwunls module through the reference host.", "qpr");
    RepeatableOptions repeatable;
    addSessionOptions(app, ctx.session, repeatable);
    app.require_subcommand(1);
    addCallVerb(app, ctx);
    addInfoVerb(app, ctx);
    addBatchVerb(app, ctx);
    addRngVerb(app, ctx);
    // Words that are no verb are kept for the reason (verbProblem); the verbs themselves are made
    // before this, so they do not take extras.
    app.allow_extras();

    enum class Help { None, Short, All } help = Help::None;
    try {
        std::vector<std::string> reversed(words.rbegin(), words.rend());
        app.parse(reversed);
        ctx.session.startupGiven = ctx.session.startupGiven || app.count("--startup") > 0;
        repeatable.appendTo(ctx.session);
    } catch (const CLI::CallForHelp&) {
        help = Help::Short;
    } catch (const CLI::CallForAllHelp&) {
        help = Help::All;
    } catch (const CLI::ParseError& e) {
        if (app.get_subcommands().empty() && dynamic_cast<const CLI::RequiredError*>(&e))
            return fail(EXIT_USAGE, verbProblem(app));
        return fail(EXIT_USAGE, e.what());
    }
    try {
        if (help != Help::None) {
            // A batch prints nothing but one JSON object per line.
            if (ctx.inBatch) return fail(EXIT_USAGE, "--help is not available in batch");
            ctx.out << (help == Help::All ? app.help("", CLI::AppFormatMode::All) : app.help());
            flushChecked(ctx.out);
            return EXIT_RAN;
        }
        if (!ctx.action) return fail(EXIT_USAGE, verbProblem(app));
        if (!app.remaining().empty())
            return fail(EXIT_USAGE, "'" + app.remaining().front() + "' is not a session option");
        jsonErrors = jsonErrors || ctx.json();
        const int code = ctx.action();
        flushChecked(ctx.out);
        return code;
    } catch (const UsageError& e) {
        return fail(EXIT_USAGE, e.what());
    } catch (const HostError& e) {
        return fail(EXIT_HOST_FAILED, e.what());
    } catch (const WriteError& e) {
        return failWrite(e.what());
    } catch (const std::exception& e) {
        return fail(EXIT_HOST_FAILED, e.what());
    }
}

}  // namespace qpr::driver

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    qpr::driver::DriverContext ctx(std::cout, std::cerr);
    return qpr::driver::runCommand(words, ctx);
}
