// The backend transport of the browser page: the same request and answer texts as the desktop's
// network transport, carried by the browser itself (fetch for POST /v1/call, its WebSocket for
// /v1/chat), to the page's own origin (the server that serves the page). The page has
// no threads: every exchange answers later through the backend client's NonBlocking delivery, each
// with a deadline (an AbortController), and never blocks a frame. It keeps the link's state as the
// desktop's does: an unreachable server, an exchange past its deadline or a lost chat socket turn it
// offline (calls then answer 503 at once), /healthz is probed with capped backoff until the server
// answers, then the chat socket opens again and Reconnections() tells the client to join again.
// It owns no game rule and no engine object; it never logs a session, a token or a message body.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Backend.h"

namespace bh::web {

class BrowserTransport final : public BackendTransport {
public:
    struct Config {
        std::string base;  // "http://127.0.0.1:8470" (no path): the page's origin
        std::chrono::milliseconds probeTimeout{2000};
        std::chrono::milliseconds firstBackoff{250};
        std::chrono::milliseconds maxBackoff{4000};
        std::size_t maxAnswerBytes = 1 << 20;
    };

    // One transport at a time lives in a page (the browser's callbacks find it).
    explicit BrowserTransport(Config config);
    ~BrowserTransport() override;
    BrowserTransport(const BrowserTransport&) = delete;
    BrowserTransport& operator=(const BrowserTransport&) = delete;

    // A page cannot wait: the blocking form answers a refusal at once (the client never asks it).
    std::string Exchange(const std::string& request) override;
    bool StartExchange(const std::string& request, std::chrono::milliseconds timeout,
                       std::function<void(std::string answer)> done) override;
    bool PushesChatEvents() const override { return true; }
    void SetSession(const std::string& session) override;
    void SetChatFilter(bool on, const std::string& replacement) override;
    bool TakeChatEvents(std::vector<nlohmann::json>& out) override;
    bool IsOnline() const override;
    uint64_t Reconnections() const override;
    bool TakeChatRefused() override;
    bool TakeLog(std::vector<std::string>& lines) override;

    const std::string& Base() const;
    // The chat socket has said "ready" for the current session.
    bool ChatReady() const;

    struct State;

private:
    std::unique_ptr<State> state;
};

}  // namespace bh::web
