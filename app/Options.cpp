#include "app/Options.h"

#include <CLI/CLI.hpp>

#include "kit/OptionChecks.h"
#include "kit/Version.h"

namespace bh {

ParseOutcome ParseOptions(const std::vector<std::string>& args) {
    // CLI11 keeps references to these fields and writes the parsed values through them, so the
    // object has to stay in place until parsing is over. Fields of absent options keep their
    // defaults.
    Options options;
    CLI::App app{
        "Brinehulk: a sea monster against the armies of mankind. Tap to attack, collect gold, "
        "upgrade, evolve.",
        "brinehulk"};
    app.add_flag("--headless", options.headless, "run without a window for --seconds of simulated time");
    // The handle is kept so that the code after parsing can ask whether the option was given.
    CLI::Option* seconds =
        app.add_option(
               "--seconds", options.seconds,
               "headless: simulated seconds (default 120); --screenshot: simulated seconds before the "
               "picture (default 10); window: close after this many seconds")
            ->check(options::PositiveNumberOf("seconds"));
    app.add_flag("--windowed", options.windowed, "stay in a window (F11 switches full screen)");
    app.add_option("--screenshot", options.screenshot,
                   "draw offscreen, without a display, and write this PNG after --seconds of a scripted run")
        ->check(options::NotEmpty("a file name for the picture"));
    app.add_option(
        "--script", options.script,
        "the scripted player: title, story, battle, boss, upgrade, evolution, document, shop, option, "
        "quest, evolution-battle, lotto (default battle)");
    app.add_flag("--figures", options.figures, "print frame time, start-up time and memory");
    app.add_option("--seed", options.seed, "seed of the random source (default 1)")->check(options::WholeNumber64());
    app.add_option("--data-dir", options.dataDir,
                   "where the save lives (default $BRINEHULK_DATA_DIR, else $XDG_DATA_HOME/brinehulk, else "
                   "~/.local/share/brinehulk)")
        ->check(options::NotEmpty("a directory"));

    CLI::Option* exportOption = app.add_option(
        "--export", options.exportFile, "write the save as JSON text (the cloud copy's form) into this file, and exit");
    app.add_option("--import", options.importFile,
                   "replace the save by this JSON text, after checking it and backing up the save, and exit")
        ->excludes(exportOption);

    // A CLI11 validator returns an empty string to accept a value and the error text to refuse it.
    // Only emptiness is refused here; the form of the address is not examined.
    app.add_option("--server", options.server,
                   "play online through a brinehulk-server at this address (http://127.0.0.1:8470, https://HOST:PORT); "
                   "default $BRINEHULK_SERVER, else \"server\" in backend_settings.json, else the embedded service")
        ->check(CLI::Validator(
            [](std::string& value) { return value.empty() ? std::string("must not be empty") : std::string(); }, "URL"));
    app.add_option("--server-ca", options.serverCa,
                   "the PEM CA file that https to the server trusts instead of the system's (a test's own certificate); "
                   "default $BRINEHULK_SERVER_CA, else \"serverCa\" in backend_settings.json, else the system's")
        ->check(CLI::ExistingFile);

    bool version = false;
    app.add_flag("--version", version, "print the program's name and version, and exit");

    ParseOutcome outcome;
    // This overload of parse takes its arguments from the back of the vector, so they go in
    // reversed: "--seed 7" is passed as "7", "--seed". Unlike argv, the list must not begin with
    // the program's name.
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
    // Tested ahead of the exclusions, so --version answers even beside options that contradict
    // each other. The exit code stays at its default of 0.
    if (version) {
        outcome.output = VersionLine("brinehulk");
        return outcome;
    }
    // Comparing the value with 120 would not do: a user may type exactly the default, and that
    // still counts as given.
    options.secondsGiven = seconds->count() > 0;
    if ((!options.exportFile.empty() || !options.importFile.empty()) && (options.headless || !options.screenshot.empty())) {
        outcome.output = "brinehulk: --export and --import run no game; they exclude --headless and --screenshot (see --help)";
        outcome.exitCode = 2;
        return outcome;
    }
    if (options.headless && !options.screenshot.empty()) {
        outcome.output = "brinehulk: --headless and --screenshot exclude each other (see --help)";
        outcome.exitCode = 2;
        return outcome;
    }
    // Set on this path alone, which is how the caller knows that the program should run.
    outcome.options = options;
    return outcome;
}

}  // namespace bh
