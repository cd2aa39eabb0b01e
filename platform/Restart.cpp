#include "platform/Restart.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/Log.h"

namespace bh {
namespace {

struct RestartState {
    RestartMode mode = RestartMode::Record;
    std::vector<std::string> command;
    std::atomic<int> requests{0};
};

RestartState& State() {
    static RestartState state;
    return state;
}

}  // namespace

void SetRestartMode(RestartMode mode) { State().mode = mode; }
RestartMode GetRestartMode() { return State().mode; }
void SetRestartCommand(std::vector<std::string> argv) { State().command = std::move(argv); }
int RestartRequestCount() { return State().requests.load(); }
void ResetRestartRequests() { State().requests = 0; }

bool RestartApplication() {
    RestartState& s = State();
    ++s.requests;
    if (s.mode == RestartMode::Record) {
        Log::Debug("restart requested (recorded, not executed)");
        return true;
    }
    // argv points into the strings of this copy, so it must stay alive and unchanged until execv.
    std::vector<std::string> command = s.command;
    if (command.empty()) command.emplace_back("/proc/self/exe");
    std::vector<char*> argv;
    for (std::string& arg : command) argv.push_back(arg.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // A successful execv discards stdio buffers, so unwritten output would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    // /proc/self/exe is the running binary even when argv[0] is a bare name or a relative path.
    ::execv("/proc/self/exe", argv.data());
    Log::Error("restart failed: cannot execute " + command.front() + ": " + std::strerror(errno));
    return false;
}

}  // namespace bh
