// brinehulk-server's front: opens the service's store, the TLS context and the listening socket,
// then serves HTTP/1.1 calls and chat WebSockets on a small pool of I/O threads until SIGINT/SIGTERM
// or Stop(), and stops gracefully (no new connections, calls in flight answered, chat sockets closed
// with a reason, the store checkpointed). The connections themselves live in server/*Session*.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server/ServerOptions.h"

namespace bh::server {


class Server {
public:
    // Null with `error` set (naming the file or address) when anything cannot be opened.
    static std::unique_ptr<Server> Open(ServerOptions options, std::string& error);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    uint16_t Port() const;      // the bound port (useful with port 0)
    std::string Url() const;    // http(s)://host:port
    // The admin listener's http(s)://host:port/, or "" when it is off.
    std::string AdminUrl() const;
    // Serves until a stop signal or Stop(); returns the exit status (0 after a clean stop).
    int Run();
    void Stop();                // from any thread

private:
    struct Runtime;
    explicit Server(std::unique_ptr<Runtime> runtime);
    static bool OpenAdmin(Runtime& runtime, std::string& error);
    std::unique_ptr<Runtime> rt;
};

}  // namespace bh::server
