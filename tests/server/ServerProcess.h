// A real brinehulk-server child process for the server tests: started on 127.0.0.1 with any free
// port (its start line on standard error names the URL), its standard error collected, stopped by a
// signal with a bounded wait and killed if it will not stop, so no test leaves a server behind.
#pragma once

#include <algorithm>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bh::test {

inline std::string ServerBinary() { return std::string(BRINEHULK_BINARY_DIR) + "/brinehulk-server"; }

class ServerProcess {
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { Kill(); }

    // Starts the binary with `args`; true once its start line has come (within `deadline`).
    bool Start(const std::vector<std::string>& args, std::chrono::milliseconds deadline = std::chrono::seconds(15)) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
        std::vector<std::string> argv = {ServerBinary()};
        argv.insert(argv.end(), args.begin(), args.end());
        // What the suites written before these settings rely on: the example coupons and any score.
        // A test of those settings passes "--strict".
        if (auto strict = std::find(argv.begin(), argv.end(), "--strict"); strict != argv.end()) {
            argv.erase(strict);
        } else {
            for (const char* extra : {"--seed-examples", "--trust-scores"})
                if (std::find(argv.begin(), argv.end(), extra) == argv.end()) argv.push_back(extra);
        }
        // The admin listener on any free port, so that servers started side by side never race for its default.
        if (std::find(argv.begin(), argv.end(), "--admin-listen") == argv.end())
            argv.insert(argv.end(), {"--admin-listen", "127.0.0.1:0"});
        std::vector<char*> raw;  // made before the fork: the child only calls exec
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], STDERR_FILENO);
            execv(raw[0], raw.data());
            _exit(127);
        }
        close(pipeFds[1]);
        readFd = pipeFds[0];
        reader = std::thread([this] { ReadLoop(); });
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(mutex);
                for (const std::string& line : lines) {
                    if (const std::size_t admin = line.find("admin API at "); admin != std::string::npos) {
                        const std::string adminUrl = line.substr(admin + 13);
                        adminPort = static_cast<uint16_t>(std::stoi(adminUrl.substr(adminUrl.rfind(':') + 1)));
                    }
                    const std::size_t at = line.find("listening on ");
                    if (at == std::string::npos) continue;
                    const std::size_t start = at + 13;
                    url = line.substr(start, line.find(' ', start) - start);
                    port = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
                    return true;
                }
                if (exited) return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Sends `signal` and waits up to `deadline` for the exit; its status, or empty if it did not exit.
    std::optional<int> Stop(int signal = SIGTERM, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        if (pid <= 0) return exitStatus;
        kill(pid, signal);
        return Wait(deadline);
    }

    std::optional<int> Wait(std::chrono::milliseconds deadline) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (pid > 0) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (reader.joinable()) reader.join();
        return exitStatus;
    }

    void Kill() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            Wait(std::chrono::seconds(10));
        }
        if (reader.joinable()) reader.join();
        if (readFd >= 0) close(readFd), readFd = -1;
    }

    pid_t Pid() const { return pid; }
    const std::string& Url() const { return url; }
    uint16_t Port() const { return port; }
    uint16_t AdminPort() const { return adminPort; }  // 0 when the admin listener is off
    std::string Log() {
        std::lock_guard lock(mutex);
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }

private:
    pid_t pid = -1;
    int readFd = -1;
    std::thread reader;
    std::mutex mutex;
    std::vector<std::string> lines;
    bool exited = false;
    std::optional<int> exitStatus;
    std::string url;
    uint16_t port = 0;
    uint16_t adminPort = 0;

    void ReadLoop() {
        std::string partial;
        char chunk[4096];
        for (;;) {
            const ssize_t n = read(readFd, chunk, sizeof chunk);
            if (n <= 0) break;
            partial.append(chunk, static_cast<std::size_t>(n));
            std::size_t newline;
            while ((newline = partial.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex);
                lines.push_back(partial.substr(0, newline));
                partial.erase(0, newline + 1);
            }
        }
        std::lock_guard lock(mutex);
        if (!partial.empty()) lines.push_back(partial);
        exited = true;
    }
};

}  // namespace bh::test
