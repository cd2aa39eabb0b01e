// The two kinds of connection of brinehulk-server and how one starts: an HTTP/1.1 session per
// accepted socket (TLS first when configured), which hands its stream over to a chat socket when the
// request is the WebSocket upgrade of /v1/chat. Internal to server/.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "server/ServerCore.h"

namespace bh::server {

using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Takes an accepted socket (made on its own strand) and serves it until it closes.
void StartHttpSession(ServerCore& core, boost::asio::ip::tcp::socket&& socket);

// Upgrades `stream`, whose `request` asked for it, to a chat socket.
template <class Stream>
void StartChatSocket(ServerCore& core, Stream&& stream, ConnectionSlot&& slot, HttpRequest&& request);

}  // namespace bh::server
