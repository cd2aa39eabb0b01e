// A real PostgreSQL for the tests: one server per test binary run, started on first use as a local
// process on a temporary directory and a free loopback port (as the unprivileged "postgres" user
// when the tests run as root, since PostgreSQL refuses root), a fresh database per test, and
// stopped at exit. When PostgreSQL is missing, the tests that need it fail naming the package.
#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pqxx/pqxx>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "service/LoopbackPort.h"

namespace bh::test {

class LocalPostgres {
public:
    // The server of this run, started when first asked for; null (with the test failed) when it cannot start.
    static LocalPostgres* Shared() {
        static std::mutex startMutex;
        std::lock_guard lock(startMutex);
        static std::unique_ptr<LocalPostgres> shared;
        static bool tried = false;
        if (!tried) {
            tried = true;
            auto server = std::unique_ptr<LocalPostgres>(new LocalPostgres);
            if (server->Launch()) {
                shared = std::move(server);
                std::atexit([] { shared.reset(); });
            }
        }
        if (!shared) ADD_FAILURE() << startError;
        return shared.get();
    }

    ~LocalPostgres() {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // A new empty database of its own; its address.
    std::string NewDatabase() {
        const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++databases);
        pqxx::connection admin(Url("postgres"));
        pqxx::nontransaction run(admin);
        run.exec("CREATE DATABASE " + run.quote_name(name));
        return Url(name);
    }

    std::string Url(const std::string& database) const {
        return "postgresql://brinehulk@127.0.0.1:" + std::to_string(port) + "/" + database;
    }

    // Stops the server (fast: connections are cut) and starts it again on the same port and data.
    bool Stop() {
        if (!running) return true;
        running = std::system(AsDbUser(binDir + "/pg_ctl -D " + dir + "/data -m fast -w -t 30 -s stop").c_str()) != 0
                      ? running
                      : false;
        return !running;
    }
    bool Start() {
        if (running) return true;
        const std::string options = "-k " + dir + " -p " + std::to_string(port) +
                                    " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200";
        running = std::system(AsDbUser(binDir + "/pg_ctl -D " + dir + "/data -l " + dir + "/log -w -t 30 -s start -o '" +
                                       options + "'")
                                  .c_str()) == 0;
        return running;
    }

private:
    LocalPostgres() = default;

    static std::string FindBinDir() {
        std::string best;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
            const std::string bin = entry.path().string() + "/bin";
            if (std::filesystem::exists(bin + "/initdb") && bin > best) best = bin;
        }
        return best;
    }

    std::string AsDbUser(const std::string& command) const {
        return (asRoot ? "runuser -u postgres -- " : "") + command + " >/dev/null 2>&1";
    }

    bool Launch() {
        binDir = FindBinDir();
        if (binDir.empty()) {
            startError = "PostgreSQL is not installed: these tests need the package postgresql (scripts/deps.sh installs it)";
            return false;
        }
        asRoot = geteuid() == 0;
        if (asRoot && getpwnam("postgres") == nullptr) {
            startError = "running as root, but the user \"postgres\" of the package postgresql is missing";
            return false;
        }
        char pattern[] = "/tmp/brinehulk-pg-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            startError = "cannot make a temporary directory for PostgreSQL";
            return false;
        }
        dir = pattern;
        if (asRoot && std::system(("chown postgres " + dir).c_str()) != 0) {
            startError = "cannot hand " + dir + " to the user postgres";
            return false;
        }
        if (std::system(AsDbUser(binDir + "/initdb -D " + dir + "/data -A trust -U brinehulk -E UTF8 --no-locale --no-sync")
                            .c_str()) != 0) {
            startError = "initdb failed in " + dir;
            return false;
        }
        for (int attempt = 0; attempt < 3 && !running; ++attempt) {
            port = FreeLoopbackPort();
            Start();
        }
        if (!running) startError = "PostgreSQL did not start; see " + dir + "/log";
        return running;
    }

    static inline std::string startError;
    std::string binDir;
    std::string dir;
    uint16_t port = 0;
    bool asRoot = false;
    bool running = false;
    std::atomic<int> databases{0};
};

}  // namespace bh::test
