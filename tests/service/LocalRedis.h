// A real Redis for the tests: redis-server as a child process on a temporary directory and a free
// loopback port, with nothing kept on disk ("--save ''", no append-only file), waited for until it
// answers and stopped at the end (also when the test fails or the test process dies). It can be
// stopped and started again on the same port, empty, as a restarted Redis would be. Shared() gives
// the one a suite shares in this test binary run; Launch() one of a test's own. When redis-server
// is missing, the test fails naming the package.
#pragma once

#include <gtest/gtest.h>

#include <hiredis/hiredis.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/LoopbackPort.h"

namespace bh::test {

class LocalRedis {
public:
    // The server this binary run shares, started when first asked for; null (with the test failed)
    // when it cannot start.
    static LocalRedis* Shared() {
        static std::mutex startMutex;
        std::lock_guard lock(startMutex);
        static std::unique_ptr<LocalRedis> shared;
        static bool tried = false;
        static std::string error;
        if (!tried) {
            tried = true;
            shared = Launch(error);
            if (shared) std::atexit([] { shared.reset(); });
        }
        if (!shared) ADD_FAILURE() << error;
        return shared.get();
    }

    // A server of its own (`password` non-empty: it requires that password); null with `error` set.
    static std::unique_ptr<LocalRedis> Launch(std::string& error, std::string password = "") {
        const std::string binary = FindServer();
        if (binary.empty()) {
            error = "redis-server is not installed: these tests need the package redis-server (scripts/deps.sh installs it)";
            return nullptr;
        }
        auto server = std::unique_ptr<LocalRedis>(new LocalRedis);
        server->binary = binary;
        server->password = std::move(password);
        char pattern[] = "/tmp/brinehulk-redis-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            error = "cannot make a temporary directory for Redis";
            return nullptr;
        }
        server->dir = pattern;
        for (int attempt = 0; attempt < 3 && !server->Running(); ++attempt) {
            server->port = FreeLoopbackPort();
            server->Start();
        }
        if (!server->Running()) {
            error = "redis-server did not start; see " + server->dir + "/log";
            return nullptr;
        }
        return server;
    }

    ~LocalRedis() {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    uint16_t Port() const { return port; }
    std::string Url(int db = 0) const {
        return "redis://" + (password.empty() ? std::string() : ":" + password + "@") + "127.0.0.1:" +
               std::to_string(port) + (db != 0 ? "/" + std::to_string(db) : "");
    }
    bool Running() const { return child > 0; }

    // Stops the server (its data is gone: nothing is kept on disk).
    bool Stop() { return Signal(SIGTERM); }
    // As a crash would: no chance to close its connections politely.
    bool Kill() { return Signal(SIGKILL); }

    // Freezes it (connections stay open, nothing is answered), as a hung Redis would; and thaws it.
    void Pause() const {
        if (Running()) kill(child, SIGSTOP);
    }
    void Resume() const {
        if (Running()) kill(child, SIGCONT);
    }

    // Starts it on the same port; true once it answers a PING.
    bool Start() {
        if (Running()) return true;
        std::vector<std::string> words{binary,        "--port",      std::to_string(port), "--bind",
                                       "127.0.0.1",   "--dir",       dir,                  "--save",
                                       "",            "--appendonly", "no",                "--daemonize",
                                       "no",          "--logfile",   dir + "/log",         "--databases",
                                       "16",          "--unixsocket", ""};
        if (!password.empty()) {
            words.push_back("--requirepass");
            words.push_back(password);
        }
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test process
            if (getppid() != parent) _exit(127);
            execv(argv[0], argv.data());
            _exit(127);
        }
        child = pid;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Answers()) return true;
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {  // it gave up (the port was taken)
                child = 0;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Kill();
        return false;
    }

    // Whether it answers a PING now.
    bool Answers() const {
        redisContext* context = redisConnectWithTimeout("127.0.0.1", port, timeval{0, 200000});
        bool ok = false;
        if (context != nullptr && context->err == 0) {
            if (!password.empty()) {
                const char* auth[] = {"AUTH", password.c_str()};
                const std::size_t lengths[] = {4, password.size()};
                if (auto* reply = static_cast<redisReply*>(redisCommandArgv(context, 2, auth, lengths))) freeReplyObject(reply);
            }
            const char* ping[] = {"PING"};
            const std::size_t length[] = {4};
            if (auto* reply = static_cast<redisReply*>(redisCommandArgv(context, 1, ping, length))) {
                ok = reply->type == REDIS_REPLY_STATUS;
                freeReplyObject(reply);
            }
        }
        if (context != nullptr) redisFree(context);
        return ok;
    }

private:
    LocalRedis() = default;

    static std::string FindServer() {
        for (const char* candidate : {"/usr/bin/redis-server", "/usr/local/bin/redis-server"})
            if (access(candidate, X_OK) == 0) return candidate;
        return {};
    }

    // Sends the signal and reaps the child (SIGKILL after 10 s if it lingers).
    bool Signal(int signal) {
        if (!Running()) return true;
        kill(child, signal);
        kill(child, SIGCONT);  // a paused one too
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        child = 0;
        return true;
    }

    std::string binary;
    std::string dir;
    std::string password;
    uint16_t port = 0;
    pid_t child = 0;
};

}  // namespace bh::test
