// The operators' listener of brinehulk-server: its HTTP/1.1 connections (plain on loopback, or TLS
// with the API's certificate) and the dispatch of each request through the route table. Before a
// route runs: its session cookie (bh_admin) is looked up, the CSRF token of every method but GET
// (X-CSRF-Token) compared in constant time, a cross-site request refused by Origin and
// Sec-Fetch-Site, the role checked and the JSON body parsed; the login's attempts are limited per
// remote address and per operator name. Owns the operators' store handle, the route table and the
// login buckets; not the accounts' rules (service/Operators) nor what the routes do.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/AdminRoutes.h"
#include "server/RateLimiter.h"
#include "service/Operators.h"

namespace bh::server {

class ServerCore;

inline constexpr const char* ADMIN_COOKIE = "bh_admin";

// One request as the listener read it.
struct AdminHttpRequest {
    std::string method;
    std::string target;  // path and query
    std::string body;
    std::string contentType, cookie, csrf, origin, fetchSite, host;
    std::string remoteAddress;
};

struct AdminHttpAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int64_t retryAfterSeconds = 0;  // > 0: a Retry-After header
};

class AdminApi {
public:
    AdminApi(ServerCore& core, AdminRoutes routes);

    // One request, on a service thread (it waits on the store and on password checks).
    AdminHttpAnswer Serve(const AdminHttpRequest& request);

    Operators& Accounts() { return operators; }
    bool Tls() const;
    std::atomic<int64_t> connections{0};

private:
    AdminHttpAnswer Dispatch(const AdminHttpRequest& request);
    // A refusal of the login's buckets: its Retry-After in seconds, or 0.
    int64_t LoginWait(const std::string& address, const nlohmann::json& body);

    ServerCore& core;
    Operators operators;
    AdminRoutes routes;
    KeyedRateLimiter loginsPerAddress;
    KeyedRateLimiter loginsPerName;
};

// Takes an accepted socket of the admin listener and serves it until it closes.
void StartAdminSession(ServerCore& core, std::shared_ptr<AdminApi> api, boost::asio::ip::tcp::socket&& socket);

}  // namespace bh::server
