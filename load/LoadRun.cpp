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
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

// For the signing in of the players together, not of each one.
constexpr auto SETUP_DEADLINE = std::chrono::seconds(120);
// How long the members' sockets go on reading after the measured part, so that lines still on
// their way are counted.
constexpr auto CHAT_DRAIN = std::chrono::seconds(2);

// --- A server the load program starts, and memory readings ---

class ServerChild {
public:
    // Stop can be repeated: after it has run, pid and readFd are -1 and the thread is joined, so
    // destruction after a failed Start has nothing left to do.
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
        args.push_back(s.serverWebRoot.empty() ? "--no-web-root" : "--web-root");
        if (!s.serverWebRoot.empty()) args.push_back(s.serverWebRoot.string());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        const bool pin = !s.serverCpus.empty();
        if (pin) {
            std::stringstream list(s.serverCpus);
            std::string item;
            while (std::getline(list, item, ',')) CPU_SET(static_cast<std::size_t>(std::stoi(item)), &cpus);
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

    // Ends the server, then joins the reader thread, then closes the pipe. The thread's read
    // returns 0 once the server's end is closed, so joining earlier could wait for ever, and
    // closing the descriptor earlier would pull it from under the thread.
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            for (int i = 0; i < 1000; ++i) {  // up to 10 s, then it is killed
                // Polls every 10 ms; the successful wait also reaps the process, so it does not
                // stay behind as a zombie.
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

// Finds the VmRSS line in /proc/PID/status, passing over the other lines; -1 when the process is
// gone or has no such line.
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
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - (p > 0));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

// --- The players ---

// One server process of the run.
struct Target {
    std::string url;
    tcp::endpoint endpoint;
};

struct Shared {
    // membersOn takes its size from `targets`, which is declared, and so initialised, before it.
    // Atomics cannot be moved, so the vector needs its final size here.
    Shared(const LoadSettings& s, std::vector<Target> t, const DevIdentity& i)
        : settings(s), targets(std::move(t)), identity(i), membersOn(targets.size()) {
        for (auto& m : membersOn) m = 0;
    }

    const LoadSettings& settings;
    const std::vector<Target> targets;
    const DevIdentity& identity;
    // Counts players whose set-up ended well; with failedSetup it adds up to the number of players
    // once set-up is over.
    std::atomic<int> ready{0};
    std::atomic<int> failedSetup{0};
    // Set when the measured part starts and left set after it; `stopping` marks the end.
    std::atomic<bool> measuring{false};
    std::atomic<bool> stopping{false};
    std::atomic<int64_t> moves{0};       // players that went over to another process
    std::atomic<int64_t> signInsAgain{0};  // of them, those whose session had to be made again
    std::atomic<int64_t> rejoins{0};     // chat members that joined their channel again
    Clock::time_point start;
    // Filled in before the players' threads start and unchanged afterwards, so they are read
    // without a lock.
    std::string channelUuid, channelHost;
    int64_t channelPort = 0;
    std::mutex setupErrorMutex;
    std::string firstSetupError;

    // Chat members whose socket is open, by process (a line reaches those of its own process without
    // a shared chat; with one, every member).
    std::vector<std::atomic<int>> membersOn;

    // Chat lines sent and not yet seen by every member.
    std::mutex chatMutex;
    // Keyed by its text, which holds the sender's index and a running number and so is unique
    // within a run. The member counts are those at the time of sending, since sockets come and go
    // as players move.
    struct Line {
        Clock::time_point sent;
        std::size_t via = 0;   // the process it was sent through
        int sameMembers = 0;   // members on that process when it was sent
        int otherMembers = 0;  // members on the others
        int received = 0, receivedSame = 0, receivedOther = 0;
        bool counted = false;  // its chat.send was answered 204
    };
    std::unordered_map<std::string, Line> lines;
    // One entry for each receipt, in seconds; chatMutex guards these lists and linesSent as well
    // as `lines`.
    std::vector<double> chatLatencies, sameLatencies, otherLatencies;
    int64_t linesSent = 0;

    // Counts each failure but keeps the first reason alone, for the report.
    void SetupFailed(const std::string& why) {
        ++failedSetup;
        std::lock_guard lock(setupErrorMutex);
        if (firstSetupError.empty()) firstSetupError = why;
    }
};

// Written by the player's own thread and read after the threads are joined, so it has no lock.
struct PlayerStats {
    std::vector<double> latencies;  // seconds, measured calls only
    std::vector<double> registerLatencies, loginLatencies;
    // `limited` (429 answers) is kept apart from `failed`; both are also part of `calls`.
    int64_t calls = 0, limited = 0, failed = 0, registrations = 0, logins = 0;
    std::map<std::string, int64_t> errors;  // measured calls that failed, by kind
};

class Player : public std::enable_shared_from_this<Player> {
public:
    // Active players make calls, chat members also hold a chat socket and send lines, and idle
    // ones hold a chat socket and make no measured calls.
    enum class Kind { Active, ChatMember, Idle };

    // Players are dealt round the servers by index: with 3 servers, player 7 starts on server 1.
    Player(asio::io_context& io, Shared& s, int playerIndex, Kind playerKind)
        : shared(s), index(playerIndex), kind(playerKind), server(static_cast<std::size_t>(playerIndex) % s.targets.size()),
          stream(io), timer(io) {
        // Room for the expected calls plus a fifth and 16 more, so that the list seldom has to
        // grow while measuring: 2 calls/s for 10 s reserve 40.
        stats.latencies.reserve(static_cast<std::size_t>(s.settings.callsPerSecond * s.settings.seconds * 1.2) + 16);
    }

    // The player must be owned by a shared_ptr: the handlers hold `self`, which keeps it alive
    // while an operation is out.
    void Start() {
        Connect([self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->Fail("connect to " + self->shared.targets[self->server].url + ": " + ec.message());
            self->SignIn();
        });
    }

    PlayerStats stats;

private:
    using Next = std::function<void(const json&)>;

    Shared& shared;
    int index;
    Kind kind;
    std::size_t server;  // the process it talks to
    beast::tcp_stream stream;
    asio::steady_timer timer;
    beast::flat_buffer buffer;
    // Request, response and `buffer` belong to the one call that is out; a second call before its
    // answer would overwrite them.
    http::request<http::string_body> request;
    http::response<http::string_body> response;
    // Each login gives a new device token, so the newest has to be kept. inDate names the player's
    // Score row for later updates.
    std::string session, device, inDate;
    std::shared_ptr<websocket::stream<beast::tcp_stream>> ws;
    int64_t wsGeneration = 0;   // a new socket's pushes only; a closed one's late handlers are ignored
    bool wsCounted = false;     // counted in membersOn[server]
    bool moving = false;
    bool callInFlight = false;
    bool chatLost = false;      // its chat socket broke while a call was out: it moves after that call
    beast::flat_buffer wsBuffer;
    int64_t step = 0;
    int64_t chatSeq = 0;
    Clock::time_point nextCall, nextChat;
    // Set when set-up ends, by success or by failure, so that a player is counted once.
    bool readyCounted = false;

    std::string Name() const { return "load" + std::to_string(index); }
    bool Measured() const { return readyCounted && shared.measuring; }

    // Opens the HTTP connection to the current server within 5 s; `done` gets the result either
    // way.
    void Connect(std::function<void(beast::error_code)> done) {
        stream.expires_after(std::chrono::seconds(5));
        stream.async_connect(shared.targets[server].endpoint, [self = shared_from_this(), done = std::move(done)](
                                                                  beast::error_code ec) {
            if (!ec) {
                beast::error_code ignored;
                self->stream.socket().set_option(tcp::no_delay(true), ignored);
            }
            done(ec);
        });
    }

    // Gives the player up for the rest of the run: both connections are closed and nothing more is
    // scheduled. Before set-up has ended it also counts as a set-up failure.
    void Fail(const std::string& why) {
        if (!readyCounted) shared.SetupFailed(Name() + ": " + why);
        readyCounted = true;
        beast::error_code ignored;
        stream.socket().close(ignored);
        CloseSocket();
    }

    // Must run before `server` changes, since the count it takes back belongs to the process the
    // socket was on. Raising the generation makes `lost` ignore the closed socket's late error,
    // which could otherwise start a second move.
    void CloseSocket() {
        if (wsCounted) --shared.membersOn[server], wsCounted = false;
        if (!ws) return;
        ++wsGeneration;
        beast::error_code ignored;
        beast::get_lowest_layer(*ws).socket().close(ignored);
        ws.reset();
    }

    // The connection to its process broke during the measured part: it goes over to the next
    // process (trying each in turn), signs in again there if its session is refused, and rejoins
    // the channel if it chats.
    void Move(int tries = 0) {
        if (shared.stopping) return;
        // A retry comes in with `tries` above 0 and belongs to the same move, so it is not counted
        // or flagged again.
        if (tries == 0) {
            moving = true;
            chatLost = false;
            ++shared.moves;
        }
        beast::error_code ignored;
        stream.socket().close(ignored);
        CloseSocket();
        // With a single server this gives the same one again, and the move is then a reconnect.
        server = (server + 1) % shared.targets.size();
        Connect([self = shared_from_this(), tries](beast::error_code ec) {
            if (self->shared.stopping) return;
            if (ec) {
                ++self->stats.errors["connect: " + ec.message()];
                // With 3 servers, tries 0, 1 and 2 visit each of them once, the lost one last, and
                // then comes the pause below. The next round starts at 1 so as not to count as a
                // new move.
                if (tries + 1 < static_cast<int>(self->shared.targets.size())) return self->Move(tries + 1);
                // Every process refused: wait a little and go round again.
                self->timer.expires_after(std::chrono::milliseconds(100));
                return self->timer.async_wait([self](beast::error_code) {
                    if (!self->shared.stopping) self->Move(1);
                });
            }
            self->Resume();
        });
    }

    // On the new process: the session is checked by a cheap call; refused, the player signs in again.
    void Resume() {
        Call(Request("user.info", session), [self = shared_from_this()](const json& a) {
            if (a.value("status", 0) == 200) return self->Rejoin();
            ++self->shared.signInsAgain;
            self->SignInAgain([self] { self->Rejoin(); });
        });
    }

    // Tries the device token first, then a federated login with a newly signed ID token; neither
    // call enters the measured figures. `then` runs once a new session and device token are in
    // place. When both ways are refused, the player goes on to the next server.
    void SignInAgain(std::function<void()> then) {
        Call(Request("login.token", "", {{"deviceToken", device}}), [self = shared_from_this(), then](const json& b) {
            if (b.contains("auth")) {
                self->session = b["auth"]["session"];
                self->device = b["auth"]["device"];
                return then();
            }
            // Its device token was spent by a login whose answer was lost: the games service's way.
            self->Call(Request("login.federation", "",
                               {{"idToken", self->shared.identity.Token(self->Name())}, {"federation", "google"}, {"extra", "load"}}),
                       [self, then](const json& c) {
                           if (!c.contains("auth")) {
                               ++self->stats.errors["sign-in again refused"];
                               return self->Move(1);
                           }
                           self->session = c["auth"]["session"];
                           self->device = c["auth"]["device"];
                           then();
                       });
        });
    }

    // Puts back what the player's kind had before: an idle player its socket, a chat member its
    // channel and then its socket, an active one nothing. The channel comes before the socket, as
    // at set-up.
    void Rejoin() {
        if (kind == Kind::Idle) return OpenSocket();
        if (kind != Kind::ChatMember) return Resumed();
        ++shared.rejoins;
        Call(Request("chat.join", session,
                     {{"type", 0}, {"host", shared.channelHost}, {"port", shared.channelPort}, {"uuid", shared.channelUuid}}),
             [self = shared_from_this()](const json&) { self->OpenSocket(); });
    }

    void Resumed() {
        moving = false;
        if (kind == Kind::Idle) return;
        // Slots missed during the move are dropped: a due time in the past is drawn up to now, or
        // the player would send them in a burst.
        if (Clock::now() > nextCall) nextCall = Clock::now();
        Schedule();
    }

    void Call(const json& body, Next next, bool measured = false, const char* kindOfCall = nullptr) {
        request = {http::verb::post, "/v1/call", 11};
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::content_type, "application/json");
        request.keep_alive(true);
        request.body() = body.dump();
        request.prepare_payload();
        const auto sent = Clock::now();
        callInFlight = true;
        stream.expires_after(std::chrono::seconds(30));
        http::async_write(stream, request, [self = shared_from_this(), next = std::move(next), sent, measured,
                                            kindOfCall](beast::error_code ec, std::size_t) mutable {
            if (ec) return self->Broken("write: " + ec.message(), measured);
            self->response = {};
            http::async_read(self->stream, self->buffer, self->response,
                             [self, next = std::move(next), sent, measured, kindOfCall](beast::error_code readError,
                                                                                          std::size_t) {
                                 if (readError) return self->Broken("read: " + readError.message(), measured);
                                 self->callInFlight = false;
                                 const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
                                 json answer = json::parse(self->response.body(), nullptr, false);
                                 const int httpStatus = static_cast<int>(self->response.result_int());
                                 const int status = answer.is_object() ? answer.value("status", 500) : 500;
                                 if (measured && self->Measured()) self->Count(seconds, httpStatus, status, answer, kindOfCall);
                                 if (self->chatLost && !self->moving && self->Measured()) return self->Move();
                                 if (!self->response.keep_alive()) {  // the server closes it: open another
                                     beast::error_code ignored;
                                     self->stream.socket().close(ignored);
                                     return self->Connect([self, next, answer](beast::error_code connectError) {
                                         if (connectError) return self->Broken("connect: " + connectError.message(), false);
                                         next(answer.is_discarded() ? json::object() : answer);
                                     });
                                 }
                                 next(answer.is_discarded() ? json::object() : answer);
                             });
        });
    }

    // Sorts one measured answer into one class, the more specific ones being tested first.
    // Whatever the class, it adds to `calls` and to the latencies; 429 goes to `limited`, 503 and
    // other 5xx to `failed`, and a 401 is listed by kind without counting as failed.
    void Count(double seconds, int httpStatus, int status, const json& answer, const char* kindOfCall) {
        ++stats.calls;
        stats.latencies.push_back(seconds);
        if (httpStatus == 429) {
            ++stats.limited;
            ++stats.errors["429 too many requests"];
        } else if (httpStatus == 503) {
            ++stats.failed;
            ++stats.errors["503 " + answer.value("errorCode", std::string("unavailable"))];
        } else if (httpStatus >= 500 || status >= 500) {
            ++stats.failed;
            // The larger of the two statuses names the kind: HTTP 200 with a body status of 500 is
            // listed as 500.
            ++stats.errors[std::to_string(std::max(httpStatus, status)) + " " +
                           (answer.is_object() ? answer.value("errorCode", std::string("not JSON")) : "not JSON")];
        } else if (status == 401) {
            ++stats.errors["401 session refused"];
        } else if (kindOfCall != nullptr && answer.contains("auth")) {
            if (std::string_view(kindOfCall) == "registration") {
                ++stats.registrations;
                stats.registerLatencies.push_back(seconds);
            } else {
                ++stats.logins;
                stats.loginLatencies.push_back(seconds);
            }
        }
    }

    // A call whose connection broke: during the measured part the player moves; before it, it fails.
    void Broken(const std::string& why, bool measured) {
        callInFlight = false;
        if (!readyCounted || !shared.measuring) return Fail(why);
        if (shared.stopping) return;
        if (measured) {
            // A lost call counts as made and failed but has no latency to record.
            ++stats.calls;
            ++stats.failed;
            // The kind is the text before the colon, so a failed write is listed as "connection
            // lost (write)" whatever the system's message says.
            ++stats.errors["connection lost (" + why.substr(0, why.find(':')) + ")"];
        }
        Move();
    }

    // Builds the call's JSON; an empty session is left out, as the login calls need.
    static json Request(const std::string& op, const std::string& session, json args = json::object()) {
        json r = {{"op", op}, {"args", std::move(args)}};
        if (!session.empty()) r["session"] = session;
        return r;
    }

    // Set-up runs SignIn, Nickname, ScoreRow, Join, OpenSocket and Ready, each started by the end
    // of the one before. An active player passes over the nickname, the channel and the socket; an
    // idle one passes over the score row and the channel. A refused step ends the chain in Fail.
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
                     self->device = b["auth"]["device"];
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

    // Finds the player's Score row or inserts one with score 0; a server that was loaded before
    // may have the row already.
    void ScoreRow() {
        if (kind == Kind::Idle) return OpenSocket();
        Call(Request("table.mine", session, {{"table", "Score"}}), [self = shared_from_this()](const json& a) {
            const json& rows = a["body"]["rows"];
            if (rows.is_array() && !rows.empty()) {
                // Rows that are read back wrap a value in its type, here "S", while the insert
                // below returns inDate bare.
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

    // Opens the chat socket in steps: connect, upgrade, send the session, wait for the exact ready
    // text. Set-up and moves both use it. `socket` is a second owner, so the stream outlives its
    // pending handlers after CloseSocket has reset `ws`.
    void OpenSocket() {
        ws = std::make_shared<websocket::stream<beast::tcp_stream>>(stream.get_executor());
        const int64_t generation = ++wsGeneration;
        auto socket = ws;
        // The one way out for errors at each step of this socket. An error from an older
        // generation is ignored. During measuring the player moves, but with a call out it leaves
        // the move to that call's end, so that two chains do not run at once. Before measuring,
        // the player is given up.
        const auto lost = [self = shared_from_this(), generation](const std::string& why) {
            if (generation != self->wsGeneration) return;
            if (self->readyCounted && self->shared.measuring) {  // its process went away: move with it
                ++self->stats.errors["chat socket lost (" + why.substr(0, why.find(':')) + ")"];
                if (self->callInFlight) {
                    self->chatLost = true;  // the call's end moves it
                    return;
                }
                return self->Move();
            }
            self->Fail(why);
        };
        beast::get_lowest_layer(*socket).expires_after(std::chrono::seconds(30));
        beast::get_lowest_layer(*socket).async_connect(
            shared.targets[server].endpoint, [self = shared_from_this(), socket, lost](beast::error_code ec) {
                if (ec) return lost("chat connect: " + ec.message());
                beast::error_code ignored;
                beast::get_lowest_layer(*socket).socket().set_option(tcp::no_delay(true), ignored);
                socket->async_handshake("127.0.0.1", "/v1/chat", [self, socket, lost](beast::error_code handshakeError) {
                    if (handshakeError) return lost("chat handshake: " + handshakeError.message());
                    // The 30 s limit was for connecting and the upgrade. From here the WebSocket
                    // stream's own time-outs take over; the TCP layer's would end the socket while
                    // it is in use.
                    beast::get_lowest_layer(*socket).expires_never();
                    socket->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
                    // Shared with the handler, since the text must exist until the write
                    // completes.
                    auto hello = std::make_shared<std::string>(json{{"session", self->session}}.dump());
                    socket->async_write(asio::buffer(*hello), [self, socket, hello, lost](beast::error_code writeError,
                                                                                          std::size_t) {
                        if (writeError) return lost("chat hello: " + writeError.message());
                        socket->async_read(self->wsBuffer, [self, socket, lost](beast::error_code readError, std::size_t) {
                            const std::string text = beast::buffers_to_string(self->wsBuffer.data());
                            self->wsBuffer.consume(self->wsBuffer.size());
                            if (readError || text != R"({"type":"ready"})") return lost("chat ready: " + text);
                            // Counted once the server has said it is ready, so that lines sent
                            // from now on expect this member.
                            if (self->kind == Kind::ChatMember) ++self->shared.membersOn[self->server], self->wsCounted = true;
                            self->ReadPushes(socket, lost);
                            // A player that was ready before is back from a move; for another this
                            // is the end of its set-up.
                            if (self->readyCounted) return self->Resumed();
                            self->Ready();
                        });
                    });
                });
            });
    }

    // Reads for as long as the socket lasts, each handler starting the next read, and matches
    // pushed chat lines to Shared::lines by their text. Lines that this run did not send are
    // passed over.
    template <typename Lost>
    void ReadPushes(std::shared_ptr<websocket::stream<beast::tcp_stream>> socket, Lost lost) {
        socket->async_read(wsBuffer, [self = shared_from_this(), socket, lost](beast::error_code ec, std::size_t) {
            if (ec) return lost("read: " + ec.message());
            // Taken before parsing and waiting for the lock, which would otherwise add to the
            // latency.
            const auto now = Clock::now();
            const json pushed = json::parse(beast::buffers_to_string(self->wsBuffer.data()), nullptr, false);
            self->wsBuffer.consume(self->wsBuffer.size());
            if (pushed.is_object() && pushed["events"].is_array()) {
                std::lock_guard lock(self->shared.chatMutex);
                for (const json& e : pushed["events"]) {
                    if (e.value("event", "") != "chat" || e.value("category", -1) != 0) continue;
                    auto line = self->shared.lines.find(e.value("text", ""));
                    if (line == self->shared.lines.end()) continue;
                    const double latency = std::chrono::duration<double>(now - line->second.sent).count();
                    ++line->second.received;
                    self->shared.chatLatencies.push_back(latency);
                    if (line->second.via == self->server) {
                        ++line->second.receivedSame;
                        self->shared.sameLatencies.push_back(latency);
                    } else {
                        ++line->second.receivedOther;
                        self->shared.otherLatencies.push_back(latency);
                    }
                }
            }
            self->ReadPushes(socket, lost);
        });
    }

    void Ready() {
        readyCounted = true;
        ++shared.ready;
        if (kind == Kind::Idle) {  // holds its chat socket alone until the end
            // The HTTP connection has done its work. Closing it leaves one connection for an idle
            // player, which is how the memory report counts it.
            beast::error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            stream.socket().close(ignored);
            return;
        }
        WaitForGo();
    }

    void WaitForGo() {
        if (shared.stopping) return;
        // Polls every 10 ms. A player that notices late still reckons its first slot from
        // `shared.start`, so the spread holds.
        if (!shared.measuring) {
            timer.expires_after(std::chrono::milliseconds(10));
            timer.async_wait([self = shared_from_this()](beast::error_code ec) {
                if (ec != asio::error::operation_aborted) self->WaitForGo();
            });
            return;
        }
        // Spread the players' first calls evenly over one call interval (and the members' first
        // lines over one line interval), so that they do not call in bursts.
        const auto interval = std::chrono::duration<double>(1.0 / shared.settings.callsPerSecond);
        const double players = std::max(1, shared.settings.clients);
        nextCall = shared.start + std::chrono::duration_cast<Clock::duration>(interval * (index / players));
        const auto chatInterval = std::chrono::duration<double>(1.0 / shared.settings.chatLinesPerSecond);
        const double members = std::max(1, shared.settings.chatMembers);
        // Chat members have the lowest indices, counted from 0. With 10 members at 1 line/s,
        // player 0 is due at 0.01 s and player 9 at 0.892 s, so the first lines keep off both ends
        // of the interval.
        nextChat = shared.start +
                   std::chrono::duration_cast<Clock::duration>(chatInterval * (index / members * 0.98 + 0.01));
        Schedule();
    }

    // Waits for the next due time; one that is past already fires at once. Setting the timer
    // cancels an earlier wait, which is why the handler ignores an abort. Step looks at the flags
    // again, because a move or the end of the run may come during the wait.
    void Schedule() {
        if (shared.stopping || moving) return;
        timer.expires_at(nextCall);
        timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec != asio::error::operation_aborted) self->Step();
        });
    }

    // Makes one call for the slot that has come due; the handler of its answer schedules the next
    // one, so calls of one player do not overlap.
    void Step() {
        if (shared.stopping || moving) return;
        const auto interval = std::chrono::duration<double>(1.0 / shared.settings.callsPerSecond);
        // The due time moves on from the last slot, not from now, so the asked rate is made up
        // after a slow answer. At 10 calls/s, an answer that takes 0.25 s finds two slots past,
        // and those calls go out without a pause, one after the other.
        nextCall += std::chrono::duration_cast<Clock::duration>(interval);
        auto after = [self = shared_from_this()](const json&) { self->Schedule(); };
        const std::string& workload = shared.settings.workload;
        if (workload == "signin" || workload == "register" || workload == "login") {
            // A new account (the games service's first contact), or a device-token login; "signin"
            // alternates the two.
            ++step;
            // The step number makes a new subject each time, such as load7-1. Odd steps register,
            // so a "signin" player begins with a registration, and the login after it uses the
            // device token that registration gave.
            if (workload == "register" || (workload == "signin" && step % 2 == 1))
                return Call(Request("login.federation", "",
                                    {{"idToken", shared.identity.Token(Name() + "-" + std::to_string(step))},
                                     {"federation", "google"},
                                     {"extra", "load"}}),
                            [self = shared_from_this()](const json& a) {
                                if (a.contains("auth")) self->device = a["auth"]["device"];
                                self->Schedule();
                            },
                            true, "registration");
            return Call(Request("login.token", "", {{"deviceToken", device}}),
                        [self = shared_from_this()](const json& a) {
                            if (a.contains("auth")) {
                                self->device = a["auth"]["device"];
                                return self->Schedule();
                            }
                            // Its token was spent by a login whose answer was lost (a process that
                            // died): the games service's way in gives the next one.
                            if (a.value("status", 0) == 401) return self->SignInAgain([self] { self->Schedule(); });
                            self->Schedule();
                        },
                        true, "login");
        }
        // A due line takes the place of the ordinary call in this slot, so chat is part of the
        // asked rate and not on top of it.
        if (kind == Kind::ChatMember && Clock::now() >= nextChat) {
            nextChat += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / shared.settings.chatLinesPerSecond));
            const std::string text = "line " + std::to_string(index) + "-" + std::to_string(++chatSeq);
            {
                // Entered before the call goes out, because a push may arrive before the answer to
                // chat.send.
                std::lock_guard lock(shared.chatMutex);
                Shared::Line line;
                line.sent = Clock::now();
                line.via = server;
                // Counts the open members that could receive the line, apart for the sender's
                // process and the others. The sender's own socket is one of them.
                for (std::size_t i = 0; i < shared.membersOn.size(); ++i)
                    (i == server ? line.sameMembers : line.otherMembers) += shared.membersOn[i];
                shared.lines[text] = line;
            }
            return Call(Request("chat.send", session, {{"type", 0}, {"text", text}}),
                        [self = shared_from_this(), text](const json& a) {
                            {
                                std::lock_guard lock(self->shared.chatMutex);
                                // A line that is not answered with 204 stays out of the delivery
                                // count, as the server did not confirm it.
                                if (a.value("status", 0) == 204) {
                                    self->shared.lines[text].counted = true;
                                    ++self->shared.linesSent;
                                }
                            }
                            self->Schedule();
                        },
                        true);
        }
        // Ten steps make one round of the mix: four rank lists, two looks at the player's own
        // rank, three score updates and one user.info.
        switch (++step % 10) {
            case 0: case 1: case 2: case 3:
                return Call(Request("rank.list", session, {{"uuid", SCORE_RANK_UUID}, {"limit", 10}}), after, true);
            case 4: case 5:
                return Call(Request("rank.mine", session, {{"uuid", SCORE_RANK_UUID}, {"gap", 0}}), after, true);
            case 6: case 7: case 8:
                // `step` grows with each ordinary call, so an update writes a new score and not
                // the one already there.
                return Call(Request("table.update", session,
                                    {{"table", "Score"}, {"inDate", inDate}, {"values", {{"Score", step}}}}),
                            after, true);
            default:
                return Call(Request("user.info", session), after, true);
        }
    }
};

// CPU time (user + system, in clock ticks) of a process, and with `children` of every process whose
// parent it is (PostgreSQL's backends); -1 when it cannot be read.
int64_t CpuTicks(int64_t pid, bool children) {
    // Returns the user plus system ticks from one stat file and puts the parent's pid in `parent`;
    // -1 when the text has no closing bracket, as when the process has gone.
    const auto read = [](const std::filesystem::path& stat, int64_t& parent) -> int64_t {
        std::ifstream in(stat);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The second field is the command name in brackets, which may itself hold spaces and
        // brackets, so counting starts after the last one. In "42 (a b) S 1" the state S is field
        // 3 and the parent 1 is field 4.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) return -1;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        int64_t utime = 0, stime = 0;
        for (int i = 3; fields >> field; ++i) {  // fields numbered as in proc(5), from the state (3)
            if (i == 4) parent = std::atoll(field.c_str());
            if (i == 14) utime = std::atoll(field.c_str());
            if (i == 15) {
                stime = std::atoll(field.c_str());
                break;
            }
        }
        return utime + stime;
    };
    int64_t parent = 0;
    int64_t total = read("/proc/" + std::to_string(pid) + "/stat", parent);
    if (total < 0 || !children) return total;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Entries named by digits alone are processes. One that ends during the walk reads as -1
        // and is left out of the sum.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        int64_t ppid = 0;
        const int64_t ticks = read(entry.path() / "stat", ppid);
        if (ticks >= 0 && ppid == pid) total += ticks;
    }
    return total;
}

// The figures of a run's measured part, for its report.
struct RunFigures {
    double setupSeconds = 0;
    int64_t memoryHeld = -1, memoryEnd = -1;  // the server's VmRSS in KiB, holding the connections and at the end
    double measuredSeconds = 0;
    double serverCores = 0, databaseCores = 0, selfCores = 0;  // CPU over the measured part (cores busy)
    PlayerStats all;  // every player's, summed
};

// One run in three steps: set up (the scratch directory, the identity, the servers and their
// addresses, the chat channel), run (the players signed in, the measured part, the drain, the stop)
// and report (the figures, printed). What it holds ends with it: the players, the server it
// started, then the scratch directory.
class LoadRunner {
public:
    LoadRunner(const LoadSettings& s, std::ostream& errors) : settings(s), err(errors) {}

    // False with the reason on `err`.
    bool SetUp();
    RunFigures Run();
    void Report(RunFigures& figures, std::ostream& out);

private:
    struct Cleanup {
        std::filesystem::path dir;
        ~Cleanup() {
            if (dir.empty()) return;
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    };

    const LoadSettings& settings;
    std::ostream& err;
    std::string error;
    Cleanup cleanup;  // the scratch directory: the run's key and the data of a server it starts
    std::optional<DevIdentity> identity;
    ServerChild child;
    std::vector<std::string> urls;
    std::vector<int64_t> serverPids;
    std::vector<Target> targets;
    std::unique_ptr<Shared> shared;
    int64_t memoryPid = 0;
    int64_t memoryBefore = -1;
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<std::shared_ptr<Player>> players;
};

bool LoadRunner::SetUp() {
    // Where the run keeps its key (and the data of a server it starts).
    std::string pattern = (std::filesystem::temp_directory_path() / "brinehulk-load-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        err << "brinehulk-load: cannot make a scratch directory in " << std::filesystem::temp_directory_path() << '\n';
        return false;
    }
    const std::filesystem::path scratch = pattern;
    cleanup.dir = scratch;

    identity = DevIdentity::OpenOrCreate(settings.identityDir.empty() ? scratch : settings.identityDir, error);
    if (!identity) {
        err << "brinehulk-load: " << error << '\n';
        return false;
    }
    urls = settings.serverUrls;
    serverPids = settings.serverPids;
    if (urls.empty()) {
        std::string url;
        if (!child.Start(settings, scratch / "server", identity->ServerKeyFile(), url, error)) {
            err << "brinehulk-load: " << error << '\n';
            return false;
        }
        urls.push_back(url);
        serverPids = {child.Pid()};
    }
    for (const std::string& url : urls) {
        const auto endpoint = ParseUrl(url, error);
        if (!endpoint) {
            err << "brinehulk-load: " << error << '\n';
            return false;
        }
        boost::system::error_code bad;
        const auto address = asio::ip::make_address(endpoint->host, bad);
        if (bad || !address.is_loopback() || endpoint->tls) {
            err << "brinehulk-load: only a plain-HTTP server on a loopback address is loaded (127.0.0.1, ::1), not "
                << url << '\n';
            return false;
        }
        targets.push_back(Target{url, tcp::endpoint(address, endpoint->port)});
    }

    shared = std::make_unique<Shared>(settings, targets, *identity);
    if (settings.chatMembers > 0) {  // the channel every member joins: the first one (the same on every process)
        HttpConnection probe(*ParseUrl(urls.front(), error));
        const json login = json::parse(
            probe.Call(json{{"op", "login.federation"},
                            {"args", {{"idToken", identity->Token("load-probe")}, {"federation", "google"}, {"extra", "load"}}}}
                           .dump())
                .body,
            nullptr, false);
        if (!login.is_object() || !login.contains("auth")) {
            err << "brinehulk-load: the server refused the load's sign-in (does it trust " << identity->ServerKeyFile()
                << "?): " << (login.is_object() ? login.dump() : "no answer") << '\n';
            return false;
        }
        const json rows = json::parse(probe.Call(json{{"op", "chat.channels"},
                                                      {"session", login["auth"]["session"]},
                                                      {"args", {{"type", 0}}}}
                                                     .dump())
                                          .body,
                                      nullptr, false);
        if (!rows.is_object() || !rows["body"]["rows"].is_array() || rows["body"]["rows"].empty()) {
            err << "brinehulk-load: no chat channel to join\n";
            return false;
        }
        const json& channel = rows["body"]["rows"][0];
        shared->channelUuid = channel["uuid"];
        shared->channelHost = channel["serverHostName"];
        shared->channelPort = std::stoll(channel["serverPort"].get<std::string>());
    }
    return true;
}

RunFigures LoadRunner::Run() {
    RunFigures figures;
    memoryPid = serverPids.size() == 1 && urls.size() == 1 ? serverPids.front() : 0;
    memoryBefore = memoryPid > 0 ? ResidentKiB(memoryPid) : -1;
    const int threadCount = std::max(1, settings.threads);
    for (int i = 0; i < threadCount; ++i) contexts.push_back(std::make_unique<asio::io_context>(1));
    const int total = settings.clients + settings.idleSockets;
    for (int i = 0; i < total; ++i) {
        const Player::Kind kind = i >= settings.clients      ? Player::Kind::Idle
                                  : i < settings.chatMembers ? Player::Kind::ChatMember
                                                             : Player::Kind::Active;
        players.push_back(std::make_shared<Player>(*contexts[static_cast<std::size_t>(i % threadCount)], *shared, i, kind));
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
            while (shared->ready + shared->failedSetup < i - 400 && Clock::now() - setupStart < SETUP_DEADLINE)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (shared->ready + shared->failedSetup < total && Clock::now() - setupStart < SETUP_DEADLINE)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    figures.setupSeconds = std::chrono::duration<double>(Clock::now() - setupStart).count();
    figures.memoryHeld = memoryPid > 0 ? ResidentKiB(memoryPid) : -1;

    // CPU over the measured part: the servers, PostgreSQL (with its backends) and this program.
    const auto serverTicks = [&] {
        int64_t sum = 0;
        for (const int64_t pid : serverPids) sum += std::max<int64_t>(0, CpuTicks(pid, false));
        return sum;
    };
    const int64_t serverTicksBefore = serverTicks();
    const int64_t databaseTicksBefore = settings.databasePid > 0 ? CpuTicks(settings.databasePid, true) : -1;
    const int64_t selfTicksBefore = CpuTicks(getpid(), false);

    shared->start = Clock::now();
    shared->measuring = true;
    const bool active = settings.clients > 0;
    if (active) std::this_thread::sleep_for(std::chrono::duration<double>(settings.seconds));
    shared->stopping = true;
    const double measuredSeconds = std::chrono::duration<double>(Clock::now() - shared->start).count();
    figures.measuredSeconds = measuredSeconds;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    figures.serverCores = static_cast<double>(serverTicks() - serverTicksBefore) / tick / measuredSeconds;
    figures.databaseCores =
        settings.databasePid > 0 ? static_cast<double>(CpuTicks(settings.databasePid, true) - databaseTicksBefore) / tick / measuredSeconds : 0;
    figures.selfCores = static_cast<double>(CpuTicks(getpid(), false) - selfTicksBefore) / tick / measuredSeconds;
    if (settings.chatMembers > 0) std::this_thread::sleep_for(CHAT_DRAIN);
    figures.memoryEnd = memoryPid > 0 ? ResidentKiB(memoryPid) : -1;
    guards.clear();
    for (auto& io : contexts) io->stop();
    for (std::thread& t : threads) t.join();

    PlayerStats& all = figures.all;
    for (const auto& p : players) {
        all.calls += p->stats.calls;
        all.limited += p->stats.limited;
        all.failed += p->stats.failed;
        all.registrations += p->stats.registrations;
        all.logins += p->stats.logins;
        all.latencies.insert(all.latencies.end(), p->stats.latencies.begin(), p->stats.latencies.end());
        all.registerLatencies.insert(all.registerLatencies.end(), p->stats.registerLatencies.begin(),
                                     p->stats.registerLatencies.end());
        all.loginLatencies.insert(all.loginLatencies.end(), p->stats.loginLatencies.begin(), p->stats.loginLatencies.end());
        for (const auto& [what, n] : p->stats.errors) all.errors[what] += n;
    }
    return figures;
}

void LoadRunner::Report(RunFigures& figures, std::ostream& out) {
    PlayerStats& all = figures.all;
    const double measuredSeconds = figures.measuredSeconds;
    const double serverCores = figures.serverCores;
    const int total = settings.clients + settings.idleSockets;
    const bool active = settings.clients > 0;
    std::string where = urls.front();
    for (std::size_t i = 1; i < urls.size(); ++i) where += "," + urls[i];
    char line[1024];
    std::snprintf(line, sizeof line,
                  "brinehulk-load: %d active clients (%d in the chat channel) + %d idle chat sockets on %s; %d of %d "
                  "signed in in %.1f s\n",
                  settings.clients, settings.chatMembers, settings.idleSockets, where.c_str(), shared->ready.load(), total,
                  figures.setupSeconds);
    out << line;
    if (shared->failedSetup > 0) out << "set-up failures: " << shared->failedSetup << " (first: " << shared->firstSetupError << ")\n";
    if (active) {
        const double callsPerSecond = static_cast<double>(all.calls) / measuredSeconds;
        const double registrationsPerSecond = static_cast<double>(all.registrations) / measuredSeconds;
        const double loginsPerSecond = static_cast<double>(all.logins) / measuredSeconds;
        const double p50 = Percentile(all.latencies, 0.50) * 1000, p99 = Percentile(all.latencies, 0.99) * 1000;
        const double max = all.latencies.empty() ? 0 : *std::max_element(all.latencies.begin(), all.latencies.end()) * 1000;
        std::snprintf(line, sizeof line,
                      "calls: %lld in %.1f s = %.0f calls/s (asked %.0f); latency p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
                      "429: %lld, failed: %lld\n",
                      static_cast<long long>(all.calls), measuredSeconds, callsPerSecond,
                      settings.clients * settings.callsPerSecond, p50, p99, max, static_cast<long long>(all.limited),
                      static_cast<long long>(all.failed));
        out << line;
        if (settings.workload != "game") {
            std::snprintf(line, sizeof line,
                          "sign-in: %.0f registrations/s (p50 %.2f ms, p99 %.2f ms), %.0f logins/s (p50 %.2f ms, p99 "
                          "%.2f ms)\n",
                          registrationsPerSecond, Percentile(all.registerLatencies, 0.50) * 1000,
                          Percentile(all.registerLatencies, 0.99) * 1000, loginsPerSecond,
                          Percentile(all.loginLatencies, 0.50) * 1000, Percentile(all.loginLatencies, 0.99) * 1000);
            out << line;
        }
        if (!all.errors.empty()) {
            out << "errors by kind:";
            for (const auto& [what, n] : all.errors) out << " " << what << ": " << n << ";";
            out << '\n';
        }
        if (shared->moves > 0) {
            std::snprintf(line, sizeof line,
                          "moved: %lld times a player went over to another process (%lld signed in again, %lld "
                          "joined the channel again)\n",
                          static_cast<long long>(shared->moves.load()), static_cast<long long>(shared->signInsAgain.load()),
                          static_cast<long long>(shared->rejoins.load()));
            out << line;
        }
        if (!serverPids.empty() || settings.databasePid > 0) {
            char database[32] = "-";
            if (settings.databasePid > 0) std::snprintf(database, sizeof database, "%.2f", figures.databaseCores);
            std::snprintf(line, sizeof line,
                          "cpu over the measured part (cores busy): servers %.2f, PostgreSQL %s, load program %.2f\n",
                          serverCores, database, figures.selfCores);
            out << line;
            if (!serverPids.empty() && serverCores > 0) {
                if (settings.workload == "game")
                    std::snprintf(line, sizeof line, "per server core: %.0f calls/s\n",
                                  callsPerSecond / serverCores);
                else
                    std::snprintf(line, sizeof line, "per server core: %.0f calls/s, %.0f registrations/s, %.0f logins/s\n",
                                  callsPerSecond / serverCores, registrationsPerSecond / serverCores,
                                  loginsPerSecond / serverCores);
                out << line;
            }
        }
    }
    if (settings.chatMembers > 0) {
        int64_t expected = 0, delivered = 0, sameExpected = 0, sameDelivered = 0, otherExpected = 0, otherDelivered = 0;
        for (const auto& [text, l] : shared->lines)
            if (l.counted) {
                expected += settings.chatMembers;
                delivered += std::min(l.received, settings.chatMembers);
                sameExpected += l.sameMembers;
                sameDelivered += std::min(l.receivedSame, l.sameMembers);
                otherExpected += l.otherMembers;
                otherDelivered += std::min(l.receivedOther, l.otherMembers);
            }
        const double p50 = Percentile(shared->chatLatencies, 0.50) * 1000, p99 = Percentile(shared->chatLatencies, 0.99) * 1000;
        const auto ratio = [](int64_t d, int64_t e) { return e > 0 ? 100.0 * static_cast<double>(d) / static_cast<double>(e) : 0.0; };
        std::snprintf(line, sizeof line,
                      "chat: %lld lines sent to %d members; %lld of %lld deliveries (%.2f %%); latency p50 %.2f ms, p99 "
                      "%.2f ms\n",
                      static_cast<long long>(shared->linesSent), settings.chatMembers, static_cast<long long>(delivered),
                      static_cast<long long>(expected), ratio(delivered, expected), p50, p99);
        out << line;
        if (targets.size() > 1) {
            std::snprintf(line, sizeof line,
                          "chat by process: to members on the sender's process %lld of %lld (%.2f %%), latency p50 %.2f "
                          "ms, p99 %.2f ms; to members on another process %lld of %lld (%.2f %%), latency p50 %.2f ms, "
                          "p99 %.2f ms (across processes only when the servers share their chat, with --redis)\n",
                          static_cast<long long>(sameDelivered), static_cast<long long>(sameExpected),
                          ratio(sameDelivered, sameExpected), Percentile(shared->sameLatencies, 0.50) * 1000,
                          Percentile(shared->sameLatencies, 0.99) * 1000, static_cast<long long>(otherDelivered),
                          static_cast<long long>(otherExpected), ratio(otherDelivered, otherExpected),
                          Percentile(shared->otherLatencies, 0.50) * 1000, Percentile(shared->otherLatencies, 0.99) * 1000);
            out << line;
        }
    }
    if (memoryBefore > 0) {
        const int connections = settings.clients + settings.chatMembers + settings.idleSockets;
        std::snprintf(line, sizeof line,
                      "server memory (VmRSS, pid %lld): %.1f MiB before, %.1f MiB holding %d connections, %.1f MiB at the "
                      "end: %.1f KiB per connection\n",
                      static_cast<long long>(memoryPid), static_cast<double>(memoryBefore) / 1024.0,
                      static_cast<double>(figures.memoryHeld) / 1024.0, connections,
                      static_cast<double>(figures.memoryEnd) / 1024.0,
                      connections > 0 ? static_cast<double>(figures.memoryHeld - memoryBefore) / connections : 0.0);
        out << line;
    }
}

}  // namespace

int RunLoad(const LoadSettings& settings, std::ostream& out, std::ostream& err) {
    LoadRunner run(settings, err);
    if (!run.SetUp()) return 1;
    RunFigures figures = run.Run();
    run.Report(figures, out);
    return 0;
}

}  // namespace bh::load
