// One chat socket (GET /v1/chat upgraded): waits for the client's {"session": ...} message, checks
// the session on the service pool, answers {"type":"ready"} or closes with 1008, then pushes the
// player's chat events as {"type":"events","events":[...]} whenever the service says some are
// pending. Every handler runs on the connection's strand; taking events runs on the service pool.
// However a socket ends (a bad frame, a close, a reset, a time-out, a close of the server's), it
// ends within a bounded time and lets go of its connection slot and, unless a newer socket of the
// account took over, of the player's chat membership. The end of the session it was opened with
// (a logout, its expiry) closes it with 1008.
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <nlohmann/json.hpp>

#include <boost/asio/compose.hpp>
#include <boost/asio/coroutine.hpp>

#include <array>
#include <chrono>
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

// A closing handshake, and the wait for the peer's end of the connection after it, take at most this.
constexpr std::chrono::seconds CLOSE_DEADLINE{1};

// The chat socket's streams: the connection's own, with an end of the connection that is bounded in
// time. Beast's teardown (after a close, or after a bad frame it answers itself) waits for the peer to
// end the TCP connection, so a peer that never does would keep the socket, and its slot, for good.
class ChatPlainStream : public PlainStream {
public:
    explicit ChatPlainStream(PlainStream&& s) : PlainStream(std::move(s)) {}
};

class ChatTlsStream : public TlsStream {
public:
    explicit ChatTlsStream(TlsStream&& s) : TlsStream(std::move(s)) {}
};

// Half-closes, then reads until the peer's end or the deadline (the stream closes itself then).
struct PlainTeardown {
    ChatPlainStream& stream;
    std::unique_ptr<std::array<char, 512>> scratch = std::make_unique<std::array<char, 512>>();
    asio::coroutine coro{};

    template <class Self>
    void operator()(Self& self, beast::error_code ec = {}, std::size_t = 0) {
        BOOST_ASIO_CORO_REENTER(coro) {
            stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
            ec = {};
            for (;;) {
                BOOST_ASIO_CORO_YIELD stream.async_read_some(asio::buffer(*scratch), std::move(self));
                if (ec) break;
            }
            if (ec == asio::error::eof) ec = {};
            {
                beast::error_code ignored;
                stream.socket().close(ignored);
            }
            self.complete(ec);
        }
    }
};

template <class Handler>
void async_teardown(beast::role_type, ChatPlainStream& stream, Handler&& handler) {
    stream.expires_after(CLOSE_DEADLINE);
    asio::async_compose<Handler, void(beast::error_code)>(PlainTeardown{stream}, handler, stream);
}

template <class Handler>
void async_teardown(beast::role_type role, ChatTlsStream& stream, Handler&& handler) {
    beast::get_lowest_layer(stream).expires_after(CLOSE_DEADLINE);  // the TLS shutdown reads through it
    boost::beast::async_teardown(role, static_cast<TlsStream&>(stream), std::forward<Handler>(handler));
}

template <class Stream>
class ChatSocket : public Stoppable,
                   public ChatSubscriber,
                   public std::enable_shared_from_this<ChatSocket<Stream>> {
public:
    template <class Accepted>
    ChatSocket(ServerCore& owner, Accepted&& stream, ConnectionSlot&& connectionSlot)
        : core(owner), ws(std::move(stream)), executor(ws.get_executor()), helloTimer(executor),
          sessionTimer(executor), slot(std::move(connectionSlot)) {
        ++core.metrics.openWebSockets;
    }

    ~ChatSocket() override {
        Release();
        --core.metrics.openWebSockets;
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
            // From here on a closing handshake the peer does not finish ends the connection soon.
            websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
            timeouts.handshake_timeout = CLOSE_DEADLINE;
            self->ws.set_option(timeouts);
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
            // Notices that arrive during a Pull merge into one flag: three of them lead to a
            // single further Pull, which takes whatever has gathered by then.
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

    void SessionEnded() override {
        asio::post(executor, [self = this->shared_from_this()] {
            self->Close(websocket::close_code::policy_error, "the session has ended");
        });
    }

private:
    ServerCore& core;
    websocket::stream<Stream> ws;
    asio::any_io_executor executor;
    asio::steady_timer helloTimer;
    asio::steady_timer sessionTimer;  // the session's expiry
    ConnectionSlot slot;
    beast::flat_buffer buffer;
    HttpRequest upgrade;
    std::deque<std::string> outbox;
    int64_t user = 0;
    bool filter = false;
    char32_t replacement = U'*';
    bool accepted = false, ready = false, closing = false, writing = false, pulling = false, pullAgain = false;
    bool stopRequested = false;
    bool released = false;

    // Lets go of the account's push registration, and of the player's chat membership when no newer
    // socket of the account holds it (one that took over keeps the player in the channel).
    void Release() {
        if (user == 0 || released) return;
        released = true;
        if (!core.push.Unregister(user, this)) return;
        asio::post(core.work, [service = core.service, push = &core.push, player = user] {
            if (!push->Has(player)) service->LeaveChatOnSocketEnd(player);
        });
    }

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
            const std::optional<BackendService::LiveSession> live = self->core.service->SessionOf(token);
            asio::post(self->executor, [self, live] { self->OnSession(live); });
        });
    }

    void OnSession(std::optional<BackendService::LiveSession> session) {
        helloTimer.cancel();
        if (closing) return;
        if (!session) return Close(websocket::close_code::policy_error, "the session is missing, invalid or expired");
        user = session->user;
        ready = true;
        const auto left = std::chrono::system_clock::time_point(std::chrono::milliseconds(session->expiresMs)) -
                          std::chrono::system_clock::now();
        sessionTimer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::max<std::chrono::system_clock::duration>(left, std::chrono::system_clock::duration::zero())));
        sessionTimer.async_wait([weak = this->weak_from_this()](beast::error_code timerError) {
            auto me = weak.lock();
            if (!me || timerError) return;
            me->Close(websocket::close_code::policy_error, "the session has expired");
        });
        core.push.Register(user, this->shared_from_this());
        Send(R"({"type":"ready"})");
        Pull();  // events may be waiting from before the socket opened
        ReadRest();
    }

    // The client sends nothing but pings (answered inside the read); any message ends the socket.
    void ReadRest() {
        // This read has to stay pending for as long as the socket is open: control frames are
        // handled only inside a read, and its error is how a closed or broken connection is
        // noticed.
        ws.async_read(buffer, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->Gone();
            self->buffer.consume(self->buffer.size());
            self->Close(websocket::close_code::policy_error, "the chat socket takes no message after the session");
        });
    }

    // The client closed or the connection failed: stop taking events for it at once.
    void Gone() {
        closing = true;
        sessionTimer.cancel();
        Release();
    }

    // Takes the waiting events on the pool and sends them from the strand. One Pull runs at a
    // time, so batches go out in the order they were taken. The pool thread may read `user`,
    // `filter` and `replacement` because they are settled before the first Pull.
    void Pull() {
        pulling = true;
        asio::post(core.work, [self = this->shared_from_this()] {
            json events = self->core.service->TakeChatEvents(self->user, self->filter, self->replacement);
            asio::post(self->executor, [self, events = std::move(events)]() mutable {
                self->pulling = false;
                if (!events.empty() && !self->closing) {
                    // The chat lines are counted first, because the events are moved into the
                    // message below.
                    int64_t lines = 0;
                    for (const json& e : events)
                        if (e.value("event", std::string()) == "chat") ++lines;
                    self->core.metrics.CountPushed(lines, 1);
                    // Invalid UTF-8 in an event is replaced in the output; the default error
                    // handler would throw instead.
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
        // The message being written stays in the outbox until its write ends, so it counts too:
        // with a limit of 3, one in progress and two waiting fill the queue, and the next Send
        // closes the socket.
        if (outbox.size() >= core.options.limits.webSocketQueuedMessages)
            return Close(websocket::close_code::policy_error, "the client does not read its events");
        outbox.push_back(std::move(text));
        if (!writing) WriteNext();
    }

    void WriteNext() {
        if (outbox.empty() || closing) return;
        writing = true;
        ws.text(true);
        // A WebSocket stream allows one write at a time, hence `writing` and the chain through
        // this handler. The buffer points into the front string, which stays put when others are
        // appended to the deque and is removed only after the write.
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
        sessionTimer.cancel();
        ws.async_close(websocket::close_reason(code, reason), [self = this->shared_from_this()](beast::error_code) {});
    }
};

}  // namespace

template <class Stream>
void StartChatSocket(ServerCore& core, Stream&& stream, ConnectionSlot&& slot, HttpRequest&& request) {
    using Own = std::conditional_t<std::is_same_v<Stream, PlainStream>, ChatPlainStream, ChatTlsStream>;
    std::make_shared<ChatSocket<Own>>(core, Own(std::move(stream)), std::move(slot))->Start(std::move(request));
}

// The template's body is visible only in this source file, so the two stream types are
// instantiated here for the HTTP session to link against. A third stream type would need its own
// line.
template void StartChatSocket<PlainStream>(ServerCore&, PlainStream&&, ConnectionSlot&&, HttpRequest&&);
template void StartChatSocket<TlsStream>(ServerCore&, TlsStream&&, ConnectionSlot&&, HttpRequest&&);

}  // namespace bh::server
