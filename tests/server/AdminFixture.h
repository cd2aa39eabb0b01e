// Shared fixture of the admin API's tests: the operators' command line run as a child process (its
// password on standard input), and a client of the admin listener that keeps the session cookie and
// CSRF token of its login and sends any method, body and extra headers over one connection.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "server/ServerFixture.h"

namespace bh::test {

struct CommandResult {
    int exitCode = -1;  // -1: did not finish within its deadline (killed)
    std::string output;  // standard output and standard error
};

// brinehulk-server with `args`, `input` on its standard input (then closed), at most 30 s.
inline CommandResult RunServerCommand(const std::vector<std::string>& args, const std::string& input) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
    std::vector<std::string> argv = {ServerBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        execv(raw[0], raw.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    signal(SIGPIPE, SIG_IGN);
    bool inputFailed = false;
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) inputFailed = true;
    close(in[1]);
    CommandResult result;
    if (inputFailed) result.output = "(the input could not be written)\n";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char chunk[4096];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0) break;
        result.output.append(chunk, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return result;
        }
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// One connection to the admin listener, with the cookie and CSRF token of its last login.
class AdminClient {
public:
    using json = nlohmann::json;

    explicit AdminClient(uint16_t adminPort) : http(Endpoint(adminPort)), port(adminPort) {}
    explicit AdminClient(const load::Endpoint& endpoint) : http(endpoint), port(endpoint.port) {}

    std::string cookie;  // "bh_admin=..." as the login set it
    std::string csrf;

    struct Answer {
        int status = 0;
        json body;  // null when not JSON
        std::map<std::string, std::string> headers;
        std::string text;
    };

    // `headers` go as given; the cookie and, for a change, the CSRF token are added unless named.
    Answer Send(const std::string& method, const std::string& target, const json& body = nullptr,
                std::map<std::string, std::string> headers = {}) {
        std::string payload = body.is_null() ? std::string() : body.dump();
        if (!cookie.empty() && !headers.contains("Cookie")) headers["Cookie"] = cookie;
        if (method != "GET" && !csrf.empty() && !headers.contains("X-CSRF-Token")) headers["X-CSRF-Token"] = csrf;
        std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
        if (!payload.empty()) raw += "Content-Type: application/json\r\n";
        raw += "Content-Length: " + std::to_string(payload.size()) + "\r\n";
        for (const auto& [name, value] : headers)
            if (!value.empty()) raw += name + ": " + value + "\r\n";
        raw += "\r\n" + payload;
        std::string error;
        Answer answer;
        if (!http.WriteRaw(raw, std::chrono::seconds(10), error)) return answer;
        const load::HttpAnswer got = http.ReadAnswer(std::chrono::seconds(10));
        answer.status = got.status;
        answer.headers = got.headers;
        answer.text = got.body;
        answer.body = json::parse(got.body, nullptr, false);
        if (answer.body.is_discarded()) answer.body = nullptr;
        return answer;
    }

    // Logs in; on a 200 keeps the cookie and the CSRF token.
    Answer Login(const std::string& name, const std::string& password) {
        const std::string kept = cookie;
        cookie.clear();
        Answer answer = Send("POST", "/admin/api/login", {{"name", name}, {"password", password}});
        cookie = kept;
        if (answer.status == 200) {
            const std::string set = answer.headers["set-cookie"];
            cookie = set.substr(0, set.find(';'));
            csrf = answer.body.value("csrf", "");
        }
        return answer;
    }

private:
    static load::Endpoint Endpoint(uint16_t port) {
        load::Endpoint e;
        e.host = "127.0.0.1";
        e.port = port;
        return e;
    }

    load::HttpConnection http;
    uint16_t port;
};

class AdminTest : public ServerTest {
public:
    // Adds an operator on the test's store with the command line (before or while the server runs).
    void AddOperator(const std::string& name, const std::string& role, const std::string& password,
                     const std::vector<std::string>& store = {}) {
        std::vector<std::string> args = {"admin", "add", name, "--role", role};
        if (store.empty()) args.insert(args.end(), {"--data-dir", (dir / "data").string()});
        args.insert(args.end(), store.begin(), store.end());
        const CommandResult added = RunServerCommand(args, password + "\n");
        ASSERT_EQ(added.exitCode, 0) << added.output;
    }

    // An admin client logged in as `name`.
    std::unique_ptr<AdminClient> LoggedIn(const std::string& name, const std::string& password,
                                          uint16_t adminPort = 0) {
        auto client = std::make_unique<AdminClient>(adminPort ? adminPort : server.AdminPort());
        const AdminClient::Answer login = client->Login(name, password);
        EXPECT_EQ(login.status, 200) << login.text;
        return client;
    }
};

}  // namespace bh::test
