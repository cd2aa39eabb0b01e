// Command-line options of the `brinehulk` program, parsed with CLI11. A bad option or value is one
// line of error and exit status 2; --help prints the usage and exits 0. The window is the default;
// --headless runs without one, --screenshot draws offscreen into a PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bh {

struct Options {
    bool headless = false;
    double seconds = 120;       // simulated seconds of a headless run
    bool secondsGiven = false;  // --seconds was set (the window and the pictures have their own default)
    bool windowed = false;      // no full screen, whatever the game asks
    std::string screenshot;     // offscreen: the PNG to write
    std::string script;         // the scripted player of a picture (or of the window)
    bool figures = false;       // print frame time, start-up time and memory
    uint64_t seed = 1;
    std::string dataDir;  // empty: $BRINEHULK_DATA_DIR, then the XDG data directory
    std::string exportFile;  // write the save as JSON text into this file, and exit
    std::string importFile;  // replace the save by this JSON text (backing it up first), and exit
    std::string server;    // a brinehulk-server's address; empty: $BRINEHULK_SERVER, then the settings file
    std::string serverCa;  // a CA file that https to the server trusts; empty: $BRINEHULK_SERVER_CA, then the settings
};

struct ParseOutcome {
    std::optional<Options> options;  // set when the program should run
    int exitCode = 0;                // when it should not: 0 after --help, 2 after an error
    std::string output;              // the usage or the one-line error
};

ParseOutcome ParseOptions(const std::vector<std::string>& args);

}  // namespace bh
