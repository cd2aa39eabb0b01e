#include "load/LoadRun.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include "load/BlockingClient.h"
#include "load/DevIdentity.h"
#include "service/BackendService.h"

namespace bh::load {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto SETUP_DEADLINE = std::chrono::seconds(120);
constexpr auto CHAT_DRAIN = std::chrono::seconds(2);

// --- A server the load program starts, and memory readings ---

class ServerChild {
public:
    ~ServerChild() { Stop(); }

    bool Start(const LoadSettings& s, const std::filesystem::path& dataDir, const std::filesystem::path& keyFile,
               std::string& url, std::string& error) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            error = "cannot make a pipe";
            return false;
        }
        std::vector<std::string> args = {s.serverBinary.string(), "--listen", "127.0.0.1:0", "--data-dir",
                                         dataDir.string(), "--id-token-public-key", keyFile.string(), "--threads",
                                         std::to_string(s.serverThreads), "--service-threads",
                                         std::to_string(s.serverServiceThreads)};
        if (!s.serverDatabase.empty()) {
            args.push_back("--db");
            args.push_back(s.serverDatabase);
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        const bool pin = !s.serverCpus.empty();
        if (pin) {
            std::stringstream list(s.serverCpus);
            std::string item;
            while (std::getline(list, item, ',')) CPU_SET(std::stoi(item), &cpus);
        }
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDERR_FILENO);
            if (pin) sched_setaffinity(0, sizeof cpus, &cpus);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        readFd = fds[0];
        std::string line;
        char c;
        while (read(readFd, &c, 1) == 1) {  // the start line, or the reason it did not start
            if (c != '\n') {
                line += c;
                continue;
            }
            if (const std::size_t at = line.find("listening on "); at != std::string::npos) {
                url = line.substr(at + 13, line.find(' ', at + 13) - at - 13);
                drain = std::thread([fd = readFd] {  // keep its standard error flowing
                    char chunk[4096];
                    while (read(fd, chunk, sizeof chunk) > 0) {
                    }
                });
                return true;
            }
            error = line;
            line.clear();
        }
        if (error.empty()) error = "the server did not start: " + s.serverBinary.string();
        Stop();
        return false;
    }

    pid_t Pid() const { return pid; }

    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            for (int i = 0; i < 1000; ++i) {  // up to 10 s, then it is killed
                if (waitpid(pid, nullptr, WNOHANG) == pid) {
                    pid = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                pid = -1;
            }
        }
        if (drain.joinable()) drain.join();
        if (readFd >= 0) close(readFd), readFd = -1;
    }

private:
    pid_t pid = -1;
    int readFd = -1;
    std::thread drain;
};

int64_t ResidentKiB(int64_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            int64_t kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

double Percentile(std::vector<double>& values, double p) {
    if (values.empty()) return 0;
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(std::ceil(p * values.size())) - (p > 0));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

// --- The players ---

struct Shared {
    Shared(const LoadSettings& s, tcp::endpoint e, const DevIdentity& i) : settings(s), endpoint(e), identity(i) {}

    const LoadSettings& settings;
    tcp::endpoint endpoint;
    const DevIdentity& identity;
    std::atomic<int> ready{0};
    std::atomic<int> failedSetup{0};
    std::atomic<bool> measuring{false};
    std::atomic<bool> stopping{false};
    Clock::time_point start;
    std::string channelUuid, channelHost;
    int64_t channelPort = 0;
    std::mutex setupErrorMutex;
    std::string firstSetupError;

    // Chat lines sent and not yet seen by every member.
    std::mutex chatMutex;
    struct Line {
        Clock::time_point sent;
        int received = 0;
        bool counted = false;  // its chat.send was answered 204
    };
    std::unordered_map<std::string, Line> lines;
    std::vector<double> chatLatencies;
    int64_t linesSent = 0;
    int64_t deliveries = 0;

    void SetupFailed(const std::string& why) {
        ++failedSetup;
        std::lock_guard lock(setupErrorMutex);
        if (firstSetupError.empty()) firstSetupError = why;
    }
};

struct PlayerStats {
    std::vector<double> latencies;  // seconds, measured calls only
    int64_t calls = 0, limited = 0, failed = 0;
};

class Player : public std::enable_shared_from_this<Player> {
public:
    enum class Kind { Active, ChatMember, Idle };

    Player(asio::io_context& io, Shared& s, int playerIndex, Kind playerKind)
        : shared(s), index(playerIndex), kind(playerKind), stream(io), timer(io) {
        stats.latencies.reserve(static_cast<std::size_t>(s.settings.callsPerSecond * s.settings.seconds * 1.2) + 16);
    }

    void Start() {
        stream.expires_after(std::chrono::seconds(30));
        stream.async_connect(shared.endpoint, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->Fail("connect: " + ec.message());
            beast::error_code ignored;
            self->stream.socket().set_option(tcp::no_delay(true), ignored);
            self->SignIn();
        });
    }

    PlayerStats stats;

private:
    Shared& shared;
    int index;
    Kind kind;
    beast::tcp_stream stream;
    asio::steady_timer timer;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> response;
    std::string session, device, inDate;
    std::unique_ptr<websocket::stream<beast::tcp_stream>> ws;
    beast::flat_buffer wsBuffer;
    int64_t step = 0;
    int64_t chatSeq = 0;
    Clock::time_point nextCall, nextChat;

    std::string Name() const { return "load" + std::to_string(index); }

    void Fail(const std::string& why) {
        if (!readyCounted) shared.SetupFailed(Name() + ": " + why);
        readyCounted = true;
        beast::error_code ignored;
        stream.socket().close(ignored);
    }
    bool readyCounted = false;

    void Call(const json& body, std::function<void(const json&)> next, bool measured = false) {
        request = {http::verb::post, "/v1/call", 11};
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::content_type, "application/json");
        request.keep_alive(true);
        request.body() = body.dump();
        request.prepare_payload();
        const auto sent = Clock::now();
        stream.expires_after(std::chrono::seconds(30));
        http::async_write(stream, request, [self = shared_from_this(), next = std::move(next), sent, measured](
                                               beast::error_code ec, std::size_t) mutable {
            if (ec) return self->Fail("write: " + ec.message());
            self->response = {};
            http::async_read(self->stream, self->buffer, self->response,
                             [self, next = std::move(next), sent, measured](beast::error_code readError, std::size_t) {
                                 if (readError) return self->Fail("read: " + readError.message());
                                 const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
                                 json answer = json::parse(self->response.body(), nullptr, false);
                                 if (measured) {
                                     ++self->stats.calls;
                                     self->stats.latencies.push_back(seconds);
                                     if (self->response.result_int() == 429) ++self->stats.limited;
                                     else if (!answer.is_object() || answer.value("status", 500) >= 500) ++self->stats.failed;
                                 }
                                 next(answer.is_discarded() ? json::object() : answer);
                             });
        });
    }

    static json Request(const std::string& op, const std::string& session, json args = json::object()) {
        json r = {{"op", op}, {"args", std::move(args)}};
        if (!session.empty()) r["session"] = session;
        return r;
    }

    void SignIn() {
        Call(Request("login.federation", "",
                     {{"idToken", shared.identity.Token(Name())}, {"federation", "google"}, {"extra", "load"}}),
             [self = shared_from_this()](const json& a) {
                 if (!a.contains("auth")) return self->Fail("federated login: " + a.dump());
                 self->device = a["auth"]["device"];
                 // The device path, as a game signs in at every later start.
                 self->Call(Request("login.token", "", {{"deviceToken", self->device}}), [self](const json& b) {
                     if (!b.contains("auth")) return self->Fail("device login: " + b.dump());
                     self->session = b["auth"]["session"];
                     self->Nickname();
                 });
             });
    }

    void Nickname() {
        if (kind == Kind::Active) return ScoreRow();
        Call(Request("nickname.update", session, {{"nickname", Name()}}), [self = shared_from_this()](const json& a) {
            if (a.value("status", 0) != 204) return self->Fail("nickname: " + a.dump());
            self->ScoreRow();
        });
    }

    void ScoreRow() {
        if (kind == Kind::Idle) return OpenSocket();
        Call(Request("table.mine", session, {{"table", "Score"}}), [self = shared_from_this()](const json& a) {
            const json& rows = a["body"]["rows"];
            if (rows.is_array() && !rows.empty()) {
                self->inDate = rows[0]["inDate"]["S"];
                return self->Join();
            }
            self->Call(Request("table.insert", self->session, {{"table", "Score"}, {"values", {{"Score", 0}}}}),
                       [self](const json& b) {
                           if (b.value("status", 0) != 200) return self->Fail("score row: " + b.dump());
                           self->inDate = b["inDate"];
                           self->Join();
                       });
        });
    }

    void Join() {
        if (kind != Kind::ChatMember) return Ready();
        Call(Request("chat.join", session,
                     {{"type", 0}, {"host", shared.channelHost}, {"port", shared.channelPort}, {"uuid", shared.channelUuid}}),
             [self = shared_from_this()](const json& a) {
                 if (a.value("status", 0) != 204) return self->Fail("chat join: " + a.dump());
                 self->OpenSocket();
             });
    }

    void OpenSocket() {
        ws = std::make_unique<websocket::stream<beast::tcp_stream>>(stream.get_executor());
        beast::get_lowest_layer(*ws).expires_after(std::chrono::seconds(30));
        beast::get_lowest_layer(*ws).async_connect(shared.endpoint, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->Fail("chat connect: " + ec.message());
            beast::error_code ignored;
            beast::get_lowest_layer(*self->ws).socket().set_option(tcp::no_delay(true), ignored);
            self->ws->async_handshake("127.0.0.1", "/v1/chat", [self](beast::error_code handshakeError) {
                if (handshakeError) return self->Fail("chat handshake: " + handshakeError.message());
                beast::get_lowest_layer(*self->ws).expires_never();
                self->ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
                auto hello = std::make_shared<std::string>(json{{"session", self->session}}.dump());
                self->ws->async_write(asio::buffer(*hello), [self, hello](beast::error_code writeError, std::size_t) {
                    if (writeError) return self->Fail("chat hello: " + writeError.message());
                    self->ws->async_read(self->wsBuffer, [self](beast::error_code readError, std::size_t) {
                        const std::string text = beast::buffers_to_string(self->wsBuffer.data());
                        self->wsBuffer.consume(self->wsBuffer.size());
                        if (readError || text != R"({"type":"ready"})") return self->Fail("chat ready: " + text);
                        self->ReadPushes();
                        self->Ready();
                    });
                });
            });
        });
    }

    void ReadPushes() {
        ws->async_read(wsBuffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            const auto now = Clock::now();
            const json pushed = json::parse(beast::buffers_to_string(self->wsBuffer.data()), nullptr, false);
            self->wsBuffer.consume(self->wsBuffer.size());
            if (pushed.is_object() && pushed["events"].is_array()) {
                std::lock_guard lock(self->shared.chatMutex);
                for (const json& e : pushed["events"]) {
                    if (e.value("event", "") != "chat" || e.value("category", -1) != 0) continue;
                    auto line = self->shared.lines.find(e.value("text", ""));
                    if (line == self->shared.lines.end()) continue;
                    ++line->second.received;
                    self->shared.chatLatencies.push_back(std::chrono::duration<double>(now - line->second.sent).count());
                }
            }
            self->ReadPushes();
        });
    }

    void Ready() {
        readyCounted = true;
        ++shared.ready;
        if (kind == Kind::Idle) {  // holds its chat socket alone until the end
            beast::error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            stream.socket().close(ignored);
            return;
        }
        WaitForGo();
    }

    void WaitForGo() {
        if (shared.stopping) return;
        if (!shared.measuring) {
            timer.expires_after(std::chrono::milliseconds(10));
            timer.async_wait([self = shared_from_this()](beast::error_code) { self->WaitForGo(); });
            return;
        }
        // Spread the players' first calls over one call interval.
        const auto interval = std::chrono::duration<double>(1.0 / shared.settings.callsPerSecond);
        nextCall = shared.start + std::chrono::duration_cast<Clock::duration>(interval * ((index % 1000) / 1000.0));
        const auto chatInterval = std::chrono::duration<double>(1.0 / shared.settings.chatLinesPerSecond);
        nextChat = shared.start +
                   std::chrono::duration_cast<Clock::duration>(chatInterval * ((index % 100) / 100.0 + 0.01));
        Schedule();
    }

    void Schedule() {
        if (shared.stopping) return;
        timer.expires_at(nextCall);
        timer.async_wait([self = shared_from_this()](beast::error_code) { self->Next(); });
    }

    void Next() {
        if (shared.stopping) return;
        const auto interval = std::chrono::duration<double>(1.0 / shared.settings.callsPerSecond);
        nextCall += std::chrono::duration_cast<Clock::duration>(interval);
        auto after = [self = shared_from_this()](const json&) { self->Schedule(); };
        if (kind == Kind::ChatMember && Clock::now() >= nextChat) {
            nextChat += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / shared.settings.chatLinesPerSecond));
            const std::string text = "line " + std::to_string(index) + "-" + std::to_string(++chatSeq);
            {
                std::lock_guard lock(shared.chatMutex);
                shared.lines[text] = Shared::Line{Clock::now(), 0, false};
            }
            return Call(Request("chat.send", session, {{"type", 0}, {"text", text}}),
                        [self = shared_from_this(), text](const json& a) {
                            std::lock_guard lock(self->shared.chatMutex);
                            if (a.value("status", 0) == 204) {
                                self->shared.lines[text].counted = true;
                                ++self->shared.linesSent;
                            }
                            self->Schedule();
                        },
                        true);
        }
        switch (++step % 10) {
            case 0: case 1: case 2: case 3:
                return Call(Request("rank.list", session, {{"uuid", SCORE_RANK_UUID}, {"limit", 10}}), after, true);
            case 4: case 5:
                return Call(Request("rank.mine", session, {{"uuid", SCORE_RANK_UUID}, {"gap", 0}}), after, true);
            case 6: case 7: case 8:
                return Call(Request("table.update", session,
                                    {{"table", "Score"}, {"inDate", inDate}, {"values", {{"Score", step}}}}),
                            after, true);
            default:
                return Call(Request("user.info", session), after, true);
        }
    }
};

}  // namespace

int RunLoad(const LoadSettings& settings, std::ostream& out, std::ostream& err) {
    std::string error;
    // Where the run keeps its key (and the data of a server it starts).
    std::string pattern = (std::filesystem::temp_directory_path() / "brinehulk-load-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        err << "brinehulk-load: cannot make a scratch directory in " << std::filesystem::temp_directory_path() << '\n';
        return 1;
    }
    const std::filesystem::path scratch = pattern;
    struct Cleanup {
        std::filesystem::path dir;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } cleanup{scratch};

    const auto identity = DevIdentity::OpenOrCreate(settings.identityDir.empty() ? scratch : settings.identityDir, error);
    if (!identity) {
        err << "brinehulk-load: " << error << '\n';
        return 1;
    }
    ServerChild child;
    std::string url = settings.serverUrl;
    int64_t serverPid = settings.serverPid;
    if (url.empty()) {
        if (!child.Start(settings, scratch / "server", identity->ServerKeyFile(), url, error)) {
            err << "brinehulk-load: " << error << '\n';
            return 1;
        }
        serverPid = child.Pid();
    }
    const auto endpoint = ParseUrl(url, error);
    if (!endpoint) {
        err << "brinehulk-load: " << error << '\n';
        return 1;
    }
    boost::system::error_code bad;
    const auto address = asio::ip::make_address(endpoint->host, bad);
    if (bad || !address.is_loopback() || endpoint->tls) {
        err << "brinehulk-load: only a plain-HTTP server on a loopback address is loaded (127.0.0.1, ::1), not " << url
            << '\n';
        return 1;
    }

    Shared shared(settings, tcp::endpoint(address, endpoint->port), *identity);
    if (settings.chatMembers > 0) {  // the channel every member joins: the first one
        HttpConnection probe(*endpoint);
        const json login = json::parse(
            probe.Call(json{{"op", "login.federation"},
                            {"args", {{"idToken", identity->Token("load-probe")}, {"federation", "google"}, {"extra", "load"}}}}
                           .dump())
                .body,
            nullptr, false);
        if (!login.is_object() || !login.contains("auth")) {
            err << "brinehulk-load: the server refused the load's sign-in (does it trust " << identity->ServerKeyFile()
                << "?): " << (login.is_object() ? login.dump() : "no answer") << '\n';
            return 1;
        }
        const json rows = json::parse(probe.Call(json{{"op", "chat.channels"},
                                                      {"session", login["auth"]["session"]},
                                                      {"args", {{"type", 0}}}}
                                                     .dump())
                                          .body,
                                      nullptr, false);
        if (!rows.is_object() || !rows["body"]["rows"].is_array() || rows["body"]["rows"].empty()) {
            err << "brinehulk-load: no chat channel to join\n";
            return 1;
        }
        const json& channel = rows["body"]["rows"][0];
        shared.channelUuid = channel["uuid"];
        shared.channelHost = channel["serverHostName"];
        shared.channelPort = std::stoll(channel["serverPort"].get<std::string>());
    }

    const int64_t memoryBefore = serverPid > 0 ? ResidentKiB(serverPid) : -1;
    const int threadCount = std::max(1, settings.threads);
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    for (int i = 0; i < threadCount; ++i) contexts.push_back(std::make_unique<asio::io_context>(1));
    std::vector<std::shared_ptr<Player>> players;
    const int total = settings.clients + settings.idleSockets;
    for (int i = 0; i < total; ++i) {
        const Player::Kind kind = i >= settings.clients      ? Player::Kind::Idle
                                  : i < settings.chatMembers ? Player::Kind::ChatMember
                                                             : Player::Kind::Active;
        players.push_back(std::make_shared<Player>(*contexts[static_cast<std::size_t>(i % threadCount)], shared, i, kind));
    }
    std::vector<std::thread> threads;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    for (auto& io : contexts) guards.push_back(asio::make_work_guard(*io));
    for (auto& io : contexts) threads.emplace_back([&io] { io->run(); });
    // Sign the players in a few hundred at a time, so the server's backlog is not the first thing measured.
    const auto setupStart = Clock::now();
    for (int i = 0; i < total; ++i) {
        asio::post(*contexts[static_cast<std::size_t>(i % threadCount)], [p = players[static_cast<std::size_t>(i)]] { p->Start(); });
        if (i % 200 == 199)
            while (shared.ready + shared.failedSetup < i - 400 && Clock::now() - setupStart < SETUP_DEADLINE)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (shared.ready + shared.failedSetup < total && Clock::now() - setupStart < SETUP_DEADLINE)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double setupSeconds = std::chrono::duration<double>(Clock::now() - setupStart).count();
    const int64_t memoryHeld = serverPid > 0 ? ResidentKiB(serverPid) : -1;

    shared.start = Clock::now();
    shared.measuring = true;
    const bool active = settings.clients > 0;
    if (active) std::this_thread::sleep_for(std::chrono::duration<double>(settings.seconds));
    shared.stopping = true;
    const double measuredSeconds = std::chrono::duration<double>(Clock::now() - shared.start).count();
    if (settings.chatMembers > 0) std::this_thread::sleep_for(CHAT_DRAIN);
    const int64_t memoryEnd = serverPid > 0 ? ResidentKiB(serverPid) : -1;
    guards.clear();
    for (auto& io : contexts) io->stop();
    for (std::thread& t : threads) t.join();

    PlayerStats all;
    for (const auto& p : players) {
        all.calls += p->stats.calls;
        all.limited += p->stats.limited;
        all.failed += p->stats.failed;
        all.latencies.insert(all.latencies.end(), p->stats.latencies.begin(), p->stats.latencies.end());
    }
    char line[512];
    std::snprintf(line, sizeof line,
                  "brinehulk-load: %d active clients (%d in the chat channel) + %d idle chat sockets on %s; %d of %d "
                  "signed in in %.1f s\n",
                  settings.clients, settings.chatMembers, settings.idleSockets, url.c_str(), shared.ready.load(), total,
                  setupSeconds);
    out << line;
    if (shared.failedSetup > 0) out << "set-up failures: " << shared.failedSetup << " (first: " << shared.firstSetupError << ")\n";
    if (active) {
        const double p50 = Percentile(all.latencies, 0.50) * 1000, p99 = Percentile(all.latencies, 0.99) * 1000;
        const double max = all.latencies.empty() ? 0 : *std::max_element(all.latencies.begin(), all.latencies.end()) * 1000;
        std::snprintf(line, sizeof line,
                      "calls: %lld in %.1f s = %.0f calls/s (asked %.0f); latency p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
                      "429: %lld, failed: %lld\n",
                      static_cast<long long>(all.calls), measuredSeconds, all.calls / measuredSeconds,
                      settings.clients * settings.callsPerSecond, p50, p99, max, static_cast<long long>(all.limited),
                      static_cast<long long>(all.failed));
        out << line;
    }
    if (settings.chatMembers > 0) {
        int64_t expected = 0, delivered = 0;
        for (const auto& [text, l] : shared.lines)
            if (l.counted) {
                expected += settings.chatMembers;
                delivered += std::min(l.received, settings.chatMembers);
            }
        const double p50 = Percentile(shared.chatLatencies, 0.50) * 1000, p99 = Percentile(shared.chatLatencies, 0.99) * 1000;
        std::snprintf(line, sizeof line,
                      "chat: %lld lines sent to %d members; %lld of %lld deliveries (%.2f %%); latency p50 %.2f ms, p99 "
                      "%.2f ms\n",
                      static_cast<long long>(shared.linesSent), settings.chatMembers, static_cast<long long>(delivered),
                      static_cast<long long>(expected), expected > 0 ? 100.0 * delivered / expected : 0.0, p50, p99);
        out << line;
    }
    if (memoryBefore > 0) {
        const int connections = settings.clients + settings.chatMembers + settings.idleSockets;
        std::snprintf(line, sizeof line,
                      "server memory (VmRSS, pid %lld): %.1f MiB before, %.1f MiB holding %d connections, %.1f MiB at the "
                      "end: %.1f KiB per connection\n",
                      static_cast<long long>(serverPid), memoryBefore / 1024.0, memoryHeld / 1024.0, connections,
                      memoryEnd / 1024.0, connections > 0 ? static_cast<double>(memoryHeld - memoryBefore) / connections : 0.0);
        out << line;
    }
    return 0;
}

}  // namespace bh::load
