// One connection of the admin listener: an optional TLS handshake, then requests one at a time, each
// read whole under the request deadline with the API's body and header limits, served on the
// service pool through AdminApi and written back on the connection's strand. Simpler than the
// game's connections: the listener is for a few operators, so it holds few connections and closes
// any that trickle.
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "server/AdminApi.h"
#include "server/Connections.h"
#include "server/ServerCore.h"

namespace bh::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

constexpr std::chrono::seconds HANDSHAKE_DEADLINE{10};

template <class Stream>
class AdminSession : public Stoppable, public std::enable_shared_from_this<AdminSession<Stream>> {
public:
    static constexpr bool IS_TLS = !std::is_same_v<Stream, PlainStream>;

    AdminSession(ServerCore& owner, std::shared_ptr<AdminApi> admin, Stream&& s, std::string peer)
        : core(owner), owned(std::move(admin)), api(*owned), stream(std::move(s)), executor(stream.get_executor()), remote(std::move(peer)) {
        overLimit = ++api.connections > core.options.admin.maxConnections;
    }

    ~AdminSession() override {
        --api.connections;
        core.Untrack(this);
    }

    void Start() {
        core.Track(this->shared_from_this());
        asio::dispatch(executor, [self = this->shared_from_this()] { self->Begin(); });
    }

    void Stop() override {
        asio::post(executor, [self = this->shared_from_this()] {
            self->stopping = true;
            if (!self->serving) beast::get_lowest_layer(self->stream).cancel();
        });
    }

private:
    ServerCore& core;
    std::shared_ptr<AdminApi> owned;  // lives as long as any of its connections
    AdminApi& api;
    Stream stream;
    asio::any_io_executor executor;
    std::string remote;
    bool overLimit = false;
    bool stopping = false;
    bool serving = false;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    http::response<http::string_body> response;

    auto& Lowest() { return beast::get_lowest_layer(stream); }

    void Begin() {
        if constexpr (IS_TLS) {
            Lowest().expires_after(HANDSHAKE_DEADLINE);
            stream.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec) return;
                self->Read();
            });
        } else {
            Read();
        }
    }

    void Read() {
        if (stopping) return Close();
        parser.emplace();
        parser->body_limit(core.options.limits.bodyBytes);
        parser->header_limit(static_cast<std::uint32_t>(core.options.limits.headerBytes));
        Lowest().expires_after(core.options.limits.requestDeadline);
        http::async_read(stream, buffer, *parser, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->OnRead(ec);
        });
    }

    void OnRead(beast::error_code ec) {
        if (ec == http::error::body_limit) return Answer(Plain(413, "payload_too_large", "the body is too large"), false);
        if (ec == http::error::header_limit)
            return Answer(Plain(431, "header_too_large", "the request's headers are too large"), false);
        if (ec && ec.category() == http::make_error_code(http::error::body_limit).category() &&
            ec != http::error::end_of_stream)
            return Answer(Plain(400, "bad_request", "the request is not well-formed HTTP/1.1"), false);
        if (ec) return;  // closed, timed out, reset or stopped
        const auto& r = parser->get();
        if (overLimit) return Answer(Plain(503, "connections", "the admin listener holds as many connections as it may"), false);
        if (stopping || core.draining) return Answer(Plain(503, "shutting_down", "the server is shutting down"), false);
        AdminHttpRequest request;
        request.method = std::string(r.method_string());
        request.target = std::string(r.target());
        request.body = r.body();
        request.contentType = std::string(r[http::field::content_type]);
        request.cookie = std::string(r[http::field::cookie]);
        request.csrf = std::string(r["X-CSRF-Token"]);
        request.origin = std::string(r[http::field::origin]);
        request.fetchSite = std::string(r["Sec-Fetch-Site"]);
        request.host = std::string(r[http::field::host]);
        request.remoteAddress = remote;
        const bool keepAlive = r.keep_alive();
        serving = true;
        Lowest().expires_never();
        asio::post(core.work, [self = this->shared_from_this(), request = std::move(request), keepAlive]() {
            AdminHttpAnswer answer = self->api.Serve(request);
            asio::post(self->executor, [self, answer = std::move(answer), keepAlive]() mutable {
                self->serving = false;
                self->Answer(std::move(answer), keepAlive);
            });
        });
    }

    static AdminHttpAnswer Plain(int status, const std::string& code, const std::string& message) {
        AdminHttpAnswer a;
        a.status = status;
        a.contentType = "application/json";
        a.body = nlohmann::json{{"error", code}, {"message", message}}.dump();
        return a;
    }

    void Answer(AdminHttpAnswer answer, bool keepAlive) {
        response = {};
        response.version(11);
        response.result(static_cast<http::status>(answer.status));
        response.set(http::field::server, "brinehulk-server");
        response.set(http::field::content_type, answer.contentType);
        response.set(http::field::cache_control, "no-store");
        response.set("X-Content-Type-Options", "nosniff");
        response.set("X-Frame-Options", "DENY");
        response.set("Referrer-Policy", "no-referrer");
        bool ownPolicy = false;
        for (const auto& [name, value] : answer.headers) {
            if (beast::iequals(name, "Content-Security-Policy")) ownPolicy = true;
            response.insert(name, value);
        }
        if (!ownPolicy) response.set("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
        if (answer.retryAfterSeconds > 0) response.set(http::field::retry_after, std::to_string(answer.retryAfterSeconds));
        response.body() = std::move(answer.body);
        response.keep_alive(keepAlive && !stopping && !core.draining);
        response.prepare_payload();
        Lowest().expires_after(core.options.limits.writeDeadline);
        http::async_write(stream, response, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            if (!self->response.keep_alive()) return self->Close();
            self->Read();
        });
    }

    void Close() {
        Lowest().expires_after(std::chrono::seconds(1));
        if constexpr (IS_TLS) {
            stream.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
        } else {
            beast::error_code ignored;
            Lowest().socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        }
    }
};

}  // namespace

void StartAdminSession(ServerCore& core, std::shared_ptr<AdminApi> api, asio::ip::tcp::socket&& socket) {
    beast::error_code ec;
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    const auto peer = socket.remote_endpoint(ec);
    const std::string remote = ec ? std::string("unknown") : peer.address().to_string();
    if (core.tls) {
        std::make_shared<AdminSession<TlsStream>>(core, std::move(api), TlsStream(PlainStream(std::move(socket)), *core.tls), remote)
            ->Start();
    } else {
        std::make_shared<AdminSession<PlainStream>>(core, std::move(api), PlainStream(std::move(socket)), remote)->Start();
    }
}

}  // namespace bh::server
