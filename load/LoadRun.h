// One bounded load run of brinehulk-load against a server on loopback: simulated players that sign
// in (federated first contact, then the device token), read the ranking, update their score and
// chat in one channel over the WebSocket push, or only hold chat sockets open (idle); and the
// figures: calls per second, call latency, chat delivery and latency, server memory per connection.
// Owns the players and, when asked, the server process it starts; nothing outlives Run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace bh::load {

struct LoadSettings {
    std::string serverUrl;            // empty: start a server of our own
    std::filesystem::path serverBinary;
    std::string serverCpus;           // for a server we start: CPU list to pin it to ("2,3"); empty: any
    int serverThreads = 2;            // its I/O threads
    int serverServiceThreads = 4;     // its service threads
    std::string serverDatabase;       // its --db store (a loopback PostgreSQL); empty: its own SQLite file
    int64_t serverPid = 0;            // a running server's pid, for its memory (0: not known)
    std::filesystem::path identityDir;  // the key a running server trusts (--id-token-public-key of its file)
    int clients = 100;                // active players, each with its own connection
    double callsPerSecond = 20;       // per active player
    int chatMembers = 0;              // of the players, how many join the channel and hold a chat socket
    double chatLinesPerSecond = 1;    // per chat member
    int idleSockets = 0;              // further players that only hold a chat socket
    double seconds = 10;
    int threads = 2;                  // the load program's own I/O threads
};

// Runs the load and prints the figures to `out`; 0 when it ran (whatever the figures), else 1 with
// the reason on `err`.
int RunLoad(const LoadSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace bh::load
