#include "web/BrowserTransport.h"

#include <emscripten.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

// web/PageLibrary.js: the browser's fetch and WebSocket, and the page's origin.
extern "C" {
void BrinehulkNetCall(uint32_t id, const char* url, const char* body, int timeoutMs);
void BrinehulkNetProbe(uint32_t id, const char* url, int timeoutMs);
void BrinehulkNetCancel(uint32_t id);
void BrinehulkChatOpen(uint32_t socket, const char* url, const char* hello);
void BrinehulkChatClose(uint32_t socket);
}

namespace bh::web {
namespace {

using json = nlohmann::json;

constexpr std::string_view OFFLINE_ANSWER =
    R"({"status":503,"errorCode":"ServiceUnavailable","message":"the server cannot be reached","body":{}})";
constexpr std::string_view WAITING_REFUSED_ANSWER =
    R"({"status":501,"errorCode":"SynchronousCallRefused","message":"the page cannot wait for an answer","body":{}})";

std::string HttpErrorAnswer(int status, std::string_view why) {
    return json{{"status", status < 100 || status > 599 ? 502 : status},
                {"errorCode", "HttpError"},
                {"message", std::string(why)},
                {"body", json::object()}}
        .dump();
}

}  // namespace

struct BrowserTransport::State {
    Config config;
    std::string callUrl, probeUrl, chatUrl;
    std::string hostShown;  // the server as the log names it

    bool online = true;
    uint64_t reconnections = 0;
    std::chrono::milliseconds backoff{0};
    uint32_t probe = 0;  // the probe or its timer now pending; 0: none

    std::string session;
    bool filter = false;
    std::string replacement = "*";
    bool chatRefused = false;      // the socket refused the session (or another took over): wait for a new one
    bool chatRefusedOnce = false;  // told once to the client, which renews the session
    uint32_t socket = 0;           // the chat socket now open or opening; 0: none
    bool chatReady = false;

    uint32_t lastId = 0;
    std::unordered_map<uint32_t, std::function<void(std::string)>> calls;
    std::vector<json> queue;
    std::vector<std::string> logLines;

    uint32_t NextId() { return ++lastId == 0 ? ++lastId : lastId; }
    void Note(std::string line) { logLines.push_back(std::move(line)); }

    // ---- calls ----

    void CallDone(uint32_t id, int status, std::string text, const std::string& why) {
        auto it = calls.find(id);
        if (it == calls.end()) return;
        std::function<void(std::string)> done = std::move(it->second);
        calls.erase(it);
        std::string answer;
        if (status == 0) {
            GoOffline(why);
            answer = OFFLINE_ANSWER;
        } else if (text.size() > config.maxAnswerBytes) {
            GoOffline("the answer was larger than " + std::to_string(config.maxAnswerBytes) + " bytes");
            answer = OFFLINE_ANSWER;
        } else if (status == 200) {
            answer = std::move(text);
        } else {
            // A request refused before the service answered: the body has the answer's shape.
            const json body = json::parse(text, nullptr, false);
            answer = body.is_object() && body.contains("status")
                         ? std::move(text)
                         : HttpErrorAnswer(status, "the server answered HTTP " + std::to_string(status));
        }
        done(std::move(answer));
    }

    // ---- the link ----

    void GoOffline(const std::string& why) {
        if (!online) return;
        online = false;
        CloseChat();
        Note("backend: the server at " + hostShown + " cannot be reached (" + why + "); playing offline");
        backoff = config.firstBackoff;
        Reconsider();
    }

    static void ProbeTimer(void* arg);

    void ProbeDone(uint32_t id, bool up) {
        if (id != probe) return;
        probe = 0;
        if (up) {
            online = true;
            ++reconnections;
            backoff = config.firstBackoff;
            Note("backend: the server at " + hostShown + " is reachable again");
        } else {
            backoff = std::min(backoff * 2, config.maxBackoff);
        }
        Reconsider();
    }

    // What the link does next: probe while offline (after the backoff), else hold a chat socket
    // for the session unless it was refused.
    void Reconsider() {
        if (!online) {
            if (probe != 0) return;
            probe = NextId();
            emscripten_async_call(ProbeTimer, reinterpret_cast<void*>(static_cast<uintptr_t>(probe)),
                                  static_cast<int>(backoff.count()));
            return;
        }
        if (socket != 0 || session.empty() || chatRefused) return;
        socket = NextId();
        chatReady = false;
        const std::string hello = json{{"session", session}, {"filter", filter}, {"replacement", replacement}}.dump();
        BrinehulkChatOpen(socket, chatUrl.c_str(), hello.c_str());
        emscripten_async_call(ReadyTimer, reinterpret_cast<void*>(static_cast<uintptr_t>(socket)),
                              static_cast<int>(config.probeTimeout.count()));
    }

    void CloseChat() {
        if (socket == 0) return;
        BrinehulkChatClose(socket);
        socket = 0;
        chatReady = false;
    }

    // How a chat socket ended, as the desktop's transport tells them apart.
    enum class ChatEnd { Lost, Refused, Replaced };

    void ChatEnded(ChatEnd end) {
        CloseChat();
        if (end == ChatEnd::Refused) {
            chatRefused = true;
            chatRefusedOnce = true;
        } else if (end == ChatEnd::Replaced) {
            // Another client of the account holds the chat now: this one waits for a new session
            // instead of taking it back (which would close the other in turn).
            chatRefused = true;
            Note("backend: another chat socket of this account took over; this one stays closed");
        } else if (online) {
            GoOffline("the chat socket was lost");
            return;
        }
        Reconsider();
    }

    static void ReadyTimer(void* arg);

    void ChatMessage(uint32_t id, const std::string& text) {
        if (id != socket) return;
        const json message = json::parse(text, nullptr, false);
        if (!chatReady) {
            if (!message.is_object() || message.value("type", json()) != "ready") {
                Note("backend: the chat socket did not answer \"ready\"");
                ChatEnded(ChatEnd::Refused);
                return;
            }
            chatReady = true;
            return;
        }
        if (message.is_object() && message.value("type", json()) == "events" && message.contains("events") &&
            message["events"].is_array()) {
            for (const json& event : message["events"]) queue.push_back(event);
        } else {
            Note("backend: a chat message of unknown shape was dropped");
        }
    }

    void ChatClosed(uint32_t id, int code) {
        if (id != socket) return;
        socket = 0;  // the browser closed it already
        if (code == 1008) ChatEnded(ChatEnd::Refused);
        else if (code == 1000 && chatReady) ChatEnded(ChatEnd::Replaced);
        else ChatEnded(ChatEnd::Lost);
    }
};

namespace {
BrowserTransport::State* live = nullptr;  // the page's one transport, for the browser's callbacks
}

void BrowserTransport::State::ProbeTimer(void* arg) {
    const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
    if (!live || live->probe != id) return;
    BrinehulkNetProbe(id, live->probeUrl.c_str(), static_cast<int>(live->config.probeTimeout.count()));
}

void BrowserTransport::State::ReadyTimer(void* arg) {
    const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
    if (!live || live->socket != id || live->chatReady) return;
    live->ChatEnded(ChatEnd::Lost);  // no "ready" in time
}

BrowserTransport::BrowserTransport(Config config) : state(std::make_unique<State>()) {
    state->config = std::move(config);
    std::string base = state->config.base;
    if (base.ends_with('/')) base.pop_back();
    state->callUrl = base + "/v1/call";
    state->probeUrl = base + "/healthz";
    state->chatUrl = (base.starts_with("https://") ? "wss://" + base.substr(8)
                      : base.starts_with("http://") ? "ws://" + base.substr(7)
                                                    : base) +
                     "/v1/chat";
    state->hostShown = base;
    state->backoff = state->config.firstBackoff;
    live = state.get();
}

BrowserTransport::~BrowserTransport() {
    for (const auto& [id, done] : state->calls) BrinehulkNetCancel(id);
    state->calls.clear();
    state->CloseChat();
    live = nullptr;
}

std::string BrowserTransport::Exchange(const std::string& request) {
    (void)request;
    state->Note("backend: a call that waits for its answer was refused: the page cannot wait");
    return std::string(WAITING_REFUSED_ANSWER);
}

bool BrowserTransport::StartExchange(const std::string& request, std::chrono::milliseconds timeout,
                                     std::function<void(std::string answer)> done) {
    if (!state->online) {
        done(std::string(OFFLINE_ANSWER));
        return true;
    }
    const uint32_t id = state->NextId();
    state->calls.emplace(id, std::move(done));
    BrinehulkNetCall(id, state->callUrl.c_str(), request.c_str(), static_cast<int>(timeout.count()));
    return true;
}

void BrowserTransport::SetSession(const std::string& session) {
    if (state->session == session) return;
    state->session = session;
    state->chatRefused = false;
    state->CloseChat();
    state->Reconsider();
}

void BrowserTransport::SetChatFilter(bool on, const std::string& replacementChar) {
    // The socket takes the filter in its first message: it applies from the next opening. A socket
    // is not opened again for it, as events the server pushed into the closing one would be lost.
    state->filter = on;
    state->replacement = replacementChar;
}

bool BrowserTransport::TakeChatEvents(std::vector<nlohmann::json>& out) {
    if (state->queue.empty()) return false;
    out.swap(state->queue);
    return true;
}

bool BrowserTransport::IsOnline() const { return state->online; }
uint64_t BrowserTransport::Reconnections() const { return state->reconnections; }
bool BrowserTransport::TakeChatRefused() { return std::exchange(state->chatRefusedOnce, false); }
const std::string& BrowserTransport::Base() const { return state->hostShown; }
bool BrowserTransport::ChatReady() const { return state->chatReady; }

bool BrowserTransport::TakeLog(std::vector<std::string>& lines) {
    if (state->logLines.empty()) return false;
    for (std::string& line : state->logLines) lines.push_back(std::move(line));
    state->logLines.clear();
    return true;
}

}  // namespace bh::web

// Called by web/PageLibrary.js when the browser answers.
extern "C" {

EMSCRIPTEN_KEEPALIVE void WebNetCallDone(uint32_t id, int status, const char* text, int length, const char* why) {
    if (!bh::web::live) return;
    bh::web::live->CallDone(id, status, std::string(text, static_cast<std::size_t>(std::max(length, 0))), why);
}

EMSCRIPTEN_KEEPALIVE void WebNetProbeDone(uint32_t id, int up) {
    if (bh::web::live) bh::web::live->ProbeDone(id, up != 0);
}

EMSCRIPTEN_KEEPALIVE void WebNetChatMessage(uint32_t socket, const char* text, int length) {
    if (bh::web::live)
        bh::web::live->ChatMessage(socket, std::string(text, static_cast<std::size_t>(std::max(length, 0))));
}

EMSCRIPTEN_KEEPALIVE void WebNetChatClosed(uint32_t socket, int code) {
    if (bh::web::live) bh::web::live->ChatClosed(socket, code);
}

}  // extern "C"
