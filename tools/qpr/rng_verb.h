// The `rng` verb, kept in its own source (rng_verb.cpp) so the RNG work can grow without touching
// the rest of the driver.
//
// Interface: addRngVerb registers the subcommand "rng" and every option of it on `app` (the
// command's fresh CLI::App; options after the verb belong to the verb). The parsed values must be
// kept in storage that lives as long as `app` (for example a std::shared_ptr captured by the
// callbacks). When "rng" is the verb given, its parse callback sets ctx.action to a function that
// runs the verb and returns the exit status. That function:
//   - opens the host session with ctx.openSession() (throws UsageError / HostError, which the
//     driver turns into exit statuses 2 / 1 with the reason),
//   - prints to ctx.out: human text, or exactly one JSON object when ctx.json() (written with
//     writeJson; host messages with messagesJson(host.messages())),
//   - throws UsageError for option values it cannot use.
#pragma once

#include "tools/qpr/driver.h"

namespace qpr::driver {

void addRngVerb(CLI::App& app, DriverContext& ctx);

}  // namespace qpr::driver
