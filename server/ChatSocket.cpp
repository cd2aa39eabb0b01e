// One chat socket (GET /v1/chat upgraded): waits for the client's {"session": ...} message, checks
// the session on the service pool, answers {"type":"ready"} or closes with 1008, then pushes the
// player's chat events as {"type":"events","events":[...]} whenever the service says some are
// pending. Every handler runs on the connection's strand; taking events runs on the service pool.
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <nlohmann/json.hpp>

#include <deque>
#include <memory>
#include <string>

#include "server/Connections.h"
#include "kit/Text.h"

namespace bh::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using json = nlohmann::json;

template <class Stream>
class ChatSocket : public Stoppable,
                   public ChatSubscriber,
                   public std::enable_shared_from_this<ChatSocket<Stream>> {
public:
    ChatSocket(ServerCore& owner, Stream&& stream, ConnectionSlot&& connectionSlot)
        : core(owner), ws(std::move(stream)), executor(ws.get_executor()), helloTimer(executor),
          slot(std::move(connectionSlot)) {
        ++core.metrics.openWebSockets;
    }

    ~ChatSocket() override {
        --core.metrics.openWebSockets;
        if (user != 0) core.push.Unregister(user, this);
        core.Untrack(this);
    }

    void Start(HttpRequest&& request) {
        core.Track(this->shared_from_this());
        ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(beast::http::field::server, "brinehulk-server"); }));
        ws.read_message_max(core.options.limits.webSocketMessageBytes);
        upgrade = std::move(request);
        ws.async_accept(upgrade, [self = this->shared_from_this()](beast::error_code ec) {
            if (ec) return;
            self->accepted = true;
            if (self->stopRequested) return self->Close(websocket::close_code::going_away, "the server is shutting down");
            self->helloTimer.expires_after(self->core.options.limits.helloDeadline);
            self->helloTimer.async_wait([weak = self->weak_from_this()](beast::error_code timerError) {
                auto me = weak.lock();
                if (!me || timerError || me->ready) return;
                me->Close(websocket::close_code::policy_error, "no session message arrived in time");
            });
            self->ws.async_read(self->buffer, [self](beast::error_code readError, std::size_t) { self->OnHello(readError); });
        });
    }

    void Stop() override {
        asio::post(executor, [self = this->shared_from_this()] {
            self->stopRequested = true;
            if (self->accepted) self->Close(websocket::close_code::going_away, "the server is shutting down");
        });
    }

    void EventsPending() override {
        asio::post(executor, [self = this->shared_from_this()] {
            if (!self->ready || self->closing) return;
            if (self->pulling) self->pullAgain = true;
            else self->Pull();
        });
    }

    // 1013 (try again later): the client reconnects, and joins its channel again on the way back.
    void ChannelsLost() override {
        asio::post(executor, [self = this->shared_from_this()] {
            self->Close(websocket::close_code::try_again_later, "the chat channels were lost; join again");
        });
    }

    void Replaced() override {
        asio::post(executor, [self = this->shared_from_this()] {
            self->Close(websocket::close_code::normal, "another chat socket of this account took over");
        });
    }

private:
    ServerCore& core;
    websocket::stream<Stream> ws;
    asio::any_io_executor executor;
    asio::steady_timer helloTimer;
    ConnectionSlot slot;
    beast::flat_buffer buffer;
    HttpRequest upgrade;
    std::deque<std::string> outbox;
    int64_t user = 0;
    bool filter = false;
    char32_t replacement = U'*';
    bool accepted = false, ready = false, closing = false, writing = false, pulling = false, pullAgain = false;
    bool stopRequested = false;

    void OnHello(beast::error_code ec) {
        if (ec) return;  // closed or failed before a session came
        const std::string text = beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
        const json hello = json::parse(text, nullptr, false);
        auto session = hello.is_object() ? hello.find("session") : hello.end();
        if (!ws.got_text() || !hello.is_object() || session == hello.end() || !session->is_string())
            return Close(websocket::close_code::policy_error, "the first message must be {\"session\": \"<session token>\"}");
        // The same word filter options as "chat.poll" takes, when given.
        if (auto f = hello.find("filter"); f != hello.end()) {
            if (!f->is_boolean()) return Close(websocket::close_code::policy_error, "\"filter\" must be a bool");
            filter = f->get<bool>();
        }
        if (auto r = hello.find("replacement"); r != hello.end()) {
            const auto points = r->is_string() ? DecodeUtf8(r->get_ref<const std::string&>()) : std::nullopt;
            if (!points || points->size() != 1 || HasForbiddenCodePoints(*points))
                return Close(websocket::close_code::policy_error, "\"replacement\" must be one printable character");
            replacement = (*points)[0];
        }
        asio::post(core.work, [self = this->shared_from_this(), token = session->get<std::string>()] {
            const std::optional<int64_t> account = self->core.service->SessionUser(token);
            asio::post(self->executor, [self, account] { self->OnSession(account); });
        });
    }

    void OnSession(std::optional<int64_t> account) {
        helloTimer.cancel();
        if (closing) return;
        if (!account) return Close(websocket::close_code::policy_error, "the session is missing, invalid or expired");
        user = *account;
        ready = true;
        core.push.Register(user, this->shared_from_this());
        Send(R"({"type":"ready"})");
        Pull();  // events may be waiting from before the socket opened
        ReadRest();
    }

    // The client sends nothing but pings (answered inside the read); any message ends the socket.
    void ReadRest() {
        ws.async_read(buffer, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->Gone();
            self->buffer.consume(self->buffer.size());
            self->Close(websocket::close_code::policy_error, "the chat socket takes no message after the session");
        });
    }

    // The client closed or the connection failed: stop taking events for it at once.
    void Gone() {
        closing = true;
        if (user != 0) core.push.Unregister(user, this);
    }

    void Pull() {
        pulling = true;
        asio::post(core.work, [self = this->shared_from_this()] {
            json events = self->core.service->TakeChatEvents(self->user, self->filter, self->replacement);
            asio::post(self->executor, [self, events = std::move(events)]() mutable {
                self->pulling = false;
                if (!events.empty() && !self->closing) {
                    int64_t lines = 0;
                    for (const json& e : events)
                        if (e.value("event", std::string()) == "chat") ++lines;
                    self->core.metrics.CountPushed(lines, 1);
                    self->Send(json{{"type", "events"}, {"events", std::move(events)}}.dump(
                        -1, ' ', false, json::error_handler_t::replace));
                }
                if (self->pullAgain && !self->closing) {
                    self->pullAgain = false;
                    self->Pull();
                }
            });
        });
    }

    void Send(std::string text) {
        if (closing) return;
        if (outbox.size() >= core.options.limits.webSocketQueuedMessages)
            return Close(websocket::close_code::policy_error, "the client does not read its events");
        outbox.push_back(std::move(text));
        if (!writing) WriteNext();
    }

    void WriteNext() {
        if (outbox.empty() || closing) return;
        writing = true;
        ws.text(true);
        ws.async_write(asio::buffer(outbox.front()), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->writing = false;
            self->outbox.pop_front();
            if (ec) return;
            self->WriteNext();
        });
    }

    void Close(websocket::close_code code, const char* reason) {
        if (closing) return;
        closing = true;
        helloTimer.cancel();
        ws.async_close(websocket::close_reason(code, reason), [self = this->shared_from_this()](beast::error_code) {});
    }
};

}  // namespace

template <class Stream>
void StartChatSocket(ServerCore& core, Stream&& stream, ConnectionSlot&& slot, HttpRequest&& request) {
    std::make_shared<ChatSocket<Stream>>(core, std::move(stream), std::move(slot))->Start(std::move(request));
}

template void StartChatSocket<PlainStream>(ServerCore&, PlainStream&&, ConnectionSlot&&, HttpRequest&&);
template void StartChatSocket<TlsStream>(ServerCore&, TlsStream&&, ConnectionSlot&&, HttpRequest&&);

}  // namespace bh::server
