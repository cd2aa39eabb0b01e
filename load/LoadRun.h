// One bounded load run of brinehulk-load against one or several server processes on loopback:
// simulated players, spread over the processes, that sign in (federated first contact, then the
// device token), read the ranking, update their score and chat in one channel over the WebSocket
// push, or only hold chat sockets open (idle), or only register and log in; a player whose process
// goes away moves to the next one, signs in again when its session is refused and joins its channel
// again. The figures: calls per second, latency, registrations and logins per second, errors by
// kind, chat delivery and latency (within a process and across processes), the CPU of the servers,
// of PostgreSQL and of the load itself, server memory per connection.
// Owns the players and, when asked, the server process it starts; nothing outlives Run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace bh::load {

struct LoadSettings {
    std::vector<std::string> serverUrls;  // empty: start a server of our own
    std::filesystem::path serverBinary;
    std::string serverCpus;           // for a server we start: CPU list to pin it to ("2,3"); empty: any
    int serverThreads = 2;            // its I/O threads
    int serverServiceThreads = 4;     // its service threads
    std::string serverDatabase;       // its --db store (a loopback PostgreSQL); empty: its own SQLite file
    std::filesystem::path serverWebRoot;  // its --web-root; empty: the API alone
    std::vector<int64_t> serverPids;  // running servers' pids, for their CPU (and the first one's memory)
    int64_t databasePid = 0;          // PostgreSQL's postmaster pid, for the CPU of it and its backends
    std::filesystem::path identityDir;  // the key a running server trusts (--id-token-public-key of its file)
    int clients = 100;                // active players, each with its own connection
    double callsPerSecond = 20;       // per active player
    int chatMembers = 0;              // of the players, how many join the channel and hold a chat socket
    double chatLinesPerSecond = 1;    // per chat member
    int idleSockets = 0;              // further players that only hold a chat socket
    double seconds = 10;
    int threads = 2;                  // the load program's own I/O threads
    // "game": the calls of a playing game (ranking, score, user info, chat); "register": every call a
    // registration (a new account); "login": every call a device-token login; "signin": the two
    // alternately.
    std::string workload = "game";
};

// Runs the load and prints the figures to `out`; 0 when it ran (whatever the figures), else 1 with
// the reason on `err`.
int RunLoad(const LoadSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace bh::load
