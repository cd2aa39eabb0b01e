// One HTTP/1.1 connection: optional TLS handshake, then requests one at a time, each read under an
// idle timer (waiting for its first byte) and a whole-request deadline (so a trickling client cannot
// hold the connection), parsed with body and header limits, answered on the connection's strand.
// Calls and health probes run on the service pool; their answers are posted back to the strand.
// Any other path is a file of the web root when there is one, written in pieces, each piece under
// the write deadline, so that a large file reaches a slow phone.
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "server/Connections.h"
#include "server/StaticFiles.h"

namespace bh::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

constexpr const char* SERVER_NAME = "brinehulk-server";
constexpr std::chrono::seconds HANDSHAKE_DEADLINE{10};
constexpr std::chrono::seconds LINGER_DEADLINE{1};
constexpr std::size_t LINGER_MAX_BYTES = 256 * 1024;
constexpr std::size_t WRITE_PIECE_BYTES = 256 * 1024;

// Ignores case and lets parameters follow: "Application/JSON; charset=utf-8" passes, while
// "application/jsonl" fails because the character after the 16 of the name must be a semicolon or
// a space.
bool IsJsonContentType(std::string_view value) {
    constexpr std::string_view JSON = "application/json";
    if (value.size() < JSON.size()) return false;
    for (std::size_t i = 0; i < JSON.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != JSON[i]) return false;
    return value.size() == JSON.size() || value[JSON.size()] == ';' || value[JSON.size()] == ' ';
}

template <class Stream>
class HttpSession : public Stoppable, public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    static constexpr bool IS_TLS = !std::is_same_v<Stream, PlainStream>;

    HttpSession(ServerCore& owner, Stream&& s, ConnectionSlot&& connectionSlot)
        : core(owner), stream(std::move(s)), executor(stream.get_executor()), slot(std::move(connectionSlot)),
          bucket(owner.options.limits.perConnection) {
        beast::error_code failed;
        const auto peer = Lowest().socket().remote_endpoint(failed);
        if (!failed) remoteAddress = peer.address().to_string();
    }

    ~HttpSession() override {
        // Covers a call whose session goes away before its answer was written, so that the count
        // of calls in flight still comes down.
        ReleaseInFlight();
        core.Untrack(this);
    }

    void Start() {
        core.Track(this->shared_from_this());
        // The caller need not be on the connection's strand, so the first step is dispatched
        // there.
        asio::dispatch(executor, [self = this->shared_from_this()] { self->Begin(); });
    }

    void Stop() override {
        asio::post(executor, [self = this->shared_from_this()] {
            self->stopping = true;
            // A request being served is finished first; a connection waiting or mid-request ends now.
            if (self->phase == Phase::Handshake || self->phase == Phase::Idle || self->phase == Phase::Reading)
                beast::get_lowest_layer(self->stream).cancel();
        });
    }

private:
    // Stop reads the phase to decide whether to cancel. In Serving and Writing an answer is still
    // owed, so the connection is left alone and closes after the write; in Closing it is ending
    // already.
    enum class Phase { Handshake, Idle, Reading, Serving, Writing, Closing };

    ServerCore& core;
    Stream stream;
    asio::any_io_executor executor;
    ConnectionSlot slot;
    TokenBucket bucket;
    std::string remoteAddress;  // the peer's IP address, for the limits kept per address
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    http::response<http::string_body> response;
    Phase phase = Phase::Handshake;
    bool stopping = false;
    bool holdsInFlight = false;
    bool upgraded = false;
    std::chrono::steady_clock::time_point callStart;
    std::size_t lingered = 0;
    std::size_t headerBytes = 0;  // of the request being read
    // A file of the web root being written: kept in memory (and shared with the cache), or streamed.
    std::shared_ptr<const std::string> cachedBytes;
    std::optional<http::response<http::span_body<const char>>> cachedAnswer;
    std::optional<http::response_serializer<http::span_body<const char>>> cachedWriter;
    std::optional<http::response<http::file_body>> fileAnswer;
    std::optional<http::response_serializer<http::file_body>> fileWriter;

    auto& Lowest() { return beast::get_lowest_layer(stream); }

    void ReleaseInFlight() {
        if (holdsInFlight) {
            holdsInFlight = false;
            --core.inFlight;
        }
    }

    void Begin() {
        if constexpr (IS_TLS) {
            Lowest().expires_after(HANDSHAKE_DEADLINE);
            stream.async_handshake(asio::ssl::stream_base::server,
                                   [self = this->shared_from_this()](beast::error_code ec) {
                                       if (ec) {
                                           // An aborted handshake comes from a cancelled
                                           // operation, such as Stop's, and is not worth a log
                                           // line. It is still counted, with status 0 because no
                                           // HTTP answer was sent.
                                           if (ec != asio::error::operation_aborted)
                                               self->core.LogRefused("TLS handshake failed: " + ec.message());
                                           self->core.metrics.CountRefused("tls_handshake", 0);
                                           return;
                                       }
                                       self->WaitForRequest();
                                   });
        } else {
            WaitForRequest();
        }
    }

    // Waits for the first byte of the next request under the idle timer.
    void WaitForRequest() {
        phase = Phase::Idle;
        if (stopping) return Close();
        // A client may send its next request before reading the last answer. Those bytes are
        // already in the buffer, and waiting for new ones could then last until the idle timeout.
        if (buffer.size() > 0) return ReadRequest();
        Lowest().expires_after(core.options.limits.idleTimeout);
        stream.async_read_some(buffer.prepare(4096),
                               [self = this->shared_from_this()](beast::error_code ec, std::size_t bytes) {
                                   self->buffer.commit(bytes);
                                   if (ec) return;  // closed, timed out or stopped: the session ends
                                   self->ReadRequest();
                               });
    }

    // The rest of the request under the whole-request deadline, parsed as it comes. The header limit
    // is kept over the whole header, however many reads it takes (the parser alone applies it to the
    // bytes of one read), and a request line that has ended without a whole version is refused at
    // once rather than left waiting for bytes that cannot mend it.
    void ReadRequest() {
        phase = Phase::Reading;
        if (stopping) return Close();
        parser.emplace();
        parser->body_limit(core.options.limits.bodyBytes);
        headerBytes = 0;
        Lowest().expires_after(core.options.limits.requestDeadline);
        Parse();
    }

    void Parse() {
        if (Feed()) return;
        stream.async_read_some(buffer.prepare(4096), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
            self->buffer.commit(n);
            if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
                if (!self->parser->got_some() && self->buffer.size() == 0) return self->OnRead(http::error::end_of_stream);
                beast::error_code end;
                self->parser->put_eof(end);
                if (!end && !self->parser->is_done()) end = http::error::partial_message;
                return self->OnRead(end);
            }
            if (ec) return self->OnRead(ec);
            self->Parse();
        });
    }

    // Gives the parser what the buffer holds: true when the request is whole or refused (OnRead has
    // it), false when more bytes are needed.
    bool Feed() {
        const std::size_t headerLimit = core.options.limits.headerBytes;
        while (buffer.size() > 0) {
            const bool inHeader = !parser->is_header_done();
            if (inHeader) {
                if (headerBytes >= headerLimit) return OnRead(http::error::header_limit), true;
                parser->header_limit(static_cast<std::uint32_t>(headerLimit - headerBytes));
            }
            beast::error_code ec;
            const std::size_t used = parser->put(buffer.data(), ec);
            buffer.consume(used);
            if (inHeader) headerBytes += used;
            if (ec == http::error::need_more) {
                if (headerBytes == 0 && RequestLineEndedBadly()) return OnRead(http::error::bad_version), true;
                return false;
            }
            if (ec) return OnRead(ec), true;
            if (parser->is_done()) return OnRead({}), true;
        }
        return false;
    }

    // Whether the buffer holds the whole first line of a request the parser still waits on, with a
    // version that is not "HTTP/" digit "." digit (the parser asks for more bytes after a short one).
    bool RequestLineEndedBadly() const {
        const auto* data = static_cast<const char*>(buffer.data().data());
        const std::string_view held(data, buffer.size());
        const std::size_t end = held.find('\n');
        if (end == std::string_view::npos) return false;
        std::string_view line = held.substr(0, end);
        if (line.empty() || line.back() != '\r') return true;
        line.remove_suffix(1);
        const std::size_t space = line.rfind(' ');
        if (space == std::string_view::npos) return true;
        const std::string_view version = line.substr(space + 1);
        return version.size() != 8 || version.substr(0, 5) != "HTTP/" || !std::isdigit(static_cast<unsigned char>(version[5])) ||
               version[6] != '.' || !std::isdigit(static_cast<unsigned char>(version[7]));
    }

    void OnRead(beast::error_code ec) {
        // A Stop while the request was being read cancels the read and arrives here as an aborted
        // operation.
        if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted) return Close();
        if (ec == beast::error::timeout) {
            core.metrics.CountRefused("request_deadline", 408);
            core.LogRefused("the request did not arrive within its deadline");
            return;  // the stream closed itself
        }
        if (ec == http::error::body_limit)
            return Refuse(http::status::payload_too_large, "PayloadTooLarge",
                          "the request body is larger than " + std::to_string(core.options.limits.bodyBytes) + " bytes",
                          true, "body_limit");
        if (ec == http::error::header_limit)
            return Refuse(http::status::request_header_fields_too_large, "HeaderTooLarge",
                          "the request line and headers are larger than " +
                              std::to_string(core.options.limits.headerBytes) + " bytes",
                          true, "header_limit");
        // The two limit errors belong to this same category, so they have to be tested before it.
        if (ec && ec.category() == http::make_error_code(http::error::body_limit).category())  // any other HTTP parse error
            return Refuse(http::status::bad_request, "BadRequest", "the request is not well-formed HTTP/1.1", true,
                          "malformed");
        if (ec) return;  // reset, TLS failure...: nothing can be answered
        Handle(parser->release());
    }

    void Handle(HttpRequest&& request) {
        const std::string_view target = request.target();
        const std::string_view path = target.substr(0, target.find('?'));
        const bool keepAlive = request.keep_alive();
        if (slot.OverLimit()) {
            core.LogRefused("too many connections (" + std::to_string(core.options.limits.maxConnections) + " at most)");
            return Refuse(http::status::service_unavailable, "TooManyConnections",
                          "the server holds as many connections as it may; try again later", true, "connections");
        }
        if (stopping || core.draining)
            return Refuse(http::status::service_unavailable, "ShuttingDown", "the server is shutting down", true,
                          "shutting_down");
        if (path == "/v1/chat") {
            if (request.method() != http::verb::get) return MethodNotAllowed("GET", keepAlive);
            if (!beast::websocket::is_upgrade(request))
                return Refuse(http::status::upgrade_required, "UpgradeRequired",
                              "/v1/chat is a WebSocket: send a WebSocket upgrade request", !keepAlive, "not_upgrade");
            upgraded = true;
            Lowest().expires_never();
            StartChatSocket(core, std::move(stream), std::move(slot), std::move(request));
            return;
        }
        if (path == "/v1/call") {
            if (request.method() != http::verb::post) return MethodNotAllowed("POST", keepAlive);
            if (!IsJsonContentType(request[http::field::content_type]))
                return Refuse(http::status::unsupported_media_type, "UnsupportedMediaType",
                              "a call must be sent as Content-Type: application/json", !keepAlive, "content_type");
            if (const int64_t wait = bucket.Take(); wait > 0) {
                Refuse(http::status::too_many_requests, "TooManyRequests",
                       "too many requests on this connection; retry after " + std::to_string(wait) + " s", !keepAlive,
                       "connection_rate");
                response.set(http::field::retry_after, std::to_string(wait));
                return;
            }
            return Call(std::move(request.body()), keepAlive);
        }
        if (path == "/healthz") {
            if (request.method() != http::verb::get && request.method() != http::verb::head)
                return MethodNotAllowed("GET", keepAlive);
            return Health(keepAlive, request.method() == http::verb::head);
        }
        if (path == "/metrics") {
            if (request.method() != http::verb::get) return MethodNotAllowed("GET", keepAlive);
            Prepare(http::status::ok, keepAlive, "text/plain; version=0.0.4; charset=utf-8", core.RenderMetrics());
            return Write();
        }
        if (core.web) return Static(request, keepAlive);
        Refuse(http::status::not_found, "NotFound", "no such path; calls go to POST /v1/call", !keepAlive, "not_found");
    }

    // A file of the web root: GET and HEAD only, under the connection's rate limit as calls are.
    void Static(const HttpRequest& request, bool keepAlive) {
        const bool head = request.method() == http::verb::head;
        const std::string_view host = request[http::field::host];
        if (request.method() != http::verb::get && !head) {
            MethodNotAllowed("GET, HEAD", keepAlive);
            return SecurityHeaders(response, host);
        }
        // A refusal's body is left out for a HEAD (its Content-Length stays that of the GET's).
        auto refused = [&] {
            SecurityHeaders(response, host);
            if (head) response.body().clear();
        };
        if (const int64_t wait = bucket.Take(); wait > 0) {
            Refuse(http::status::too_many_requests, "TooManyRequests",
                   "too many requests on this connection; retry after " + std::to_string(wait) + " s", !keepAlive,
                   "connection_rate");
            response.set(http::field::retry_after, std::to_string(wait));
            return refused();
        }
        StaticReply reply = core.web->Serve(
            {request.target(), request[http::field::accept_encoding], request[http::field::if_none_match]});
        if (!reply.refusal.empty()) {
            const char* code = reply.status == 414 ? "URITooLong" : reply.status == 400 ? "BadRequest" : "NotFound";
            Refuse(static_cast<http::status>(reply.status), code, reply.message, !keepAlive, reply.refusal);
            return refused();
        }
        const bool keep = keepAlive && !stopping && !core.draining;
        phase = Phase::Serving;
        core.metrics.CountStatic(reply.status, head || reply.status != 200 ? 0 : reply.size);
        if (reply.status != 200 || head || (!reply.bytes && !reply.file)) {
            // Headers alone: a 304, or a HEAD, whose Content-Length is that of the GET's body.
            response = {};
            StaticHeaders(response, reply, host, keep);
            if (reply.status == 200) response.content_length(reply.size);
            return Write();
        }
        if (reply.bytes) {
            cachedAnswer.emplace();
            StaticHeaders(*cachedAnswer, reply, host, keep);
            cachedBytes = std::move(reply.bytes);
            cachedAnswer->body() = http::span_body<const char>::value_type(cachedBytes->data(), cachedBytes->size());
            cachedAnswer->content_length(cachedBytes->size());
            cachedWriter.emplace(*cachedAnswer);
            cachedWriter->limit(WRITE_PIECE_BYTES);
            return WritePiece(&HttpSession::cachedWriter, keep);
        }
        fileAnswer.emplace();
        StaticHeaders(*fileAnswer, reply, host, keep);
        fileAnswer->body() = std::move(*reply.file);
        fileAnswer->content_length(reply.size);
        fileWriter.emplace(*fileAnswer);
        return WritePiece(&HttpSession::fileWriter, keep);
    }

    template <class Message>
    void SecurityHeaders(Message& message, std::string_view host) {
        message.set("Content-Security-Policy", StaticFiles::ContentSecurityPolicy(host, IS_TLS));
        message.set("X-Content-Type-Options", "nosniff");
        message.set("Referrer-Policy", "no-referrer");
    }

    template <class Message>
    void StaticHeaders(Message& message, const StaticReply& reply, std::string_view host, bool keep) {
        message.version(11);
        message.result(static_cast<http::status>(reply.status));
        message.set(http::field::server, SERVER_NAME);
        if (reply.status == 200) message.set(http::field::content_type, reply.contentType);
        if (!reply.contentEncoding.empty()) message.set(http::field::content_encoding, reply.contentEncoding);
        message.set(http::field::etag, reply.etag);
        message.set(http::field::cache_control, reply.cacheControl);
        message.set(http::field::vary, "Accept-Encoding");
        SecurityHeaders(message, host);
        message.keep_alive(keep);
    }

    // Writes what `writer` holds a piece at a time, each under the write deadline.
    template <class Writer>
    void WritePiece(std::optional<Writer> HttpSession::*writer, bool keep) {
        phase = Phase::Writing;
        Lowest().expires_after(core.options.limits.writeDeadline);
        http::async_write_some(stream, *(this->*writer),
                               [self = this->shared_from_this(), writer, keep](beast::error_code ec, std::size_t) {
                                   if (ec) return self->ReleaseInFlight();
                                   if (!((*self).*writer)->is_done()) return self->WritePiece(writer, keep);
                                   self->cachedWriter.reset();
                                   self->cachedAnswer.reset();
                                   self->cachedBytes.reset();
                                   self->fileWriter.reset();
                                   self->fileAnswer.reset();
                                   self->Written(keep);
                               });
    }

    void Prepare(http::status status, bool keepAlive, std::string_view contentType, std::string body) {
        // Starting from an empty response removes headers left by the previous answer, such as
        // Allow or Retry-After.
        response = {};
        response.version(11);
        response.result(status);
        response.set(http::field::server, SERVER_NAME);
        response.set(http::field::content_type, contentType);
        response.set(http::field::cache_control, "no-store");
        response.body() = std::move(body);
        // During a shutdown the answer itself tells the client that the connection will close,
        // even if the request asked to keep it.
        response.keep_alive(keepAlive && !stopping && !core.draining);
        // Derives Content-Length from the body, so the body has to be in place by now.
        response.prepare_payload();
    }

    // A request refused before the service: its status with a body in the answer's shape. The write
    // is started by the caller's return (Write below), after any extra header was set.
    void Refuse(http::status status, std::string_view errorCode, const std::string& message, bool close,
                std::string_view reason) {
        core.metrics.CountRefused(reason, static_cast<int>(status));
        Prepare(status, !close, "application/json", RefusalBody(static_cast<int>(status), errorCode, message));
        asio::post(executor, [self = this->shared_from_this()] { self->Write(); });
        // Marks an answer as owed, so a Stop that runs before the posted Write doesn't cancel the
        // connection.
        phase = Phase::Serving;
    }

    void MethodNotAllowed(std::string_view allow, bool keepAlive) {
        Refuse(http::status::method_not_allowed, "MethodNotAllowed", "this path takes " + std::string(allow), !keepAlive,
               "method");
        response.set(http::field::allow, allow);
    }

    void Call(std::string body, bool keepAlive) {
        phase = Phase::Serving;
        holdsInFlight = true;
        ++core.inFlight;
        callStart = std::chrono::steady_clock::now();
        asio::post(core.work, [self = this->shared_from_this(), body = std::move(body), keepAlive]() {
            CallOutcome outcome = self->core.ServeCall(body, self->remoteAddress);
            asio::post(self->executor, [self, outcome = std::move(outcome), keepAlive]() mutable {
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - self->callStart).count();
                if (outcome.httpStatus == 200) self->core.metrics.CountCall(outcome.op, outcome.serviceStatus, seconds);
                self->Prepare(static_cast<http::status>(outcome.httpStatus), keepAlive, "application/json",
                              std::move(outcome.body));
                if (outcome.retryAfterSeconds > 0)
                    self->response.set(http::field::retry_after, std::to_string(outcome.retryAfterSeconds));
                self->Write();
            });
        });
    }

    void Health(bool keepAlive, bool head) {
        phase = Phase::Serving;
        asio::post(core.work, [self = this->shared_from_this(), keepAlive, head]() {
            std::string problem = self->core.HealthProblem();
            asio::post(self->executor, [self, problem = std::move(problem), keepAlive, head] {
                self->Prepare(problem.empty() ? http::status::ok : http::status::service_unavailable, keepAlive,
                              "text/plain; charset=utf-8", head ? "" : (problem.empty() ? "ok" : problem) + "\n");
                self->Write();
            });
        });
    }

    void Write() {
        phase = Phase::Writing;
        Lowest().expires_after(core.options.limits.writeDeadline);
        http::async_write(stream, response, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->ReleaseInFlight();
            self->Written(self->response.keep_alive());
        });
    }

    void Written(bool keepAlive) {
        ReleaseInFlight();
        if (!keepAlive || stopping) return Close();
        WaitForRequest();
    }

    // Ends the connection politely: TLS close_notify, or a half close followed by a short read of what
    // the client still sends, so that an answer written just before is not lost to a reset.
    void Close() {
        if (phase == Phase::Closing || upgraded) return;
        phase = Phase::Closing;
        // Set once for the whole closing: the reads in Linger share this one second rather than
        // getting one each.
        Lowest().expires_after(LINGER_DEADLINE);
        if constexpr (IS_TLS) {
            stream.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
        } else {
            beast::error_code ignored;
            // Only the sending side is shut, so the client sees the end of the answer while its
            // own remaining bytes can still be read.
            Lowest().socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
            Linger();
        }
    }

    // Reads and discards what the client still sends until it closes, the deadline passes or more
    // than 256 KiB came in. With full reads of 4096 bytes, 64 of them just reach the limit and the
    // 65th ends it.
    void Linger() {
        buffer.clear();
        stream.async_read_some(buffer.prepare(4096), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
            self->lingered += n;
            if (ec || self->lingered > LINGER_MAX_BYTES) return;
            self->Linger();
        });
    }
};

}  // namespace

void StartHttpSession(ServerCore& core, asio::ip::tcp::socket&& socket) {
    beast::error_code ignored;
    // Small answers are sent at once instead of waiting for earlier data to be acknowledged. The
    // connection works without the option, so a failure to set it is ignored.
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    ConnectionSlot slot(core);
    if (core.tls) {
        std::make_shared<HttpSession<TlsStream>>(core, TlsStream(PlainStream(std::move(socket)), *core.tls), std::move(slot))
            ->Start();
    } else {
        std::make_shared<HttpSession<PlainStream>>(core, PlainStream(std::move(socket)), std::move(slot))->Start();
    }
}

}  // namespace bh::server
