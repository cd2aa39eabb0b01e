// The `brinehulk-sim` program as a function: options (CLI11), the run, its rows on the output (and
// in a CSV file and a picture when asked), a closing summary, and the speed and memory figures on
// the error stream so that the output itself stays the same byte for byte for one seed. A bad
// option is one line and status 2; --help prints the usage and status 0.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "play/ScriptedPlayer.h"

namespace bh {

struct SimProgramOptions {
    StrategyKind strategy = StrategyKind::Active;
    double seconds = 3600;
    uint64_t seed = 1;
    double rowEvery = 300;
    ActiveSettings active;
    std::string csvFile;
    std::string plotFile;
    std::string dataDir;   // empty: a fresh player in memory
    std::string assetDir;  // empty: the game's own balance data
};

struct SimParseOutcome {
    std::optional<SimProgramOptions> options;
    int exitCode = 0;
    std::string output;
};

SimParseOutcome ParseSimOptions(const std::vector<std::string>& args);

// Runs the program; returns its exit status.
int RunSimProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace bh
