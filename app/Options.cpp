#include "app/Options.h"

#include <CLI/CLI.hpp>

namespace bh {

ParseOutcome ParseOptions(const std::vector<std::string>& args) {
    Options options;
    CLI::App app{"Brinehulk: a sea monster against the armies of mankind. Tap to attack, collect gold, "
                 "upgrade, evolve.",
                 "brinehulk"};
    app.add_flag("--headless", options.headless, "run without a window for --seconds of simulated time");
    app.add_option("--seconds", options.seconds, "simulated seconds of a headless run (default 120)")
        ->check(CLI::PositiveNumber);
    app.add_option("--seed", options.seed, "seed of the random source (default 1)")
        ->check(CLI::Validator(
            [](std::string& value) { return value.find('-') == 0 ? std::string("must not be negative") : std::string(); },
            "UINT"));
    app.add_option("--data-dir", options.dataDir,
                   "where the save lives (default $BRINEHULK_DATA_DIR, else $XDG_DATA_HOME/brinehulk, else "
                   "~/.local/share/brinehulk)");

    ParseOutcome outcome;
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        outcome.output = app.help();
        outcome.exitCode = 0;
        return outcome;
    } catch (const CLI::ParseError& e) {
        outcome.output = "brinehulk: " + std::string(e.what()) + " (see --help)";
        outcome.exitCode = 2;
        return outcome;
    }
    outcome.options = options;
    return outcome;
}

}  // namespace bh
