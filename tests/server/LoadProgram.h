// brinehulk-load run as a user runs it, from the server tests: the program of this build with the
// given arguments, bounded to two minutes, its exit status and everything it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace bh::test {

struct LoadOutcome {
    int status = -1;  // -1: it did not exit by itself
    std::string output;
};

inline LoadOutcome RunLoad(const std::string& args) {
    const std::string command = "timeout 120 " + std::string(BRINEHULK_BINARY_DIR) + "/brinehulk-load " + args + " 2>&1";
    LoadOutcome run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    std::size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace bh::test
