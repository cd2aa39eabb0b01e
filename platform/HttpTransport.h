// The network transport of the backend client: the same request and answer texts as the embedded
// service, carried to a brinehulk-server over HTTP/1.1 (POST /v1/call, kept-alive connections,
// https through OpenSSL with certificate and host-name verification), with the chat events pushed
// over a WebSocket (GET /v1/chat) into a queue the client's Poll takes from. It keeps the link's
// state: an unreachable or dying server turns it offline at once (calls then fail at once with a
// 503 answer instead of waiting), and a link thread probes /healthz with capped backoff until the
// server is back, then opens the chat socket again.
// It owns no game rule and no engine object; every exchange has a deadline; nothing here ever
// logs a session, a token or a message body.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Backend.h"

namespace bh {

// Where a server is: "http://127.0.0.1:8470", "https://games.example:443", "http://[::1]:8470".
struct ServerEndpoint {
    bool tls = false;
    std::string host;  // without brackets
    std::string port;
    std::string hostHeader;  // host[:port] as the Host header carries it
    bool IsLoopback() const;
};
// The endpoint of a server address, or an error that says what was expected. A path other than
// "/" is refused; plain http is refused for a host that is not this machine (the session would
// travel in the clear).
std::optional<ServerEndpoint> ParseServerUrl(std::string_view url, std::string& error);

class HttpTransport final : public BackendTransport {
public:
    struct Config {
        std::string url;
        std::filesystem::path caFile;  // extra trust (a test's own certificate); empty: the system's
        std::chrono::milliseconds defaultTimeout{5000};
        std::chrono::milliseconds probeTimeout{2000};
        std::chrono::milliseconds firstBackoff{250};
        std::chrono::milliseconds maxBackoff{4000};
        std::size_t maxAnswerBytes = 1 << 20;
    };

    // Null with `error` set when the address or the CA file is unusable. Starts the link thread.
    static std::unique_ptr<HttpTransport> Open(Config config, std::string& error);
    ~HttpTransport() override;
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    std::string Exchange(const std::string& request) override;
    std::string ExchangeWithin(const std::string& request, std::chrono::milliseconds timeout) override;
    bool PushesChatEvents() const override { return true; }
    void SetSession(const std::string& session) override;
    void SetChatFilter(bool on, const std::string& replacement) override;
    bool TakeChatEvents(std::vector<nlohmann::json>& out) override;
    bool IsOnline() const override;
    uint64_t Reconnections() const override;
    bool TakeChatRefused() override;
    bool TakeLog(std::vector<std::string>& lines) override;

    const ServerEndpoint& Endpoint() const;
    // The chat socket has said "ready" for the current session.
    bool ChatReady() const;

private:
    struct State;
    explicit HttpTransport(std::unique_ptr<State> state);
    std::unique_ptr<State> state;
};

}  // namespace bh
