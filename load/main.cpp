// brinehulk-load: a bounded load on a brinehulk-server on loopback, and its figures.
#include <CLI/CLI.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "load/DevIdentity.h"
#include "load/LoadRun.h"
#include "kit/OptionChecks.h"
#include "kit/Version.h"

int main(int argc, char** argv) {
    bh::load::LoadSettings s;
    std::string serverBinary;
    bool version = false;
    CLI::App app{"brinehulk-load: simulated players against a brinehulk-server on loopback (sign in, ranking, "
                 "scores, chat), with calls/s, latency, chat delivery and server memory per connection.",
                 "brinehulk-load"};
    app.add_option("--server", s.serverUrls,
                   "http://127.0.0.1:PORT of a running server (it must trust --identity-dir's key); several, comma-"
                   "separated or repeated: the players are spread over them and move on when one goes away; default: "
                   "start one")
        ->delimiter(',');
    app.add_option("--server-pid", s.serverPids, "the running servers' pids (comma-separated), for their CPU and memory")
        ->delimiter(',');
    app.add_option("--db-pid", s.databasePid, "PostgreSQL's postmaster pid, for the CPU of it and its backends");
    app.add_option("--workload", s.workload,
                   "game: ranking, score, user info and chat calls (default); register: registrations (new accounts) "
                   "only; login: device-token logins only; signin: the two alternately")
        ->check(CLI::IsMember({"game", "register", "login", "signin"}));
    bool identityOnly = false;
    app.add_flag("--identity-only", identityOnly,
                 "make (or keep) the stand-in identity in --identity-dir, print the key file servers must be given, "
                 "and exit");
    app.add_option("--identity-dir", s.identityDir,
                   "where the stand-in identity key is (made when missing); the server is started with "
                   "--id-token-public-key DIR/id_token_key.pem");
    app.add_option("--server-binary", serverBinary, "the server to start (default: brinehulk-server beside this program)");
    app.add_option("--server-cpus", s.serverCpus, "pin a server it starts to these CPUs, e.g. 2,3");
    app.add_option("--server-threads", s.serverThreads, "a started server's I/O threads (default 2)")->check(CLI::Range(1, 64));
    app.add_option("--server-db", s.serverDatabase,
                   "a started server keeps its store on this PostgreSQL (postgresql://...@127.0.0.1:PORT/DB)");
    app.add_option("--server-web-root", s.serverWebRoot,
                   "a started server also serves the browser build from this directory (default: the API alone)");
    app.add_option("--server-service-threads", s.serverServiceThreads, "a started server's service threads (default 4)")
        ->check(CLI::Range(1, 64));
    app.add_option("--clients", s.clients, "active players (default 100)")->check(CLI::Range(0, 20000));
    app.add_option("--rate", s.callsPerSecond, "calls per second of each active player (default 20)")
        ->check(CLI::Range(0.1, 1000.0));
    app.add_option("--chat-members", s.chatMembers, "of the players, how many chat in one channel (default 0; at most 100)")
        ->check(CLI::Range(0, 100));
    app.add_option("--chat-rate", s.chatLinesPerSecond, "chat lines per second of each member (default 1)")
        ->check(CLI::Range(0.1, 2.0));
    app.add_option("--idle-sockets", s.idleSockets, "further players that only hold a chat socket (default 0)")
        ->check(CLI::Range(0, 50000));
    app.add_option("--seconds", s.seconds, "how long the measured part runs (default 10, at most 600)")
        ->check(CLI::Range(0.1, 600.0));
    app.add_option("--threads", s.threads, "the load program's own I/O threads (default 2)")->check(CLI::Range(1, 64));
    app.add_flag("--version", version, "print the program's name and version, and exit");
    if (const auto exit = bh::options::ParseOrExit(app, argc, argv, "brinehulk-load", version, bh::VersionLine("brinehulk-load")))
        return *exit;
    if (identityOnly) {
        std::string error;
        if (s.identityDir.empty()) {
            std::cerr << "brinehulk-load: --identity-only needs --identity-dir\n";
            return 2;
        }
        std::filesystem::create_directories(s.identityDir);
        const auto identity = bh::load::DevIdentity::OpenOrCreate(s.identityDir, error);
        if (!identity) {
            std::cerr << "brinehulk-load: " << error << '\n';
            return 1;
        }
        std::cout << identity->ServerKeyFile().string() << '\n';
        return 0;
    }
    if (s.chatMembers > s.clients) {
        std::cerr << "brinehulk-load: --chat-members cannot be more than --clients\n";
        return 2;
    }
    if (serverBinary.empty()) {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        s.serverBinary = n > 0 ? std::filesystem::path(std::string(self, static_cast<std::size_t>(n))).parent_path() /
                                     "brinehulk-server"
                               : std::filesystem::path("brinehulk-server");
    } else {
        s.serverBinary = serverBinary;
    }
    // Every player holds one or two sockets: raise the open-file limit to its hard maximum.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    return bh::load::RunLoad(s, std::cout, std::cerr);
}
