#include "load/BlockingClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <cctype>
#include <charconv>

namespace bh::load {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Runs `io` until `done` or the deadline; past it, `cancel` ends what is pending and the handlers run.
template <class Cancel>
bool Await(asio::io_context& io, const bool& done, std::chrono::milliseconds deadline, Cancel cancel) {
    // A context that ran out of work stays stopped, and run_for would return at once, so it is
    // restarted before each turn.
    io.restart();
    io.run_for(deadline);
    if (done) return true;
    // Cancelling completes the pending operation with an error; the second run lets that handler
    // finish while the caller's locals still exist. The answer is false even though `done` may be
    // true by now.
    cancel();
    io.restart();
    io.run();
    return false;
}

std::unique_ptr<asio::ssl::context> ClientTls(const Endpoint& endpoint, std::string& error) {
    auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    boost::system::error_code ec;
    // The server's certificate is checked against the given CA file, or against the system's
    // default authorities when no file is named.
    ctx->set_verify_mode(asio::ssl::verify_peer, ec);
    if (!endpoint.caFile.empty()) ctx->load_verify_file(endpoint.caFile.string(), ec);
    else ctx->set_default_verify_paths(ec);
    if (ec) error = "cannot load the CA file " + endpoint.caFile.string() + ": " + ec.message();
    return ctx;
}

}  // namespace

// Takes the URL apart from the left: the scheme, then what stands before the first slash, then
// host and port. A path is dropped, so HOST:8080/x reads as HOST and 8080. Whether the host is an
// IP address is left for Connect to find out.
std::optional<Endpoint> ParseUrl(std::string_view url, std::string& error) {
    Endpoint e;
    if (url.starts_with("http://")) url.remove_prefix(7);
    else if (url.starts_with("https://")) url.remove_prefix(8), e.tls = true;
    else {
        error = "the server URL must start with http:// or https://: \"" + std::string(url) + "\"";
        return std::nullopt;
    }
    if (const std::size_t slash = url.find('/'); slash != std::string_view::npos) url = url.substr(0, slash);
    const std::size_t colon = url.rfind(':');
    std::string_view host = colon == std::string_view::npos ? url : url.substr(0, colon);
    unsigned port = e.tls ? 443 : 80;
    // The last colon starts a port when what precedes it is empty, ends in a bracket or has no
    // other colon. In [::1]:8080 it does; in [::1] the last colon lies inside the brackets, so the
    // whole text is the host and the default port stays.
    if (colon != std::string_view::npos && (host.empty() || host.back() == ']' || host.find(':') == std::string_view::npos)) {
        const std::string_view portText = url.substr(colon + 1);
        auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // The number must fill the rest of the text: 80a stops early and is refused, as are 0 and
        // 65536.
        if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) {
            error = "the server URL has no valid port: \"" + std::string(url) + "\"";
            return std::nullopt;
        }
    } else {
        host = url;
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) {
        error = "the server URL names no host";
        return std::nullopt;
    }
    e.host = std::string(host);
    e.port = static_cast<uint16_t>(port);
    return e;
}

// --- HTTP ---

struct HttpConnection::Impl {
    Endpoint endpoint;
    // Declared, like the TLS context, before the streams that use it, so both outlive them on
    // destruction.
    asio::io_context io;
    std::unique_ptr<asio::ssl::context> tlsContext;
    std::optional<beast::tcp_stream> plain;
    std::optional<TlsStream> tls;
    beast::flat_buffer buffer;

    // The TCP layer under either stream; one of the two must be engaged.
    beast::tcp_stream& Lowest() { return tls ? beast::get_lowest_layer(*tls) : *plain; }
    void Reset() {
        tls.reset();
        plain.reset();
        buffer.clear();
    }
    // Plain and TLS streams are different types, so `f` is a generic lambda that compiles for
    // both.
    template <class F>
    void WithStream(F&& f) {
        if (tls) f(*tls);
        else f(*plain);
    }
};

HttpConnection::HttpConnection(Endpoint endpoint) : impl(std::make_unique<Impl>()) { impl->endpoint = std::move(endpoint); }
HttpConnection::~HttpConnection() = default;

bool HttpConnection::Open() const { return impl->plain || impl->tls; }

// Starts afresh, dropping an open stream and its buffered bytes. The host has to be an IP address,
// since no name lookup is done. With TLS, `error` must be empty on entry, because text in it is
// read as a failure to load the CA.
bool HttpConnection::Connect(std::chrono::milliseconds deadline, std::string& error) {
    Impl& m = *impl;
    m.Reset();
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(m.endpoint.host, ec);
    const tcp::endpoint target(ec ? asio::ip::make_address("127.0.0.1") : address, m.endpoint.port);
    if (ec) {
        error = "not an IP address: " + m.endpoint.host;
        return false;
    }
    if (m.endpoint.tls) {
        if (!m.tlsContext) m.tlsContext = ClientTls(m.endpoint, error);
        if (!error.empty()) return false;
        m.tls.emplace(m.io, *m.tlsContext);
        m.tls->set_verify_callback(asio::ssl::host_name_verification(m.endpoint.host));
    } else {
        m.plain.emplace(m.io);
    }
    bool done = false;
    // Begins as a failure, so success has to come from the handler itself.
    boost::system::error_code result = asio::error::timed_out;
    m.Lowest().async_connect(target, [&](boost::system::error_code e) {
        result = e;
        done = true;
    });
    Await(m.io, done, deadline, [&] { m.Lowest().close(); });
    // The handshake gets the deadline anew: 5 s allows up to 10 s for a TLS connect.
    if (!result && m.tls) {
        done = false;
        result = asio::error::timed_out;
        m.tls->async_handshake(asio::ssl::stream_base::client, [&](boost::system::error_code e) {
            result = e;
            done = true;
        });
        Await(m.io, done, deadline, [&] { m.Lowest().close(); });
    }
    if (result) {
        error = (done ? "" : "timed out: ") + result.message();
        m.Reset();
        return false;
    }
    beast::error_code ignored;
    // Small writes go out at once instead of being held back by Nagle's algorithm.
    m.Lowest().socket().set_option(tcp::no_delay(true), ignored);
    return true;
}

// `bytes` is not copied: the write has ended, one way or the other, before this returns. A closed
// connection is opened first, with the whole deadline for each part. A failure drops the stream,
// since the server may hold half a request.
bool HttpConnection::WriteRaw(std::string_view bytes, std::chrono::milliseconds deadline, std::string& error) {
    Impl& m = *impl;
    if (!Open() && !Connect(deadline, error)) return false;
    bool done = false;
    boost::system::error_code result;
    m.WithStream([&](auto& s) {
        asio::async_write(s, asio::buffer(bytes), [&](boost::system::error_code e, std::size_t) {
            result = e;
            done = true;
        });
    });
    // Closing made the handler report an aborted operation; the caller is told of the time-out
    // instead.
    if (!Await(m.io, done, deadline, [&] { m.Lowest().close(); })) result = asio::error::timed_out;
    if (result) {
        error = result.message();
        m.Reset();
        return false;
    }
    return true;
}

HttpAnswer HttpConnection::ReadAnswer(std::chrono::milliseconds deadline, bool toHead) {
    Impl& m = *impl;
    HttpAnswer answer;
    if (!Open()) {
        answer.error = "not connected";
        return answer;
    }
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    parser.skip(toHead);
    bool done = false;
    boost::system::error_code result;
    m.WithStream([&](auto& s) {
        http::async_read(s, m.buffer, parser, [&](boost::system::error_code e, std::size_t) {
            result = e;
            done = true;
        });
    });
    if (!Await(m.io, done, deadline, [&] { m.Lowest().close(); })) result = asio::error::timed_out;
    if (result) {
        answer.error = result.message();
        m.Reset();
        return answer;
    }
    const auto& res = parser.get();
    answer.status = static_cast<int>(res.result_int());
    answer.body = res.body();
    answer.keepAlive = res.keep_alive();
    for (const auto& field : res) {
        std::string name(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        answer.headers[name] = std::string(field.value());
    }
    if (!answer.keepAlive) m.Reset();
    return answer;
}

// Forms the request as text and sends it through WriteRaw, so ordinary and raw requests share one
// path.
HttpAnswer HttpConnection::Request(std::string_view method, std::string_view target, std::string_view body,
                                   std::string_view contentType, std::chrono::milliseconds deadline) {
    http::request<http::string_body> req(http::string_to_verb(method), target, 11);
    req.set(http::field::host, impl->endpoint.host);
    req.set(http::field::user_agent, "brinehulk-load");
    // A POST gets a content type even with an empty body.
    if (!body.empty() || method == "POST") {
        req.set(http::field::content_type, contentType);
        req.body() = std::string(body);
    }
    req.keep_alive(true);
    // Sets Content-Length from the body, so it must come after the body is assigned.
    req.prepare_payload();
    std::ostringstream raw;
    raw << req;
    std::string error;
    if (!WriteRaw(raw.str(), deadline, error)) {
        HttpAnswer failed;
        failed.error = error;
        return failed;
    }
    return ReadAnswer(deadline);
}

HttpAnswer HttpConnection::Fetch(std::string_view method, std::string_view target,
                                 const std::map<std::string, std::string>& headers, std::chrono::milliseconds deadline) {
    std::string raw = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " + impl->endpoint.host +
                      ":" + std::to_string(impl->endpoint.port) + "\r\nUser-Agent: brinehulk-load\r\n";
    for (const auto& [name, value] : headers) raw += name + ": " + value + "\r\n";
    raw += "\r\n";
    std::string error;
    if (!WriteRaw(raw, deadline, error)) {
        HttpAnswer failed;
        failed.error = error;
        return failed;
    }
    return ReadAnswer(deadline, method == "HEAD");
}

HttpAnswer HttpConnection::Call(std::string_view requestJson, std::chrono::milliseconds deadline) {
    return Request("POST", "/v1/call", requestJson, "application/json", deadline);
}

// Reads until an error, which counts as the close, or until `deadline` runs out over the reads
// together. A connection that is not open counts as closed already.
bool HttpConnection::ClosedByServer(std::chrono::milliseconds deadline) {
    Impl& m = *impl;
    if (!Open()) return true;
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        bool done = false;
        boost::system::error_code result;
        m.WithStream([&](auto& s) {
            s.async_read_some(m.buffer.prepare(4096), [&](boost::system::error_code e, std::size_t n) {
                m.buffer.commit(n);
                m.buffer.clear();
                result = e;
                done = true;
            });
        });
        // Cancels the read alone, where the other methods close the socket: running out of time
        // here means the server kept the connection open.
        if (!Await(m.io, done, left, [&] { m.Lowest().socket().cancel(); })) return false;
        if (result) {
            m.Reset();
            return true;
        }
    }
}

// --- WebSocket ---

struct ChatConnection::Impl {
    Endpoint endpoint;
    asio::io_context io;
    std::unique_ptr<asio::ssl::context> tlsContext;
    std::optional<websocket::stream<beast::tcp_stream>> plain;
    std::optional<websocket::stream<TlsStream>> tls;
    beast::flat_buffer buffer;

    beast::tcp_stream& Lowest() { return tls ? beast::get_lowest_layer(*tls) : beast::get_lowest_layer(*plain); }
    template <class F>
    void WithStream(F&& f) {
        if (tls) f(*tls);
        else f(*plain);
    }
};

ChatConnection::ChatConnection(Endpoint endpoint) : impl(std::make_unique<Impl>()) { impl->endpoint = std::move(endpoint); }
ChatConnection::~ChatConnection() = default;

// Connects in up to three steps, TCP, TLS and the WebSocket upgrade, each with the whole deadline
// and each tried if the one before succeeded. The host must be an IP address and, with TLS,
// `error` empty on entry.
bool ChatConnection::Connect(std::chrono::milliseconds deadline, std::string& error) {
    Impl& m = *impl;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(m.endpoint.host, ec);
    if (ec) {
        error = "not an IP address: " + m.endpoint.host;
        return false;
    }
    if (m.endpoint.tls) {
        if (!m.tlsContext) m.tlsContext = ClientTls(m.endpoint, error);
        if (!error.empty()) return false;
        m.tls.emplace(m.io, *m.tlsContext);
        m.tls->next_layer().set_verify_callback(asio::ssl::host_name_verification(m.endpoint.host));
    } else {
        m.plain.emplace(m.io);
    }
    bool done = false;
    boost::system::error_code result = asio::error::timed_out;
    m.Lowest().async_connect(tcp::endpoint(address, m.endpoint.port), [&](boost::system::error_code e) {
        result = e;
        done = true;
    });
    Await(m.io, done, deadline, [&] { m.Lowest().close(); });
    if (!result && m.tls) {
        done = false;
        result = asio::error::timed_out;
        m.tls->next_layer().async_handshake(asio::ssl::stream_base::client, [&](boost::system::error_code e) {
            result = e;
            done = true;
        });
        Await(m.io, done, deadline, [&] { m.Lowest().close(); });
    }
    if (!result) {
        done = false;
        result = asio::error::timed_out;
        const std::string host = m.endpoint.host + ":" + std::to_string(m.endpoint.port);
        m.WithStream([&](auto& ws) {
            ws.async_handshake(host, "/v1/chat", [&](boost::system::error_code e) {
                result = e;
                done = true;
            });
        });
        Await(m.io, done, deadline, [&] { m.Lowest().close(); });
    }
    if (result) {
        error = result.message();
        // A stream left over from a failure would make Read and Close take it for a connection.
        m.plain.reset();
        m.tls.reset();
        return false;
    }
    return true;
}

// Needs the stream that a successful Connect leaves; `text` goes out as one text message.
bool ChatConnection::Send(std::string_view text, std::chrono::milliseconds deadline, std::string& error) {
    Impl& m = *impl;
    bool done = false;
    boost::system::error_code result = asio::error::timed_out;
    m.WithStream([&](auto& ws) {
        ws.text(true);
        ws.async_write(asio::buffer(text), [&](boost::system::error_code e, std::size_t) {
            result = e;
            done = true;
        });
    });
    Await(m.io, done, deadline, [&] { m.Lowest().close(); });
    if (result) error = result.message();
    return !result;
}

ChatMessage ChatConnection::Read(std::chrono::milliseconds deadline) {
    Impl& m = *impl;
    ChatMessage message;
    if (!m.plain && !m.tls) {
        message.closed = true;
        return message;
    }
    bool done = false;
    boost::system::error_code result;
    m.WithStream([&](auto& ws) {
        ws.async_read(m.buffer, [&](boost::system::error_code e, std::size_t) {
            result = e;
            done = true;
        });
    });
    // A read cannot be cancelled without losing the socket: a time-out here ends the connection.
    if (!Await(m.io, done, deadline, [&] { m.Lowest().close(); })) {
        message.error = "timed out";
        return message;
    }
    // The server's close frame was received, so its code and reason are there to report.
    if (result == websocket::error::closed) {
        message.closed = true;
        m.WithStream([&](auto& ws) {
            message.closeCode = ws.reason().code;
            message.closeReason = std::string(ws.reason().reason.c_str());
        });
        return message;
    }
    if (result) {
        // A close frame followed by the end of the connection (the reply to it could not be sent).
        message.closed = true;
        message.error = result.message();
        m.WithStream([&](auto& ws) {
            message.closeCode = ws.reason().code;
            message.closeReason = std::string(ws.reason().reason.c_str());
        });
        return message;
    }
    message.ok = true;
    message.text = beast::buffers_to_string(m.buffer.data());
    // Empties the buffer, or the next message would be appended to this one.
    m.buffer.consume(m.buffer.size());
    return message;
}

// Gives the closing handshake at most 2 s, then shuts the socket by force. Without a connection it
// does nothing.
void ChatConnection::Close() {
    Impl& m = *impl;
    if (!m.plain && !m.tls) return;
    bool done = false;
    m.WithStream([&](auto& ws) {
        // No operation is started on a socket that is closed already, so Await finds no work and
        // returns at once.
        if (!ws.is_open()) {
            done = true;
            return;
        }
        ws.async_close(websocket::close_code::normal, [&](boost::system::error_code) { done = true; });
    });
    Await(m.io, done, std::chrono::seconds(2), [&] { m.Lowest().close(); });
}

}  // namespace bh::load
