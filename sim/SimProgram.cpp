#include "sim/SimProgram.h"

#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <ostream>

#include "core/DefineText.h"
#include "engine/Log.h"
#include "sim/Plot.h"
#include "sim/Simulator.h"
#include "play/Strategies.h"
#include "kit/OptionChecks.h"
#include "kit/Version.h"

namespace bh {

// The options are filled in only when a run should follow. Help, version and errors return early
// with just a text, and a parse error sets exit code 2.
SimParseOutcome ParseSimOptions(const std::vector<std::string>& args) {
    SimProgramOptions o;
    std::string strategy = "active";
    double hours = 0;
    CLI::App app{"Plays Brinehulk headless with a scripted player that only touches the screen, and prints its "
                 "progress every few simulated minutes.",
                 "brinehulk-sim"};
    app.add_option("--strategy", strategy, "idle or active (default active)")
        ->check(CLI::Validator(
            [](std::string& text) {
                // CLI11 takes an empty string from a validator as acceptance and any other text as
                // the error message.
                return ParseStrategy(text) ? std::string() : "idle or active, " + options::Got(text);
            },
            ""));
    auto* seconds = app.add_option("--seconds", o.seconds, "simulated seconds (default 3600)")
                        ->check(options::PositiveNumberOf("seconds"));
    // Hours become seconds: at most as many as a double holds.
    auto* hoursOption = app.add_option("--hours", hours, "simulated hours")
                            ->check(options::PositiveNumberOf("hours", std::numeric_limits<double>::max() / 3600));
    // Giving both is an error, so the conversion from hours further down never overrides a value
    // the user typed for seconds.
    seconds->excludes(hoursOption);
    app.add_option("--seed", o.seed, "seed of the random source (default 1)")->check(options::WholeNumber64());
    app.add_option("--row-every", o.rowEvery, "simulated seconds between rows (default 300)")
        ->check(options::PositiveNumberOf("seconds"));
    app.add_option("--taps-per-second", o.active.tapsPerSecond, "active strategy: field taps a second (default 10)")
        ->check(options::NumberOfBetween("taps a second", 0, 40));
    app.add_option("--challenge-after", o.active.challengeAfter,
                   "active strategy: seconds in the endless wave before the boss is challenged again (default 30)")
        ->check(options::NumberOfBetween("seconds", 0, std::numeric_limits<double>::max()));
    app.add_option("--csv", o.csvFile, "also write the rows to this CSV file")->check(options::NotEmpty("a file name"));
    app.add_option("--plot", o.plotFile, "draw stage and Power level against time into this .svg or .png")
        ->check(options::NotEmpty("a file name"));
    app.add_option("--data-dir", o.dataDir, "play on the save in this directory (default: a fresh player in memory)")
        ->check(options::NotEmpty("a directory"));
    app.add_option("--assets", o.assetDir, "balance data directory (default: the game's own)")
        ->check(options::NotEmpty("a directory"));

    bool version = false;
    app.add_flag("--version", version, "print the program's name and version, and exit");

    SimParseOutcome outcome;
    // CLI11's parse for a vector expects the arguments in reverse order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        outcome.output = app.help();
        return outcome;
    } catch (const CLI::ParseError& e) {
        outcome.output = "brinehulk-sim: " + std::string(e.what()) + " (see --help)";
        outcome.exitCode = 2;
        return outcome;
    }
    if (version) {
        outcome.output = VersionLine("brinehulk-sim");
        return outcome;
    }
    // The validator has refused any word that ParseStrategy does not know, so a strategy typed by
    // the user has a value here.
    o.strategy = *ParseStrategy(strategy);
    // hours stays 0 unless the option was given, and the check admits only positive numbers: 1.5
    // hours become 5400 seconds.
    if (hours > 0) o.seconds = hours * 3600;
    outcome.options = o;
    return outcome;
}

namespace {

double PeakMemoryMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int RunSimProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const SimParseOutcome parsed = ParseSimOptions(args);
    if (!parsed.options) {
        (parsed.exitCode == 0 ? out : err) << parsed.output << '\n';
        return parsed.exitCode;
    }
    const SimProgramOptions& o = *parsed.options;
    Log::SetQuiet(true);

    SimulationSetup setup;
    std::string error;
    if (!OpenSimulationSetup(o.dataDir, o.assetDir, setup, error)) {
        err << "brinehulk-sim: " << error << '\n';
        return 1;
    }
    // Tested before the run, so that a wrong extension does not surface only after a long
    // simulation.
    if (!o.plotFile.empty() && !IsPlotFileName(o.plotFile)) {
        err << "brinehulk-sim: the picture " << o.plotFile << " must end in .svg or .png\n";
        return 1;
    }
    std::ofstream csv;
    if (!o.csvFile.empty()) {
        // Opened ahead of the run for the same reason; an existing file is emptied at this point.
        csv.open(o.csvFile, std::ios::trunc);
        if (!csv) {
            err << "brinehulk-sim: cannot write " << o.csvFile << '\n';
            return 1;
        }
        csv << CsvHeader() << '\n';
    }

    SimulationOptions options;
    options.strategy = o.strategy;
    options.seed = o.seed;
    options.rowEvery = o.rowEvery;
    options.active = o.active;
    // Also serves as the heading of the picture.
    char title[160];
    std::snprintf(title, sizeof title, "brinehulk-sim: strategy %s, seed %llu, %.0f simulated seconds",
                  std::string(StrategyName(o.strategy)).c_str(), static_cast<unsigned long long>(o.seed), o.seconds);
    out << title << '\n' << RowHeader() << '\n';

    const auto wallStart = std::chrono::steady_clock::now();
    Simulation sim(setup, options);
    std::size_t printed = 0;
    // In slices, so rows show up as they are made.
    const double slice = std::max(o.rowEvery, 60.0);
    for (double done = 0; done < o.seconds - 1e-9; done += slice) {
        // The last slice is cut to what remains: 1000 s in slices of 300 run as 300, 300, 300 and
        // 100.
        sim.Run(std::min(slice, o.seconds - done));
        // `printed` carries over between slices, so each row is written once.
        for (; printed < sim.Rows().size(); ++printed) {
            out << FormatRow(sim.Rows()[printed]) << '\n';
            if (csv) csv << CsvRow(sim.Rows()[printed]) << '\n';
        }
        out.flush();
    }
    // Taken before Finish, so the closing line describes the state in which the last slice ended.
    const SimulationRow last = sim.CurrentRow();
    sim.Finish();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    const PlayerTally& t = sim.Player().Tally();
    // The tally closes a stretch only when progress comes, so the one still open is added here.
    // With a longest of 900, the last progress at 2000 and the end at 3600, the result is 1600.
    const double stall = std::max(t.longestStall, last.time - t.lastProgressAt);
    out << "end: " << FormatRow(last) << '\n';
    if (t.tutorialEndedAt >= 0) {
        char line[64];
        std::snprintf(line, sizeof line, "%.1f", t.tutorialEndedAt);
        out << "tutorial finished at " << line << " s\n";
    }
    char line[400];
    std::snprintf(line, sizeof line,
                  "longest stretch without a new stage or upgrade: %.0f s; upgrades bought %d, quests claimed %d, "
                  "buff items used %d, evolution rows entered %d, lotto draws %d\n",
                  stall, t.upgradesBought, t.questsClaimed, t.buffsUsed, t.evolutionBattles, t.lottoDraws);
    out << line;
    // Rows hold three monsters each, starting at index 1. With 36 entries the last row starts at
    // 34 and is cut to 34 and 35, because index 36 would lie outside the array.
    for (int32_t row = 0; 3 * row + 1 < MONSTER_COUNT; ++row) {
        std::string beaten;
        for (int32_t m = 3 * row + 1; m <= std::min(3 * row + 3, MONSTER_COUNT - 1); ++m) {
            const int32_t power = t.firstBeatenAtPower[static_cast<std::size_t>(m)];
            beaten += " " + (power < 0 ? std::string("-") : std::to_string(power));
        }
        // A row in which no monster was beaten consists of dashes and spaces only and is left out;
        // one with a single win may read " 12 - -".
        if (beaten.find_first_not_of(" -") == std::string::npos) continue;
        out << "evolution row " << row + 1 << " (" << DefineText::RECOMMEND_LEVEL[static_cast<std::size_t>(row)]
            << "): its monsters first beaten at Power" << beaten << '\n';
    }

    // The lower bounds on wall time and frame count avoid a division by zero in a very short run.
    std::snprintf(line, sizeof line, "figure: %.0f simulated s per wall s (%.3f wall s, %llu frames, %.2f us a frame)\n",
                  last.time / std::max(wall, 1e-9), wall, static_cast<unsigned long long>(sim.Frames()),
                  wall * 1e6 / static_cast<double>(std::max<uint64_t>(sim.Frames(), 1)));
    err << line;
    std::snprintf(line, sizeof line, "figure: peak memory %.1f MiB (getrusage maxrss)\n", PeakMemoryMiB());
    err << line;

    if (csv && !csv.flush()) {
        err << "brinehulk-sim: cannot write " << o.csvFile << '\n';
        return 1;
    }
    if (!o.plotFile.empty() && !WritePlot(sim.Rows(), title, o.plotFile, error)) {
        err << "brinehulk-sim: " << error << '\n';
        return 1;
    }
    // A failed save makes the program return 1 even though the run completed and its results are
    // already printed.
    if (sim.SaveFailures() > 0) {
        err << "brinehulk-sim: saves written: " << sim.SavesWritten() << " (" << sim.SaveFailures() << " failed)\n";
        return 1;
    }
    return 0;
}

}  // namespace bh
