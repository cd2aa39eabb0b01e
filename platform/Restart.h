// Restarting the program, the desktop form of the platform's "restart through the alarm manager":
// the process replaces itself with a fresh run of the same program and arguments. Headless runs and
// tests record the request instead, so nothing is re-executed under them. Owns only the mode, the
// command line and the record; what to save before a restart is the caller's business.
#pragma once

#include <string>
#include <vector>

namespace bh {

enum class RestartMode {
    Record,  // count the request and return (the default: tests, headless runs)
    Exec,    // re-execute the program (the windowed game sets this at start-up)
};

void SetRestartMode(RestartMode mode);
RestartMode GetRestartMode();
// The command line to run again (argv of main); empty: /proc/self/exe with no arguments.
void SetRestartCommand(std::vector<std::string> argv);
// Record: counts the request and returns true. Exec: flushes stdout/stderr and re-executes; returns
// only when that fails, with false and an error log line naming the program and the reason.
bool RestartApplication();
int RestartRequestCount();
void ResetRestartRequests();

}  // namespace bh
