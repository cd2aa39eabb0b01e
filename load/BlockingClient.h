// A small HTTP/1.1 and WebSocket client over Boost.Beast for the server's tests and the load
// program's set-up: one connection (plain or TLS with a CA file), each exchange bounded by a
// deadline (asynchronous operations run for at most that long), raw bytes for probing the server's
// limits. Not for the game: it blocks its caller. Owns its own I/O context.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bh::load {

struct Endpoint {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    bool tls = false;
    std::filesystem::path caFile;  // TLS: the certificate to trust (verified, host name included)
};
// "http://HOST:PORT" or "https://HOST:PORT" (IPv6 in brackets); empty with `error` set otherwise.
std::optional<Endpoint> ParseUrl(std::string_view url, std::string& error);

struct HttpAnswer {
    int status = 0;               // 0: no answer (error says why)
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    bool keepAlive = false;
    std::string error;
};

class HttpConnection {
public:
    explicit HttpConnection(Endpoint endpoint);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    bool Connect(std::chrono::milliseconds deadline, std::string& error);
    bool Open() const;
    // One request and its answer on this connection (connecting first when closed).
    HttpAnswer Request(std::string_view method, std::string_view target, std::string_view body = {},
                       std::string_view contentType = "application/json",
                       std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // A request with header lines of the caller's (conditional or compressed GETs, odd targets sent
    // as they are); the answer to a HEAD is read without a body.
    HttpAnswer Fetch(std::string_view method, std::string_view target,
                     const std::map<std::string, std::string>& headers = {},
                     std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // A POST /v1/call of `requestJson`.
    HttpAnswer Call(std::string_view requestJson, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Raw bytes, for requests the client would never form; then ReadAnswer.
    bool WriteRaw(std::string_view bytes, std::chrono::milliseconds deadline, std::string& error);
    HttpAnswer ReadAnswer(std::chrono::milliseconds deadline, bool toHead = false);
    // Whether the server closed the connection within `deadline` (reads and drops anything sent).
    bool ClosedByServer(std::chrono::milliseconds deadline);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

struct ChatMessage {
    bool ok = false;         // a text message arrived
    std::string text;
    bool closed = false;     // the server closed the socket
    int closeCode = 0;
    std::string closeReason;
    std::string error;
};

class ChatConnection {
public:
    explicit ChatConnection(Endpoint endpoint);
    ~ChatConnection();
    ChatConnection(const ChatConnection&) = delete;
    ChatConnection& operator=(const ChatConnection&) = delete;

    // Connects and upgrades GET /v1/chat.
    bool Connect(std::chrono::milliseconds deadline, std::string& error);
    bool Send(std::string_view text, std::chrono::milliseconds deadline, std::string& error);
    // The next message, or the close (code and reason), or a time-out (neither ok nor closed).
    ChatMessage Read(std::chrono::milliseconds deadline);
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace bh::load
