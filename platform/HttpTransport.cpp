#include "platform/HttpTransport.h"

#include "kit/PrintableText.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace bh {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

// Has the same four fields as HttpErrorAnswer, so a caller handles an unreachable server like any
// refused request.
constexpr std::string_view OFFLINE_ANSWER =
    R"({"status":503,"errorCode":"ServiceUnavailable","message":"the server cannot be reached","body":{}})";
// 1 << 20 is 1,048,576 bytes. A longer chat message fails the read, which ends the socket as lost.
constexpr std::size_t CHAT_MESSAGE_MAX_BYTES = 1 << 20;
constexpr std::chrono::seconds CHAT_IDLE_TIMEOUT{30};  // a silent server is pinged, a dead one dropped

// Leaves out ':', '/', '@' and '[', so a bare IPv6 address or a user name before the host is
// rejected by ParseServerUrl.
bool IsHostChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// Wraps a failure that has no service answer of its own. A status from 100 to 599 is kept,
// anything else becomes 502: 404 stays 404, 999 turns into 502.
std::string HttpErrorAnswer(unsigned status, std::string_view why) {
    return json{{"status", status < 100 || status > 599 ? 502u : status},
                {"errorCode", "HttpError"},
                {"message", std::string(why)},
                {"body", json::object()}}
        .dump();
}

// One HTTP connection, used by one thread at a time: its own io_context, run by the caller.
struct Connection {
    net::io_context ioc;
    // At most one of plain and tls is set. Which one is set tells Request and RunChat which kind
    // of stream they are using.
    std::optional<beast::tcp_stream> plain;
    std::optional<beast::ssl_stream<beast::tcp_stream>> tls;
    // Stays with the connection between requests, because a read may take in more bytes than the
    // answer it was for.
    beast::flat_buffer buffer;
    bool open = false;

    // Needs plain or tls to be set. Deadlines are set on this layer for both kinds, since it owns
    // the timer.
    beast::tcp_stream& Lowest() { return tls ? beast::get_lowest_layer(*tls) : *plain; }
    // Works on a connection that was never opened or is already closed. The buffer is emptied too,
    // or bytes left from the old peer would be read as the start of the next answer.
    void Close() {
        beast::error_code ignored;
        if (tls || plain) Lowest().socket().close(ignored);
        tls.reset();
        plain.reset();
        buffer.clear();
        open = false;
    }
};

// Runs the queued operations of `ioc` to their end; every stream operation here carries a
// deadline of its own (the tcp_stream's timer), so this returns by the deadline.
void RunAll(net::io_context& ioc) {
    // An io_context that has run out of work stays stopped, so without the restart the next run
    // would return at once and leave its operation undone.
    ioc.restart();
    ioc.run();
}

}  // namespace

bool ServerEndpoint::IsLoopback() const {
    if (host == "localhost") return true;
    beast::error_code ec;
    const net::ip::address address = net::ip::make_address(host, ec);
    return !ec && address.is_loopback();
}

std::optional<ServerEndpoint> ParseServerUrl(std::string_view url, std::string& error) {
    auto fail = [&](const std::string& why) -> std::optional<ServerEndpoint> {
        error = "server address '" + text::Printable(url, 200) + "': " + why;
        return std::nullopt;
    };
    ServerEndpoint out;
    std::string_view rest;
    if (url.starts_with("http://")) {
        rest = url.substr(7);
    } else if (url.starts_with("https://")) {
        out.tls = true;
        rest = url.substr(8);
    } else {
        return fail("expected http://HOST:PORT or https://HOST:PORT");
    }
    const std::size_t slash = rest.find('/');
    if (slash != std::string_view::npos && rest.substr(slash) != "/") return fail("a path after the host is not expected");
    rest = rest.substr(0, slash);
    std::string_view portText;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return fail("an IPv6 address needs its closing ']'");
        out.host = std::string(rest.substr(1, close - 1));
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return fail("expected ':PORT' after the IPv6 address");
            portText = after.substr(1);
        }
        beast::error_code ec;
        net::ip::make_address_v6(out.host, ec);
        if (ec) return fail("not an IPv6 address");
    } else {
        const std::size_t colon = rest.rfind(':');
        out.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) portText = rest.substr(colon + 1);
        if (out.host.empty() || !std::all_of(out.host.begin(), out.host.end(), IsHostChar))
            return fail("expected a host name or address");
    }
    if (out.host.empty()) return fail("no host");
    if (portText.empty()) {
        out.port = out.tls ? "443" : "80";
    } else {
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return fail("the port must be a number from 1 to 65535");
        const int port = std::stoi(std::string(portText));
        if (port < 1 || port > 65535) return fail("the port must be a number from 1 to 65535");
        out.port = std::to_string(port);
    }
    const bool v6 = out.host.find(':') != std::string::npos;
    out.hostHeader = (v6 ? "[" + out.host + "]" : out.host) + ":" + out.port;
    if (!out.tls && !out.IsLoopback())
        return fail("plain http is only for a server on this machine (127.0.0.1, ::1, localhost); use https://");
    return out;
}

// ---- The transport's state ----

struct HttpTransport::State {
    Config config;
    ServerEndpoint endpoint;
    ssl::context tlsContext{ssl::context::tls_client};

    // Kept-alive connections not in use.
    std::mutex poolMutex;
    std::vector<std::unique_ptr<Connection>> idle;

    // The link: online or not, the session for the chat socket, the link thread.
    mutable std::mutex linkMutex;
    std::condition_variable linkWake;
    // Starts as true without contacting the server; the first failing request or chat connection
    // turns it off.
    std::atomic<bool> online{true};
    std::atomic<uint64_t> reconnections{0};
    std::atomic<bool> chatReady{false};
    // Latched for TakeChatRefused. A refused session sets it; a socket replaced by another client
    // does not.
    std::atomic<bool> chatRefusedOnce{false};
    std::string session;
    bool filter = false;
    std::string replacement = "*";
    // Tells the link thread that `session` differs from the one it last took up. It also keeps the
    // outcome of an old socket from being applied to the new session.
    bool sessionChanged = false;
    // Parks the link thread until SetSession brings a different session; set both for a refused
    // and for a replaced socket.
    bool chatRefused = false;
    bool stopping = false;
    // Call, set or clear it with linkMutex held, since it refers to locals of RunChat.
    std::function<void()> interruptChat;  // set while a chat socket runs
    std::atomic<bool> chatInterrupted{false};
    std::thread link;

    // Pushed chat events, handed to Poll.
    std::mutex queueMutex;
    std::vector<json> queue;

    // Lines for the game's log, written by the client on the main thread.
    std::mutex logMutex;
    std::vector<std::string> logLines;
    // Lets TakeLog return without taking the lock when nothing has been written.
    std::atomic<bool> hasLog{false};

    // Takes logMutex and no other lock, so it may be called with linkMutex held, as LinkLoop does.
    void Note(std::string line) {
        std::lock_guard lock(logMutex);
        logLines.push_back(std::move(line));
        hasLog = true;
    }

    // ---- connections ----

    bool Connect(Connection& c, SteadyClock::time_point deadline, std::string& why) {
        // Drops whatever the connection held before, so one object can be connected again.
        c.Close();
        beast::error_code ec;
        tcp::resolver::results_type results;
        {
            tcp::resolver resolver(c.ioc);
            bool done = false;
            resolver.async_resolve(endpoint.host, endpoint.port,
                                   [&](beast::error_code e, tcp::resolver::results_type r) {
                                       ec = e;
                                       results = std::move(r);
                                       done = true;
                                   });
            c.ioc.restart();
            // The resolver has no timer of its own, unlike the streams, so the deadline is put on
            // the run instead.
            c.ioc.run_until(deadline);
            if (!done) {
                // The handler refers to locals of this function. It is cancelled and then run to
                // its end here, before those locals go out of scope.
                resolver.cancel();
                RunAll(c.ioc);
                why = "the name did not resolve in time";
                return false;
            }
        }
        if (ec) {
            why = "cannot resolve " + endpoint.host + ": " + ec.message();
            return false;
        }
        if (endpoint.tls) {
            c.tls.emplace(c.ioc, tlsContext);
            beast::error_code notAnAddress;
            net::ip::make_address(endpoint.host, notAnAddress);
            if (notAnAddress) SSL_set_tlsext_host_name(c.tls->native_handle(), endpoint.host.c_str());  // SNI
            c.tls->set_verify_mode(ssl::verify_peer);
            // verify_peer checks the certificate's chain; this check ties the certificate to the
            // host. Without it a valid certificate for some other host would be accepted.
            c.tls->set_verify_callback(ssl::host_name_verification(endpoint.host));
        } else {
            c.plain.emplace(c.ioc);
        }
        // Covers both the connect and the TLS handshake below, so the two share what is left of
        // the caller's time.
        c.Lowest().expires_at(deadline);
        c.Lowest().async_connect(results, [&](beast::error_code e, const tcp::endpoint&) { ec = e; });
        RunAll(c.ioc);
        if (ec) {
            why = "cannot connect to " + endpoint.hostHeader + ": " + ec.message();
            c.Close();
            return false;
        }
        if (c.tls) {
            c.tls->async_handshake(ssl::stream_base::client, [&](beast::error_code e) { ec = e; });
            RunAll(c.ioc);
            if (ec) {
                why = "TLS with " + endpoint.hostHeader + " failed: " + ec.message();
                c.Close();
                return false;
            }
        }
        c.open = true;
        return true;
    }

    // `ok` means that a complete answer was read, whatever its HTTP status. `stale` is set without
    // knowing whether the connection was reused; Exchange combines it with that before trying
    // again.
    struct RoundTrip {
        bool ok = false;
        bool stale = false;  // the peer had closed a kept-alive connection before this request
        unsigned status = 0;
        std::string body;
        std::string why;
    };

    // Writes the request and reads one answer on either kind of stream. The handlers store into
    // the local `ec` by reference, which holds because RunAll finishes them before the next line.
    template <typename Stream>
    RoundTrip Send(Connection& c, Stream& stream, http::request<http::string_body>& request,
                   SteadyClock::time_point deadline) {
        RoundTrip out;
        beast::error_code ec;
        c.Lowest().expires_at(deadline);
        http::async_write(stream, request, [&](beast::error_code e, std::size_t) { ec = e; });
        RunAll(c.ioc);
        if (ec) {
            // A timeout does not count as stale, since the deadline is then used up and a second
            // attempt would have no time left.
            out.stale = ec != beast::error::timeout;
            out.why = "sending failed: " + ec.message();
            return out;
        }
        http::response_parser<http::string_body> parser;
        // A larger answer ends the read with an error, which Exchange treats like a lost server.
        parser.body_limit(config.maxAnswerBytes);
        http::async_read(stream, c.buffer, parser, [&](beast::error_code e, std::size_t) { ec = e; });
        RunAll(c.ioc);
        if (ec) {
            // Stale needs both a closed connection and not one byte of an answer. After a partial
            // answer the server has clearly dealt with the request, and sending it again could
            // carry it out twice.
            out.stale = (ec == http::error::end_of_stream || ec == net::error::connection_reset) && !parser.got_some();
            out.why = ec == beast::error::timeout ? std::string("no answer in time") : "reading the answer failed: " + ec.message();
            return out;
        }
        http::response<http::string_body> response = parser.release();
        out.ok = true;
        out.status = response.result_int();
        out.body = std::move(response.body());
        // Closing clears `open`, and that makes GiveBack discard the connection rather than keep
        // it.
        if (!response.keep_alive()) c.Close();
        return out;
    }

    RoundTrip Request(Connection& c, http::verb verb, std::string_view target, const std::string& body,
                      SteadyClock::time_point deadline) {
        http::request<http::string_body> request{verb, target, 11};
        request.set(http::field::host, endpoint.hostHeader);
        request.set(http::field::user_agent, "brinehulk");
        if (verb == http::verb::post) request.set(http::field::content_type, "application/json");
        request.keep_alive(true);
        request.body() = body;
        // Must follow the body, because it derives the Content-Length header from it.
        request.prepare_payload();
        return c.tls ? Send(c, *c.tls, request, deadline) : Send(c, *c.plain, request, deadline);
    }

    // Hands over ownership, so no other thread can use the connection meanwhile. With an empty
    // pool the result is a new, unconnected one, and the caller has to look at `open`.
    std::unique_ptr<Connection> TakeConnection() {
        std::lock_guard lock(poolMutex);
        if (idle.empty()) return std::make_unique<Connection>();
        std::unique_ptr<Connection> c = std::move(idle.back());
        idle.pop_back();
        return c;
    }

    // A connection that is closed, or that finds four already idle, is destroyed on return.
    void GiveBack(std::unique_ptr<Connection> c) {
        if (!c->open) return;
        std::lock_guard lock(poolMutex);
        if (idle.size() < 4) idle.push_back(std::move(c));
    }

    // ---- the link ----

    void GoOffline(const std::string& why) {
        {
            // Do not call this with linkMutex held. The link thread tests `online` under the same
            // lock, so changing it here cannot slip between that test and its wait.
            std::lock_guard lock(linkMutex);
            // Several threads may fail at once; the first one does the work and writes the log
            // line, and the others return here.
            if (!online.exchange(false)) return;
            chatReady = false;
            if (interruptChat) interruptChat();
        }
        Note("backend: the server at " + endpoint.hostHeader + " cannot be reached (" + why + "); playing offline");
        {
            std::lock_guard lock(poolMutex);
            // These connections lead to the server that was just lost; requests after a
            // reconnection start on new ones.
            idle.clear();
        }
        linkWake.notify_all();
    }

    // Returns an answer in JSON form for failures as well. It makes a second attempt only when a
    // reused connection proves stale; other failures switch the transport to offline.
    std::string Exchange(const std::string& request, std::chrono::milliseconds timeout) {
        if (!online) return std::string(OFFLINE_ANSWER);
        // Set once for both attempts, so a retry does not lengthen the caller's wait.
        const SteadyClock::time_point deadline = SteadyClock::now() + timeout;
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::unique_ptr<Connection> c = TakeConnection();
            // Read before Connect, which sets `open` on a new connection too.
            const bool reused = c->open;
            std::string why;
            if (!c->open && !Connect(*c, deadline, why)) {
                GoOffline(why);
                return std::string(OFFLINE_ANSWER);
            }
            RoundTrip trip = Request(*c, http::verb::post, "/v1/call", request, deadline);
            if (trip.ok) {
                GiveBack(std::move(c));
                if (trip.status == 200) return std::move(trip.body);
                // A request refused before the service answered: the body has the answer's shape.
                const json body = json::parse(trip.body, nullptr, false);
                // A body that is not JSON parses to a discarded value, fails is_object and gets
                // wrapped. An HTML page with status 502 thus becomes an HttpError answer with
                // status 502.
                if (body.is_object() && body.contains("status")) return std::move(trip.body);
                return HttpErrorAnswer(trip.status, "the server answered HTTP " + std::to_string(trip.status));
            }
            c->Close();
            if (reused && trip.stale) continue;  // a kept-alive connection the server had closed: once more
            GoOffline(trip.why);
            return std::string(OFFLINE_ANSWER);
        }
        GoOffline("the connection was closed twice");
        return std::string(OFFLINE_ANSWER);
    }

    // Uses a connection of its own and leaves the pool alone. Success takes a full answer with
    // status 200 from /healthz within probeTimeout.
    bool Probe() {
        Connection c;
        const SteadyClock::time_point deadline = SteadyClock::now() + config.probeTimeout;
        std::string why;
        if (!Connect(c, deadline, why)) return false;
        const RoundTrip trip = Request(c, http::verb::get, "/healthz", {}, deadline);
        c.Close();
        return trip.ok && trip.status == 200;
    }

    // How a chat socket ended: stopped by this client, lost (the server went), refused (the session
    // was not accepted), or replaced (closed normally: a newer socket of the account took over).
    enum class ChatEnd { Stopped, Lost, Refused, Replaced };

    // Runs the chat socket's operations; an interruption (its flag set before the io_context is
    // stopped) is never lost between two runs.
    void RunChatIo(net::io_context& ioc) {
        // The restart must come before the flag test. An interruption before the test is seen
        // through the flag, and one after it stops the restarted loop, so run returns at once.
        ioc.restart();
        if (chatInterrupted) return;
        ioc.run();
    }

    // Handshake, first message and the server's "ready" share one deadline; after that the read
    // loop runs until the socket closes or is interrupted.
    template <typename Ws>
    ChatEnd RunChatOn(net::io_context& ioc, Ws& ws, const std::string& sessionToken) {
        beast::tcp_stream& lowest = beast::get_lowest_layer(ws);
        const SteadyClock::time_point deadline = SteadyClock::now() + config.probeTimeout;
        beast::error_code ec;
        ws.read_message_max(CHAT_MESSAGE_MAX_BYTES);
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& request) { request.set(http::field::user_agent, "brinehulk"); }));
        lowest.expires_at(deadline);
        ws.async_handshake(endpoint.hostHeader, "/v1/chat", [&](beast::error_code e) { ec = e; });
        RunChatIo(ioc);
        // Tested before `ec`: a stopped loop leaves `ec` unset, which would otherwise look like
        // success.
        if (chatInterrupted) return ChatEnd::Stopped;
        if (ec) return ChatEnd::Lost;
        ws.text(true);
        std::string hello;
        {
            std::lock_guard lock(linkMutex);
            hello = json{{"session", sessionToken}, {"filter", filter}, {"replacement", replacement}}.dump();
        }
        lowest.expires_at(deadline);
        ws.async_write(net::buffer(hello), [&](beast::error_code e, std::size_t) { ec = e; });
        RunChatIo(ioc);
        if (chatInterrupted) return ChatEnd::Stopped;
        if (ec) return ChatEnd::Lost;
        beast::flat_buffer buffer;
        // Reads the shared `ec`, so a handler must store its error there before calling this.
        auto closedWith = [&](websocket::close_code code) {
            return ec == websocket::error::closed && ws.reason().code == code;
        };
        lowest.expires_at(deadline);
        ws.async_read(buffer, [&](beast::error_code e, std::size_t) { ec = e; });
        RunChatIo(ioc);
        if (chatInterrupted) return ChatEnd::Stopped;
        if (closedWith(websocket::close_code::policy_error)) return ChatEnd::Refused;
        if (ec) return ChatEnd::Lost;
        const json ready = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
        // The json default lets a "type" of another kind, such as a number, compare unequal; a
        // string default would make value() throw on it.
        if (!ready.is_object() || ready.value("type", json()) != "ready") {
            Note("backend: the chat socket did not answer \"ready\"");
            return ChatEnd::Refused;
        }
        // async_read appends to the buffer, so the handled message has to be removed before the
        // next one arrives.
        buffer.consume(buffer.size());
        // From here on the socket's own timeouts watch it: a silent server is pinged, a dead one dropped.
        lowest.expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = config.probeTimeout;
        timeouts.idle_timeout = CHAT_IDLE_TIMEOUT;
        // With a 30-second idle timeout, a ping goes out after about 15 silent seconds, and a peer
        // that still sends nothing is dropped.
        timeouts.keep_alive_pings = true;
        ws.set_option(timeouts);
        chatReady = true;

        bool refused = false;
        bool replaced = false;
        // Handles one message and starts the next read with itself. The captured locals stay valid
        // because the loop runs inside this function and handlers do not run after it stops.
        std::function<void(beast::error_code, std::size_t)> onRead = [&](beast::error_code e, std::size_t) {
            if (e) {
                ec = e;
                refused = closedWith(websocket::close_code::policy_error);
                replaced = closedWith(websocket::close_code::normal);
                ioc.stop();  // the socket's own timers would keep the loop alive
                return;
            }
            const json message = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
            buffer.consume(buffer.size());
            if (message.is_object() && message.value("type", json()) == "events" && message.contains("events") &&
                message["events"].is_array()) {
                std::lock_guard lock(queueMutex);
                // Events are queued one by one, so TakeChatEvents returns a flat list without the
                // message they came in.
                for (const json& event : message["events"]) queue.push_back(event);
            } else {
                Note("backend: a chat message of unknown shape was dropped");
            }
            ws.async_read(buffer, onRead);
        };
        ws.async_read(buffer, onRead);
        RunChatIo(ioc);
        chatReady = false;
        if (refused) return ChatEnd::Refused;
        if (replaced) return ChatEnd::Replaced;
        // An interrupted loop ends here too; RunChat turns that result into Stopped.
        return ChatEnd::Lost;
    }

    ChatEnd RunChat(const std::string& sessionToken) {
        Connection c;  // resolves and connects the socket the WebSocket runs on
        std::string why;
        if (!Connect(c, SteadyClock::now() + config.probeTimeout, why)) return ChatEnd::Lost;
        // Cleared before interruptChat is set, so a real interruption cannot be wiped out.
        chatInterrupted = false;
        auto run = [&](auto& ws) {
            {
                std::lock_guard lock(linkMutex);
                // A stop or a new session that came while connecting found no interruptChat to
                // call, so the flags are checked here under the lock that sets it.
                if (stopping || sessionChanged) return ChatEnd::Stopped;
                interruptChat = [&] {
                    chatInterrupted = true;
                    c.ioc.stop();  // ends the socket's loop at once; its operations die with it
                };
            }
            const ChatEnd end = RunChatOn(c.ioc, ws, sessionToken);
            std::lock_guard lock(linkMutex);
            // Cleared under the lock before the socket and its io_context are destroyed, so no
            // other thread can stop a loop that is gone.
            interruptChat = nullptr;
            return end;
        };
        ChatEnd end;
        if (c.tls) {
            // The stream moves into the WebSocket but still runs on c.ioc, so `c` must outlive
            // `ws`.
            websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(std::move(*c.tls));
            c.tls.reset();
            end = run(ws);
        } else {
            websocket::stream<beast::tcp_stream> ws(std::move(*c.plain));
            c.plain.reset();
            end = run(ws);
        }
        return chatInterrupted ? ChatEnd::Stopped : end;
    }

    // Body of the link thread: probes while offline, waits while there is no usable session, and
    // otherwise runs one chat socket at a time. It holds linkMutex except during network work and
    // GoOffline.
    void LinkLoop() {
        std::chrono::milliseconds backoff = config.firstBackoff;
        std::unique_lock lock(linkMutex);
        while (!stopping) {
            if (!online) {
                // Waits before the first probe too, and only a stop cuts the wait short.
                linkWake.wait_for(lock, backoff, [&] { return stopping; });
                if (stopping) break;
                lock.unlock();
                const bool up = Probe();
                lock.lock();
                if (up) {
                    online = true;
                    ++reconnections;
                    backoff = config.firstBackoff;
                    Note("backend: the server at " + endpoint.hostHeader + " is reachable again");
                } else {
                    // With a first wait of 1 s and a maximum of 5 s the waits are 1, 2, 4, 5, 5
                    // seconds; a successful probe goes back to 1.
                    backoff = std::min(backoff * 2, config.maxBackoff);
                }
                continue;
            }
            if (session.empty() || chatRefused) {
                linkWake.wait(lock, [&] { return stopping || !online || sessionChanged; });
                sessionChanged = false;
                continue;
            }
            const std::string current = session;
            sessionChanged = false;
            // RunChat takes linkMutex itself, and SetSession must be able to get in while the
            // socket runs.
            lock.unlock();
            const ChatEnd end = RunChat(current);
            lock.lock();
            if (stopping) break;
            // If the session changed meanwhile, the refusal belongs to the old one, and the loop
            // goes on to open the new one.
            if (end == ChatEnd::Refused && !sessionChanged) {
                chatRefused = true;
                chatRefusedOnce = true;
            } else if (end == ChatEnd::Replaced && !sessionChanged) {
                // Another client of the account holds the chat now: this one waits for a new
                // session instead of taking it back (which would close the other in turn).
                chatRefused = true;
                Note("backend: another chat socket of this account took over; this one stays closed");
            } else if (end == ChatEnd::Lost && !sessionChanged && online) {
                // GoOffline takes linkMutex, so holding it here would deadlock.
                lock.unlock();
                GoOffline("the chat socket was lost");
                lock.lock();
            }
        }
    }
};

HttpTransport::HttpTransport(std::unique_ptr<State> s) : state(std::move(s)) {}

// Checks the address and the certificate settings but contacts no server, so an unreachable one
// does not make it fail. On failure it sets `error` and returns null.
std::unique_ptr<HttpTransport> HttpTransport::Open(Config config, std::string& error) {
    auto endpoint = ParseServerUrl(config.url, error);
    if (!endpoint) return nullptr;
    auto s = std::make_unique<State>();
    s->config = std::move(config);
    s->endpoint = std::move(*endpoint);
    if (s->endpoint.tls) {
        beast::error_code ec;
        s->tlsContext.set_verify_mode(ssl::verify_peer);
        // A given CA file replaces the system's certificate store; the two are not combined.
        if (!s->config.caFile.empty()) {
            s->tlsContext.load_verify_file(s->config.caFile.string(), ec);
            if (ec) {
                error = "server CA file " + s->config.caFile.string() + ": " + ec.message();
                return nullptr;
            }
        } else {
            s->tlsContext.set_default_verify_paths(ec);
            if (ec) {
                error = "the system's certificate store cannot be read: " + ec.message();
                return nullptr;
            }
        }
    }
    std::unique_ptr<HttpTransport> transport(new HttpTransport(std::move(s)));
    State* raw = transport->state.get();
    // Started last, once nothing more can fail and the TLS context is complete. The thread's plain
    // pointer stays valid because the destructor joins it before the state is freed.
    raw->link = std::thread([raw] { raw->LinkLoop(); });
    return transport;
}

// Calls to Exchange on other threads must have returned by now, as they use the state freed here.
// The join may wait for a probe or connect under way, since only a running chat socket can be
// interrupted.
HttpTransport::~HttpTransport() {
    {
        std::lock_guard lock(state->linkMutex);
        state->stopping = true;
        if (state->interruptChat) state->interruptChat();
    }
    state->linkWake.notify_all();
    if (state->link.joinable()) state->link.join();
}

std::string HttpTransport::Exchange(const std::string& request) {
    return state->Exchange(request, state->config.defaultTimeout);
}

std::string HttpTransport::ExchangeWithin(const std::string& request, std::chrono::milliseconds timeout) {
    return state->Exchange(request, timeout);
}

// An empty session closes the chat and leaves the link thread waiting. Setting the same session
// again does nothing, so it does not revive a refused one.
void HttpTransport::SetSession(const std::string& session) {
    {
        std::lock_guard lock(state->linkMutex);
        if (state->session == session) return;
        state->session = session;
        state->sessionChanged = true;
        state->chatRefused = false;
        // Called under the lock: the running socket's objects live until it clears this.
        if (state->interruptChat) state->interruptChat();
    }
    state->linkWake.notify_all();
}

void HttpTransport::SetChatFilter(bool on, const std::string& replacementChar) {
    std::lock_guard lock(state->linkMutex);
    if (state->filter == on && state->replacement == replacementChar) return;
    // The socket takes the filter in its first message: it applies from the next opening. A socket
    // is not opened again for it, as events the server pushed into the closing one would be lost.
    state->filter = on;
    state->replacement = replacementChar;
}

// Pass an empty vector: the swap puts whatever `out` held into the queue, to be returned by the
// next call. With nothing queued, `out` is left as it was.
bool HttpTransport::TakeChatEvents(std::vector<nlohmann::json>& out) {
    std::lock_guard lock(state->queueMutex);
    if (state->queue.empty()) return false;
    out.swap(state->queue);
    return true;
}

bool HttpTransport::IsOnline() const { return state->online; }
uint64_t HttpTransport::Reconnections() const { return state->reconnections; }
// Reads and clears in one step, so a refusal is reported once.
bool HttpTransport::TakeChatRefused() { return state->chatRefusedOnce.exchange(false); }
const ServerEndpoint& HttpTransport::Endpoint() const { return state->endpoint; }
bool HttpTransport::ChatReady() const { return state->chatReady; }

// Appends to `lines`, unlike the swap in TakeChatEvents, so earlier content is kept. A line
// written just after the first test is picked up by a later call.
bool HttpTransport::TakeLog(std::vector<std::string>& lines) {
    if (!state->hasLog) return false;
    std::lock_guard lock(state->logMutex);
    for (std::string& line : state->logLines) lines.push_back(std::move(line));
    state->logLines.clear();
    state->hasLog = false;
    return true;
}

}  // namespace bh
