// Command-line options of the `brinehulk` program, parsed with CLI11. A bad option or value is one
// line of error and exit status 2; --help prints the usage and exits 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bh {

struct Options {
    bool headless = false;
    double seconds = 120;  // simulated seconds of a headless run
    uint64_t seed = 1;
    std::string dataDir;   // empty: $BRINEHULK_DATA_DIR, then the XDG data directory
};

struct ParseOutcome {
    std::optional<Options> options;  // set when the program should run
    int exitCode = 0;                // when it should not: 0 after --help, 2 after an error
    std::string output;              // the usage or the one-line error
};

ParseOutcome ParseOptions(const std::vector<std::string>& args);

}  // namespace bh
