// A real brinehulk-server as a child process for the tests that play over the network: on
// 127.0.0.1, an ephemeral port the server picks (or a given one, to come back on after a kill), its
// own data directory, the ID-token public key it trusts, and stderr into a file the test reads for
// the start line. It is stopped (SIGTERM, then SIGKILL after a bound) when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/SaveTestSupport.h"

namespace bh::test {

class ServerChild {
public:
    // `publicKeyPem` empty: the server refuses federated logins.
    ServerChild(std::filesystem::path dataDir, const std::string& publicKeyPem, std::vector<std::string> extra = {})
        : dir(std::move(dataDir)), extraArgs(std::move(extra)) {
        std::filesystem::create_directories(dir);
        if (!publicKeyPem.empty()) {
            keyFile = dir / "id_token_public.pem";
            WriteBytes(keyFile, publicKeyPem);
        }
    }
    ~ServerChild() { Kill(); }
    ServerChild(const ServerChild&) = delete;
    ServerChild& operator=(const ServerChild&) = delete;

    // Starts the server (on `port`, 0: any free one) and waits, at most 15 s, for its start line.
    bool Start(uint16_t port = 0) {
        const std::filesystem::path binary = std::filesystem::path(BRINEHULK_BINARY_DIR) / "brinehulk-server";
        logFile = dir / ("server-" + std::to_string(++starts) + ".log");
        std::vector<std::string> args = {binary.string(), "--listen", "127.0.0.1:" + std::to_string(port), "--data-dir",
                                         dir.string()};
        if (!keyFile.empty()) args.insert(args.end(), {"--id-token-public-key", keyFile.string()});
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        // The games here redeem the example coupons and write any score.
        args.insert(args.end(), {"--seed-examples", "--trust-scores", "--admin-listen", "127.0.0.1:0"});
        std::vector<char*> argv;  // made before the fork: the child only opens, duplicates and execs
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string logPath = logFile.string();
        pid = fork();
        if (pid == 0) {
            const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (pid < 0) return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < until) {
            const std::string log = ReadBytes(logFile);
            const std::size_t at = log.find("listening on ");
            if (at != std::string::npos) {
                const std::size_t begin = at + 13;
                const std::size_t end = log.find_first_of(" \n", begin);
                if (end != std::string::npos) {
                    url = log.substr(begin, end - begin);
                    const std::size_t colon = url.rfind(':');
                    boundPort = static_cast<uint16_t>(std::stoi(url.substr(colon + 1)));
                    return true;
                }
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ADD_FAILURE() << "brinehulk-server exited at start: " << log;
                pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "brinehulk-server printed no start line: " << ReadBytes(logFile);
        Kill();
        return false;
    }

    // Ends the process at once, as a crash or a pulled plug would.
    void Kill() { Stop(SIGKILL); }

    // Sends `signal` and waits for the exit (at most 10 s, then SIGKILL); the exit status, -1 if none.
    int Stop(int signal = SIGTERM) {
        if (pid <= 0) return -1;
        ::kill(pid, signal);
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Freezes the process (it holds its sockets and answers nothing: a hung server), and thaws it.
    // Pause returns once the process has stopped: a signal sent is not yet a process stopped, and a
    // call made in between could still be answered.
    void Pause() {
        ::kill(pid, SIGSTOP);
        int status = 0;
        while (waitpid(pid, &status, WUNTRACED) == -1 && errno == EINTR) {
        }
    }
    void Resume() { ::kill(pid, SIGCONT); }

    bool Running() const { return pid > 0; }
    std::string Log() const { return ReadBytes(logFile); }

    std::filesystem::path dir;
    std::filesystem::path keyFile;
    std::filesystem::path logFile;
    std::vector<std::string> extraArgs;
    std::string url;  // as the start line names it, e.g. http://127.0.0.1:40123
    uint16_t boundPort = 0;

private:
    pid_t pid = -1;
    int starts = 0;
};

}  // namespace bh::test
