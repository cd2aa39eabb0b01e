// An operator for the tests that drive a real server's admin API: the account made on the
// server's store with `brinehulk-server admin add` (the password on standard input), then a
// logged-in session that sends its cookie and CSRF token with each request, as the console page
// does, each request on a loopback connection of its own (so that no answer is read from a
// connection the server has already closed).
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "load/BlockingClient.h"
#include "server/ServerProcess.h"

namespace bh::test {

// Adds operator `name` with `role` to the store `storeArgs` name ("--data-dir DIR" or "--db URL").
inline bool AddOperator(const std::vector<std::string>& storeArgs, const std::string& name, const std::string& role,
                        const std::string& password) {
    std::string command = "'" + ServerBinary() + "' admin add " + name + " --role " + role;
    for (const std::string& a : storeArgs) command += " '" + a + "'";
    command += " >/dev/null 2>&1";
    FILE* in = popen(command.c_str(), "w");
    if (!in) return false;
    std::fputs((password + "\n").c_str(), in);
    const int status = pclose(in);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class AdminSessionClient {
public:
    using json = nlohmann::json;

    explicit AdminSessionClient(uint16_t adminPort) : port(adminPort), host("127.0.0.1:" + std::to_string(adminPort)) {}

    bool Login(const std::string& name, const std::string& password) {
        const load::HttpAnswer answer = Send("POST", "/admin/api/login", json{{"name", name}, {"password", password}}.dump());
        if (answer.status != 200) {
            ADD_FAILURE() << "admin login: " << answer.status << " " << answer.body << " " << answer.error;
            return false;
        }
        const auto cookie = answer.headers.find("set-cookie");
        if (cookie == answer.headers.end()) return false;
        const std::string& text = cookie->second;
        session = text.substr(0, text.find(';'));  // "bh_admin=<token>"
        csrf = json::parse(answer.body, nullptr, false).value("csrf", "");
        return !csrf.empty();
    }

    load::HttpAnswer Send(const std::string& method, const std::string& target, const std::string& body = {}) {
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        if (!session.empty()) request += "Cookie: " + session + "\r\n";
        if (method != "GET" && !csrf.empty()) request += "X-CSRF-Token: " + csrf + "\r\n";
        if (!body.empty()) request += "Content-Type: application/json\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        std::string error;
        load::HttpConnection connection(Endpoint(port));
        if (!connection.Connect(std::chrono::seconds(5), error)) {
            load::HttpAnswer none;
            none.error = error;
            return none;
        }
        if (!connection.WriteRaw(request, std::chrono::seconds(5), error)) {
            load::HttpAnswer none;
            none.error = error;
            return none;
        }
        return connection.ReadAnswer(std::chrono::seconds(10));
    }

    // A JSON answer with its status in "status" (0: none) beside the body's members.
    json Json(const std::string& method, const std::string& target, const json& body = nullptr) {
        const load::HttpAnswer answer = Send(method, target, body.is_null() ? std::string() : body.dump());
        json parsed = json::parse(answer.body, nullptr, false);
        if (!parsed.is_object()) parsed = json::object();
        parsed["status"] = answer.status;
        return parsed;
    }

    std::string session;  // "bh_admin=<token>"
    std::string csrf;

private:
    static load::Endpoint Endpoint(uint16_t port) {
        load::Endpoint e;
        e.host = "127.0.0.1";
        e.port = port;
        return e;
    }

    uint16_t port;
    std::string host;
};

}  // namespace bh::test
