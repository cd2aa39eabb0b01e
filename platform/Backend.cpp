#include "platform/Backend.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/Log.h"
#include "kit/Crypto.h"
#include "kit/Text.h"
#include "kit/JsonText.h"
#include "kit/PrintableText.h"

namespace bh {
namespace {

using json = nlohmann::json;

// Keys whose values never reach a text form, whatever an answer holds.
bool IsSecretKey(std::string_view key) {
    // Looks for the words anywhere in the key and in any case, so accessToken and SessionId are
    // caught; a plain word such as "keyboard" is hidden as well.
    std::string lower(key);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* word : {"token", "secret", "password", "key", "session", "auth"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// Builds a copy. The whole value under a secret key is replaced, even an object or array, so
// nothing nested below it shows; array elements are judged by the keys inside them.
json Redacted(const json& value) {
    if (value.is_object()) {
        json out = json::object();
        for (const auto& [key, member] : value.items()) out[key] = IsSecretKey(key) ? json("<redacted>") : Redacted(member);
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        for (const json& member : value) out.push_back(Redacted(member));
        return out;
    }
    return value;
}

// What a successful answer of each operation must hold for the game to read it.
bool BodyHasShape(const std::string& op, const json& answer, std::string& why) {
    const json& body = answer["body"];
    auto need = [&](const char* key, json::value_t type) {
        auto it = body.find(key);
        if (it == body.end() || it->type() != type) {
            why = std::string("\"") + key + "\" missing or of the wrong type";
            return false;
        }
        return true;
    };
    if (op == "server.time") return need("utcTime", json::value_t::string);
    if (op == "user.info") return need("row", json::value_t::object);
    if (op == "table.mine" || op == "rank.list" || op == "rank.mine" || op == "coupon.list" || op == "chat.channels")
        return need("rows", json::value_t::array);
    if (op == "chat.poll") return need("events", json::value_t::array);
    if (op == "chat.status") {
        if (!need("chatServerStatus", json::value_t::object)) return false;
        auto it = body["chatServerStatus"].find("chatServer");
        if (it == body["chatServerStatus"].end() || !it->is_string()) {
            why = "\"chatServerStatus\".\"chatServer\" missing";
            return false;
        }
        return true;
    }
    if (op == "table.insert") {
        auto it = answer.find("inDate");
        if (it == answer.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
            why = "the created row's \"inDate\" is missing";
            return false;
        }
        return true;
    }
    if (op == "login.token" || op == "login.federation" || op == "login.device") {
        auto it = answer.find("auth");
        if (it == answer.end() || !it->is_object() || !it->contains("session") || !(*it)["session"].is_string() ||
            !it->contains("device") || !(*it)["device"].is_string()) {
            why = "the login answer carries no credentials";
            return false;
        }
        return true;
    }
    return true;
}

// The text member `key` of `object`; empty when it is missing or not a text.
std::string TextAt(const json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const json EMPTY_ANSWER = json::object();
const std::string LOGIN_TOKEN_OP = "login.token";
// How long NonBlocking waits beyond a request's own deadline before it gives the exchange up.
constexpr std::chrono::milliseconds NON_BLOCKING_GRACE{1000};

// The problem travels with the result because the exchange may run on the worker thread; Call and
// DispatchCompletions write it to the log.
struct Exchanged {
    BackendReturnObject result;
    std::string problem;  // a line for the error log, empty when the answer was well formed
};

// A refusal of an account an operator suspended (the service's category "AccountSuspended").
bool IsSuspension(const BackendReturnObject& result) {
    if (result.GetStatusCode() != "403") return false;
    const json& value = result.GetReturnValuetoJSON();
    const auto category = value.is_object() ? value.find("category") : value.end();
    return value.is_object() && category != value.end() && category->is_string() && *category == "AccountSuspended";
}

BackendReturnObject MakeResult(std::string status, std::string errorCode, std::string message, json value,
                               std::string inDate) {
    return BackendReturnObject(std::move(status), std::move(errorCode), std::move(message), std::move(value),
                               std::move(inDate));
}

}  // namespace

// ---- BackendReturnObject ----

BackendReturnObject::BackendReturnObject(std::string statusCode_, std::string errorCode_, std::string message_,
                                         nlohmann::json value, std::string inDate_)
    : statusCode(std::move(statusCode_)), errorCode(std::move(errorCode_)), message(std::move(message_)),
      returnValue(value.is_null() ? nlohmann::json::object() : std::move(value)), inDate(std::move(inDate_)) {}

// Works on the text: "204" is a success, while an empty or longer code is neither a success nor a
// server error.
bool BackendReturnObject::IsSuccess() const { return statusCode.size() == 3 && statusCode[0] == '2'; }
bool BackendReturnObject::IsServerError() const { return statusCode.size() == 3 && statusCode[0] == '5'; }

// The server's texts are quoted escaped: a line break or a terminal control in them never reaches the log.
std::string BackendReturnObject::ToString() const {
    return "StatusCode : " + text::Printable(statusCode) + ", ErrorCode : " + text::Printable(errorCode) +
           ", Message : " + text::Printable(message) + ", ReturnValue : " + jsontext::Brief(Redacted(returnValue), std::string::npos);
}

void BackendReturnObject::Clear() { *this = BackendReturnObject(); }

// A column is an object that wraps its value under a type name, and the first member is taken
// whatever that name is. Both {"level": {"N": "12"}} and {"level": {"N": 12}} give the text 12. A
// missing, unwrapped or empty column gives nullopt.
std::optional<std::string> TypedColumnText(const nlohmann::json& row, std::string_view column) {
    if (!row.is_object()) return std::nullopt;
    auto it = row.find(column);
    if (it == row.end() || !it->is_object() || it->empty()) return std::nullopt;
    const nlohmann::json& value = it->begin().value();
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// Adding a key a second time replaces its value. The returned reference lets calls be chained.
Param& Param::Add(const std::string& key, int32_t value) {
    values[key] = value;
    return *this;
}
Param& Param::Add(const std::string& key, int64_t value) {
    values[key] = value;
    return *this;
}
Param& Param::Add(const std::string& key, bool value) {
    values[key] = value;
    return *this;
}
Param& Param::Add(const std::string& key, std::string value) {
    values[key] = std::move(value);
    return *this;
}

std::string ErrorInfo::ToString() const {
    if (IsSuccess()) return "Success";
    return std::to_string(static_cast<int32_t>(category)) + " : " + text::Printable(reason);
}

// One shared instance, so a handler that is given this reference is not left with a dead
// temporary.
const SessionInfo& SessionInfo::None() {
    static const SessionInfo none;
    return none;
}

// ---- The client ----

struct Backend::Impl {
    struct Request {
        std::string op;
        json args;
        // The session as it was when the call was queued. Renew compares it with the current one
        // to see whether another thread has already replaced it.
        std::string session;
        BackendCallback completion;
    };
    struct Done {
        // Kept beside the answer because DispatchCompletions has extra work to do for "init".
        std::string op;
        BackendCallback completion;
        Exchanged answer;
    };

    std::unique_ptr<BackendTransport> transport;
    bool pushed = false;  // the transport pushes the chat events (a server's WebSocket)
    std::vector<json> chatEvents;  // Poll's buffer; keeps its capacity
    // The channel this client joined, to be joined again after the link was lost and came back.
    struct Joined {
        ChannelType type = ChannelType::Public;
        std::string host;
        uint16_t port = 0;
        std::string uuid;
        uint64_t reconnections = 0;
    };
    std::optional<Joined> joined;
    Delivery delivery = Delivery::Deferred;
    std::filesystem::path tokenFile;
    bool tokenInMemory = false;
    std::string memoryToken;

    // NonBlocking: the request being exchanged (one at a time, in request order) and its stage: the
    // call itself, the token login that renews a refused session, the call repeated with the new one.
    struct Flight {
        enum class Stage { Call, Renewal, Repeat };
        Request request;
        Stage stage = Stage::Call;
        Exchanged refused;  // the call's own refusal, delivered if the renewal fails
        uint64_t number = 0;  // of the exchange now travelling: a late answer of an earlier one is dropped
        std::chrono::steady_clock::time_point giveUp;
        std::optional<std::string> answerText;  // arrived, not yet read
        std::optional<Exchanged> answer;        // decided without an answer text (refused before it travelled)
    };
    std::optional<Flight> flight;
    uint64_t exchanges = 0;
    bool pumping = false;
    std::chrono::milliseconds asyncTimeout = BACKEND_ASYNC_CALL_TIMEOUT;
    // Answers that arrive after the client is gone find this expired.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    uint64_t tokenWrites = 0;

    std::mutex mutex;  // guards requests, done, inFlight, stopping (Worker)
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<Request> requests;
    std::vector<Done> done;
    // Requests the worker has taken off the queue but not yet answered. Without this count
    // WaitForPending would take an emptied queue for finished work.
    std::size_t inFlight = 0;
    bool stopping = false;
    std::thread worker;

    // The client's own lines from the worker thread (and the transport's, taken with them) wait here
    // and are written on the main thread beside the answers they belong to.
    std::mutex serviceLogMutex;
    std::vector<std::string> serviceLog;

    // The session is read by the main thread and renewed by whichever thread meets its expiry.
    mutable std::mutex sessionMutex;
    std::string currentSession;
    std::mutex reloginMutex;          // one renewal at a time
    mutable std::mutex tokenMutex;    // the stored device token (file or memory)

    std::string Session() const {
        std::lock_guard lock(sessionMutex);
        return currentSession;
    }
    bool HasSession() const {  // without copying the token: asked every frame
        std::lock_guard lock(sessionMutex);
        return !currentSession.empty();
    }
    void SetSession(std::string value) {
        {
            std::lock_guard lock(sessionMutex);
            if (currentSession == value) return;
            currentSession = value;
        }
        // Called after the lock is released, so sessionMutex is not held while the transport runs.
        // An unchanged session returned above and is not passed on again.
        if (transport) transport->SetSession(value);
    }

    static bool NeedsSession(const std::string& op) {
        return op != "init" && op != "server.time" && op != "login.token" && op != "login.federation" &&
               op != "login.device";
    }

    // One call as the game sees it: when the service refuses the session (it expired, or was
    // closed), log in again once with the stored device token and repeat the call with the new
    // session; only when that fails does the caller see the refusal.
    Exchanged Perform(const std::string& op, const json& args, const std::string& sessionUsed,
                      std::chrono::milliseconds timeout) {
        Exchanged out = Exchange(op, args, sessionUsed, timeout);
        if (out.result.GetStatusCode() != "401" || !NeedsSession(op) || sessionUsed.empty()) return out;
        std::optional<Exchanged> suspension;
        const std::string renewed = Renew(sessionUsed, timeout, suspension);
        // An account suspended meanwhile: the login's refusal, whose category says so, is the answer.
        if (suspension) return std::move(*suspension);
        if (renewed.empty()) return out;
        return Exchange(op, args, renewed, timeout);
    }

    // A new session in place of `stale`: the one another thread already made, or a token login.
    // Empty when there is none to be had; `suspension` holds the login's refusal of a suspended account.
    std::string Renew(const std::string& stale, std::chrono::milliseconds timeout, std::optional<Exchanged>& suspension) {
        std::lock_guard once(reloginMutex);
        if (std::string current = Session(); current != stale) return current;  // renewed meanwhile (or logged out)
        const auto token = StoredToken();
        if (!token) return {};
        Exchanged login = Exchange("login.token", json{{"deviceToken", *token}}, {}, timeout);
        if (!login.result.IsSuccess() || login.result.sessionGrant.empty()) {
            AddServiceLog("backend: the session was refused and a new login failed - " + login.result.ToString());
            if (IsSuspension(login.result)) suspension = std::move(login);
            return {};
        }
        StoreToken(login.result.deviceToken);
        AddServiceLog("backend: the session was refused; logged in again with the stored device token");
        SetSession(login.result.sessionGrant);
        return login.result.sessionGrant;
    }

    void AddServiceLog(std::string line) {
        std::lock_guard lock(serviceLogMutex);
        serviceLog.push_back(std::move(line));
    }

    // Never throws: it runs on the worker thread, where an exception would end the program.
    Exchanged Exchange(const std::string& op, const json& args, const std::string& session,
                       std::chrono::milliseconds timeout) {
        try {
            // ExchangeOnce turns the failures it foresees into results. What still escapes, such
            // as a json exception while a member is read, becomes a 502 below.
            return ExchangeOnce(op, args, session, timeout);
        } catch (const std::exception& e) {
            Exchanged out;
            out.result = MakeResult("502", "MalformedResponse", "the backend service sent a malformed answer", {}, {});
            out.problem = "backend: the answer to " + op + " could not be read: " + e.what();
            return out;
        }
    }

    // The request's text, or the answer that refuses it before it travels.
    std::optional<Exchanged> RequestText(const std::string& op, const json& args, const std::string& session,
                                         std::string& requestText) const {
        Exchanged out;
        if (!transport) {
            out.result = MakeResult("503", "ServiceUnavailable", "the backend service could not be opened", {}, {});
            return out;
        }
        json request = {{"op", op}, {"args", args}};
        if (!session.empty()) request["session"] = session;
        try {
            requestText = request.dump();
        } catch (const json::type_error&) {
            // Refused here rather than silently repaired: the service would store a different text.
            out.result = MakeResult("400", "BadParameterException", "a text of the request is not valid UTF-8", {}, {});
            out.problem = "backend: " + op + " not sent: a text of the request is not valid UTF-8";
            return out;
        }
        return std::nullopt;
    }

    static Exchanged TransportFailed(const std::string& op, const std::exception& e) {
        Exchanged out;
        out.result = MakeResult("503", "ServiceUnavailable", "the backend service could not be reached", {}, {});
        out.problem = "backend: " + op + " failed in the transport: " + e.what();
        return out;
    }

    Exchanged ExchangeOnce(const std::string& op, const json& args, const std::string& session,
                           std::chrono::milliseconds timeout) {
        std::string requestText;
        if (std::optional<Exchanged> refused = RequestText(op, args, session, requestText)) return std::move(*refused);
        std::string text;
        try {
            text = transport->ExchangeWithin(requestText, timeout);
        } catch (const std::exception& e) {
            return TransportFailed(op, e);
        }
        return ReadAnswer(op, text);
    }

    // The answer text of `op` as a result, checked for the shape the game reads.
    static Exchanged ReadAnswer(const std::string& op, const std::string& text) {
        Exchanged out;
        std::string parseError;
        const std::optional<json> parsed = jsontext::Parse(text, parseError);
        const json& answer = parsed ? *parsed : EMPTY_ANSWER;
        std::string why;
        if (!parsed) why = parseError;
        else if (!answer.is_object()) why = "not an object";
        else if (!answer.contains("status") || !answer["status"].is_number_integer() || answer["status"] < 100 ||
                 answer["status"] > 599)
            why = "no status from 100 to 599";
        else if (answer.contains("message") && !answer["message"].is_string()) why = "\"message\" is not a text";
        else if (answer.contains("errorCode") && !answer["errorCode"].is_string()) why = "\"errorCode\" is not a text";
        else if (answer.contains("inDate") && !answer["inDate"].is_string()) why = "\"inDate\" is not a text";
        else if (!answer.contains("body") || !answer["body"].is_object()) why = "no \"body\" object";
        else if (answer["status"] < 300) BodyHasShape(op, answer, why);
        if (!why.empty()) {
            out.result = MakeResult("502", "MalformedResponse", "the backend service sent a malformed answer", {}, {});
            out.problem = "backend: malformed answer to " + op + " (" + std::to_string(text.size()) + " bytes): " + why;
            return out;
        }
        out.result = MakeResult(std::to_string(answer["status"].get<int>()), answer.value("errorCode", std::string()),
                                answer.value("message", std::string()), answer["body"],
                                answer.value("inDate", std::string()));
        if (auto auth = answer.find("auth"); auth != answer.end() && auth->is_object() && out.result.IsSuccess()) {
            out.result.sessionGrant = TextAt(*auth, "session");
            out.result.deviceToken = TextAt(*auth, "device");
        }
        return out;
    }

    // Performs the requests one at a time in the order they were queued. The mutex is released
    // during the exchange, so queueing and dispatching do not wait for the network. Once
    // `stopping` is set, what is still queued is performed first, because the loop ends only with
    // an empty queue.
    void WorkerLoop() {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return stopping || !requests.empty(); });
            if (requests.empty()) return;  // stopping with nothing left
            Request request = std::move(requests.front());
            requests.erase(requests.begin());
            ++inFlight;
            lock.unlock();
            Exchanged answer = Perform(request.op, request.args, request.session, BACKEND_ASYNC_CALL_TIMEOUT);
            lock.lock();
            // The answer enters `done` before `inFlight` drops, both under one lock, so
            // PendingCount does not miss a request on its way from one to the other.
            done.push_back(Done{std::move(request.op), std::move(request.completion), std::move(answer)});
            --inFlight;
            // Wakes WaitForPending only when nothing is queued or running any more.
            if (requests.empty() && inFlight == 0) idle.notify_all();
        }
    }

    // ---- NonBlocking ----

    // Hands the flight's current exchange to the transport. Its answer (or the reason there is none)
    // is read by Pump, never here: the transport may answer inside StartExchange.
    void Send(const std::string& op, const json& args, const std::string& session) {
        Flight& f = *flight;
        f.number = ++exchanges;
        f.answerText.reset();
        f.answer.reset();
        std::string requestText;
        if (std::optional<Exchanged> refused = RequestText(op, args, session, requestText)) {
            f.answer = std::move(*refused);
            return;
        }
        f.giveUp = std::chrono::steady_clock::now() + asyncTimeout + NON_BLOCKING_GRACE;
        const uint64_t number = f.number;
        std::weak_ptr<bool> life = alive;
        auto answered = [this, life, number](std::string text) {
            if (life.expired() || !flight || flight->number != number || flight->answerText || flight->answer) return;
            flight->answerText = std::move(text);
            Pump();
        };
        bool started = false;
        try {
            started = transport->StartExchange(requestText, asyncTimeout, std::move(answered));
        } catch (const std::exception& e) {
            if (flight && flight->number == number && !flight->answerText) flight->answer = TransportFailed(op, e);
            return;
        }
        if (!started && flight && flight->number == number && !flight->answerText) {
            Exchanged out;
            out.result = MakeResult("503", "ServiceUnavailable", "the backend transport cannot answer without waiting", {}, {});
            out.problem = "backend: " + op + " not sent: the transport has no exchange that answers later";
            flight->answer = std::move(out);
        }
    }

    // Moves the requests along: reads each arrived answer, renews a refused session as Perform does,
    // queues the finished ones for DispatchCompletions and starts the next. Never re-entered.
    void Pump() {
        if (pumping) return;
        pumping = true;
        while (true) {
            if (flight && (flight->answerText || flight->answer)) {
                Advance();
                continue;
            }
            if (!flight && !requests.empty()) {
                flight.emplace();
                flight->request = std::move(requests.front());
                requests.erase(requests.begin());
                Send(flight->request.op, flight->request.args, flight->request.session);
                continue;
            }
            break;
        }
        pumping = false;
    }

    void Advance() {
        Flight& f = *flight;
        const std::string& op = f.stage == Flight::Stage::Renewal ? LOGIN_TOKEN_OP : f.request.op;
        Exchanged got;
        if (f.answer) {
            got = std::move(*f.answer);
        } else {
            try {
                got = ReadAnswer(op, *f.answerText);
            } catch (const std::exception& e) {
                got.result = MakeResult("502", "MalformedResponse", "the backend service sent a malformed answer", {}, {});
                got.problem = "backend: the answer to " + op + " could not be read: " + e.what();
            }
        }
        f.answer.reset();
        f.answerText.reset();
        switch (f.stage) {
            case Flight::Stage::Call: {
                if (got.result.GetStatusCode() != "401" || !NeedsSession(f.request.op) || f.request.session.empty())
                    return Finish(std::move(got));
                const std::string current = Session();
                if (current != f.request.session) {  // renewed meanwhile (or logged out)
                    if (current.empty()) return Finish(std::move(got));
                    f.refused = std::move(got);
                    f.stage = Flight::Stage::Repeat;
                    return Send(f.request.op, f.request.args, current);
                }
                const auto token = StoredToken();
                if (!token) return Finish(std::move(got));
                f.refused = std::move(got);
                f.stage = Flight::Stage::Renewal;
                return Send(LOGIN_TOKEN_OP, json{{"deviceToken", *token}}, {});
            }
            case Flight::Stage::Renewal: {
                if (!got.result.IsSuccess() || got.result.sessionGrant.empty()) {
                    AddServiceLog("backend: the session was refused and a new login failed - " + got.result.ToString());
                    return Finish(std::move(f.refused));
                }
                StoreToken(got.result.deviceToken);
                AddServiceLog("backend: the session was refused; logged in again with the stored device token");
                SetSession(got.result.sessionGrant);
                f.stage = Flight::Stage::Repeat;
                return Send(f.request.op, f.request.args, got.result.sessionGrant);
            }
            case Flight::Stage::Repeat:
                return Finish(std::move(got));
        }
    }

    void Finish(Exchanged answer) {
        done.push_back(Done{std::move(flight->request.op), std::move(flight->request.completion), std::move(answer)});
        flight.reset();
    }

    // A transport that never answers does not hold every later request: its exchange is given up.
    void GiveUpLateExchange() {
        if (!flight || flight->answerText || flight->answer || std::chrono::steady_clock::now() < flight->giveUp) return;
        const std::string& op = flight->stage == Flight::Stage::Renewal ? LOGIN_TOKEN_OP : flight->request.op;
        Exchanged out;
        out.result = MakeResult("503", "ServiceUnavailable", "the backend service did not answer in time", {}, {});
        out.problem = "backend: no answer to " + op + " in time; given up";
        flight->number = ++exchanges;  // its answer, should it come, is dropped
        flight->answer = std::move(out);
        Pump();
    }

    void FlushServiceLog() {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(serviceLogMutex);
            // Swapped out under the lock and written after it, so a thread that adds a line does
            // not wait for the log.
            lines.swap(serviceLog);
        }
        if (transport && transport->TakeLog(lines)) {
        }
        for (const std::string& line : lines) Log::Debug(line);
    }

    // Gives the device token from memory or from the file, without the line break that StoreToken
    // appends. An empty token counts as none, and a read error is logged here.
    std::optional<std::string> StoredToken() const {
        std::lock_guard lock(tokenMutex);
        if (tokenInMemory) return memoryToken.empty() ? std::nullopt : std::optional<std::string>(memoryToken);
        std::string error;
        auto text = ReadPrivateFile(tokenFile, error);
        if (!error.empty()) Log::Warning("backend: " + error);
        if (!text) return std::nullopt;
        std::string token = *text;
        while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
        if (token.empty()) return std::nullopt;
        return token;
    }

    void StoreToken(const std::string& token) {
        std::lock_guard lock(tokenMutex);
        ++tokenWrites;
        if (tokenInMemory) {
            memoryToken = token;
            return;
        }
        std::string error;
        if (!WritePrivateFile(tokenFile, token + "\n", error)) Log::Error("backend: the login token was not stored: " + error);
    }

    void ForgetToken() {
        std::lock_guard lock(tokenMutex);
        memoryToken.clear();
        if (!tokenInMemory) {
            // The error_code overload keeps a failed removal from throwing.
            std::error_code ignored;
            std::filesystem::remove(tokenFile, ignored);
        }
    }
};

Backend::Backend(Config config) : impl(std::make_unique<Impl>()) {
    impl->delivery = config.delivery;
    // Without a data directory there is no place for the token file: never the working directory.
    impl->tokenInMemory = config.tokenInMemory || config.dataDir.empty();
    impl->tokenFile = config.dataDir / BACKEND_TOKEN_FILE_NAME;
    impl->transport = std::move(config.transport);
    openError = std::move(config.unavailable);
    if (!impl->transport && openError.empty()) openError = "no backend transport was given";
    impl->pushed = impl->transport && impl->transport->PushesChatEvents();
    impl->asyncTimeout = config.asyncTimeout;
    if (impl->delivery == Delivery::Worker) impl->worker = std::thread([state = impl.get()] { state->WorkerLoop(); });
}

Backend::~Backend() {
    // A transport that answers later goes before the queues its answers would reach.
    if (impl->delivery == Delivery::NonBlocking) impl->transport.reset();
    if (impl->worker.joinable()) {
        {
            std::lock_guard lock(impl->mutex);
            impl->stopping = true;
        }
        impl->wake.notify_all();
        impl->worker.join();
    }
}

bool Backend::IsLoggedIn() const { return impl->HasSession(); }

BackendReturnObject Backend::Call(const std::string& op, nlohmann::json args) {
    if (impl->delivery == Delivery::NonBlocking) {
        Log::Error("backend: " + op + " was called in a form that waits for its answer, which this program cannot do; refused");
        return MakeResult("501", "SynchronousCallRefused", "a call that waits for its answer cannot be made here", {}, {});
    }
    Exchanged answer = impl->Perform(op, args, impl->Session(), BACKEND_SYNC_CALL_TIMEOUT);
    impl->FlushServiceLog();
    if (!answer.problem.empty()) Log::Error(answer.problem);
    return std::move(answer.result);
}

void Backend::CallAsync(std::string op, nlohmann::json args, BackendCallback completion) {
    Impl::Request request{std::move(op), std::move(args), impl->Session(), std::move(completion)};
    if (impl->delivery == Delivery::Deferred) {
        impl->requests.push_back(std::move(request));
        return;
    }
    if (impl->delivery == Delivery::NonBlocking) {
        impl->requests.push_back(std::move(request));
        impl->Pump();
        return;
    }
    {
        std::lock_guard lock(impl->mutex);
        impl->requests.push_back(std::move(request));
    }
    impl->wake.notify_one();
}

std::size_t Backend::DispatchCompletions() {
    if (impl->pushed) {
        std::vector<std::string> lines;  // empty: allocates nothing
        if (impl->transport->TakeLog(lines))
            for (const std::string& line : lines) Log::Info(line);
    }
    std::vector<Impl::Done> ready;
    if (impl->delivery == Delivery::Deferred) {
        if (impl->requests.empty()) return 0;
        std::vector<Impl::Request> requests;
        requests.swap(impl->requests);
        ready.reserve(requests.size());
        for (Impl::Request& r : requests)
            ready.push_back(Impl::Done{r.op, std::move(r.completion),
                                       impl->Perform(r.op, r.args, r.session, BACKEND_ASYNC_CALL_TIMEOUT)});
    } else if (impl->delivery == Delivery::NonBlocking) {
        impl->GiveUpLateExchange();
        if (impl->done.empty()) return 0;
        ready.swap(impl->done);
    } else {
        std::lock_guard lock(impl->mutex);
        if (impl->done.empty()) return 0;
        ready.swap(impl->done);
    }
    impl->FlushServiceLog();
    for (Impl::Done& d : ready) {
        if (!d.answer.problem.empty()) Log::Error(d.answer.problem);
        BackendReturnObject& result = d.answer.result;
        if (!result.sessionGrant.empty()) {
            impl->SetSession(std::move(result.sessionGrant));
            result.sessionGrant.clear();
        }
        if (IsSuspension(result)) suspended = true;
        else if ((d.op == "login.token" || d.op == "login.federation") && result.IsSuccess()) suspended = false;
        if (d.op == "init" && result.IsSuccess()) {
            initialized = true;
            googleHash = TextAt(result.GetReturnValuetoJSON(), "googleHash");
        }
        if (d.completion) d.completion(std::move(result));
    }
    return ready.size();
}

void Backend::WaitForPending() {
    if (impl->delivery != Delivery::Worker) return;
    std::unique_lock lock(impl->mutex);
    impl->idle.wait(lock, [&] { return impl->requests.empty() && impl->inFlight == 0; });
}

std::size_t Backend::PendingCount() const {
    if (impl->delivery == Delivery::Deferred) return impl->requests.size();
    if (impl->delivery == Delivery::NonBlocking)
        return impl->requests.size() + (impl->flight ? 1 : 0) + impl->done.size();
    std::lock_guard lock(impl->mutex);
    return impl->requests.size() + impl->inFlight + impl->done.size();
}

// ---- Operations ----

void Backend::Initialize(BackendCallback completion) { CallAsync("init", json::object(), std::move(completion)); }

BackendReturnObject Backend::GetServerTime() { return Call("server.time", json::object()); }
void Backend::GetServerTime(BackendCallback completion) { CallAsync("server.time", json::object(), std::move(completion)); }

void Backend::LoginWithTheBackendToken(BackendCallback completion) {
    const auto token = impl->StoredToken();
    // The request goes out with a null token, and its completion ignores the answer: the caller
    // gets a 401 with the code NoStoredToken, which tells this case from a token the service
    // refused.
    if (!token) {
        // Still delivered through the dispatch, like every asynchronous answer.
        CallAsync("login.token", json{{"deviceToken", nullptr}}, [completion = std::move(completion)](BackendReturnObject) {
            if (completion)
                completion(MakeResult("401", "NoStoredToken", "no login token is stored on this device", {}, {}));
        });
        return;
    }
    // DispatchCompletions puts the new session into force, but the device token is kept only if
    // the game passes the result to SaveToken.
    CallAsync("login.token", json{{"deviceToken", *token}}, std::move(completion));
}

bool Backend::HasStoredToken() const { return impl->StoredToken().has_value(); }

void Backend::LoginAsNewDevice(BackendCallback completion) {
    CallAsync("login.device", json::object(), std::move(completion));
}

uint64_t Backend::TokenWrites() const {
    std::lock_guard lock(impl->tokenMutex);
    return impl->tokenWrites;
}

void Backend::SaveToken(const BackendReturnObject& loginResult) {
    // A result without a device token, such as a failed login, leaves the stored one as it is.
    if (!loginResult.deviceToken.empty()) impl->StoreToken(loginResult.deviceToken);
}

nlohmann::json Backend::FederationArgs(const std::string& accessToken, FederationType type, const std::string& extra) {
    const char* federation = type == FederationType::Google ? "google" : "";
    return json{{"idToken", accessToken}, {"federation", federation}, {"extra", extra}};
}

void Backend::AuthorizeFederation(const std::string& accessToken, FederationType type, const std::string& extra,
                                  BackendCallback completion) {
    // The dispatch takes the session the answer grants; the device token is stored here.
    CallAsync("login.federation", FederationArgs(accessToken, type, extra),
              [this, completion = std::move(completion)](BackendReturnObject result) {
                  if (result.IsSuccess()) impl->StoreToken(result.deviceToken);
                  if (completion) completion(std::move(result));
              });
}

BackendReturnObject Backend::AuthorizeFederation(const std::string& accessToken, FederationType type,
                                                 const std::string& extra) {
    BackendReturnObject result = Call("login.federation", FederationArgs(accessToken, type, extra));
    if (result.IsSuccess()) {
        impl->SetSession(std::move(result.sessionGrant));
        result.sessionGrant.clear();
        impl->StoreToken(result.deviceToken);
    }
    return result;
}

// The service is told first, while there is still a session to send. That call may renew an
// expired session and store a fresh token, so clearing both has to come after it. They are cleared
// whatever the service answers.
void Backend::Logout() {
    if (IsLoggedIn()) Call("logout", json::object());
    impl->SetSession({});
    impl->ForgetToken();
}

void Backend::GetUserInfo(BackendCallback completion) { CallAsync("user.info", json::object(), std::move(completion)); }

void Backend::CheckNicknameDuplication(const std::string& nickname, BackendCallback completion) {
    CallAsync("nickname.check", json{{"nickname", nickname}}, std::move(completion));
}

BackendReturnObject Backend::CheckNicknameDuplication(const std::string& nickname) {
    return Call("nickname.check", json{{"nickname", nickname}});
}

void Backend::UpdateNickname(const std::string& nickname, BackendCallback completion) {
    CallAsync("nickname.update", json{{"nickname", nickname}}, std::move(completion));
}

void Backend::GetMyData(const std::string& table, BackendCallback completion) {
    CallAsync("table.mine", json{{"table", table}}, std::move(completion));
}

void Backend::Insert(const std::string& table, const Param& values, BackendCallback completion) {
    CallAsync("table.insert", json{{"table", table}, {"values", values.Values()}}, std::move(completion));
}

// `inDate` names the row to change; the answer to an Insert carries it for a new row.
void Backend::Update(const std::string& table, const std::string& inDate, const Param& values,
                     BackendCallback completion) {
    CallAsync("table.update", json{{"table", table}, {"inDate", inDate}, {"values", values.Values()}},
              std::move(completion));
}

void Backend::GetRankList(const std::string& rankUuid, int32_t limit, BackendCallback completion) {
    CallAsync("rank.list", json{{"uuid", rankUuid}, {"limit", limit}}, std::move(completion));
}

void Backend::GetMyRank(const std::string& rankUuid, int32_t gap, BackendCallback completion) {
    CallAsync("rank.mine", json{{"uuid", rankUuid}, {"gap", gap}}, std::move(completion));
}

void Backend::InsertLog(const std::string& logType, const Param& values, BackendCallback completion) {
    CallAsync("log.insert", json{{"logType", logType}, {"values", values.Values()}}, std::move(completion));
}

void Backend::GetCouponList(BackendCallback completion) { CallAsync("coupon.list", json::object(), std::move(completion)); }
void Backend::UseCoupon(const std::string& code, BackendCallback completion) {
    CallAsync("coupon.use", json{{"code", code}}, std::move(completion));
}
BackendReturnObject Backend::GetCouponList() { return Call("coupon.list", json::object()); }
BackendReturnObject Backend::UseCoupon(const std::string& code) { return Call("coupon.use", json{{"code", code}}); }

// ---- Chat ----

void Backend::GetChatStatus(BackendCallback completion) { CallAsync("chat.status", json::object(), std::move(completion)); }
BackendReturnObject Backend::GetChatStatus() { return Call("chat.status", json::object()); }

void Backend::GetChannelList(ChannelType type, BackendCallback completion) {
    CallAsync("chat.channels", json{{"type", static_cast<int>(type)}}, std::move(completion));
}
BackendReturnObject Backend::GetChannelList(ChannelType type) {
    return Call("chat.channels", json{{"type", static_cast<int>(type)}});
}

nlohmann::json Backend::JoinArgs(ChannelType type, const std::string& host, uint16_t port, const std::string& uuid) {
    return json{{"type", static_cast<int>(type)}, {"host", host}, {"port", port}, {"uuid", uuid}};
}

ErrorInfo Backend::Joined(const BackendReturnObject& result, ChannelType type, const std::string& host, uint16_t port,
                          const std::string& uuid) {
    ErrorInfo error;
    if (result.IsSuccess()) {
        impl->joined = Impl::Joined{type, host, port, uuid, Reconnections()};
        return error;
    }
    const json& body = result.GetReturnValuetoJSON();
    auto category = body.find("category");
    error.category = category != body.end() && category->is_number_integer()
                         ? static_cast<ErrorCategory>(category->get<int32_t>())
                         : ErrorCategory::ServerError;
    error.reason = result.GetMessage();
    return error;
}

void Backend::JoinChannel(ChannelType type, const std::string& host, uint16_t port, const std::string& channelUuid,
                          std::function<void(const ErrorInfo&)> completion) {
    CallAsync("chat.join", JoinArgs(type, host, port, channelUuid),
              [this, type, host, port, channelUuid, completion = std::move(completion)](BackendReturnObject result) {
                  const ErrorInfo error = Joined(result, type, host, port, channelUuid);
                  if (completion) completion(error);
              });
}

void Backend::JoinChannel(ChannelType type, const std::string& host, uint16_t port, const std::string& channelUuid,
                          ErrorInfo& error) {
    error = Joined(Call("chat.join", JoinArgs(type, host, port, channelUuid)), type, host, port, channelUuid);
}

void Backend::LeaveChannel(ChannelType type) {
    impl->joined.reset();
    json args{{"type", static_cast<int>(type)}};
    if (impl->delivery != Delivery::Deferred) {  // over a network: never wait on the main thread
        CallAsync("chat.leave", std::move(args), [](BackendReturnObject result) {
            if (!result.IsSuccess()) Log::Debug("backend: leaving the channel failed - " + result.ToString());
        });
        return;
    }
    const BackendReturnObject result = Call("chat.leave", std::move(args));
    if (!result.IsSuccess()) Log::Debug("backend: leaving the channel failed - " + result.ToString());
}

void Backend::ChatToChannel(ChannelType type, const std::string& message) {
    json args{{"type", static_cast<int>(type)}, {"text", message}};
    if (impl->delivery != Delivery::Deferred) {
        CallAsync("chat.send", std::move(args), [](BackendReturnObject result) {
            if (!result.IsSuccess()) Log::Debug("backend: the chat line was not sent - " + result.ToString());
        });
        return;
    }
    const BackendReturnObject result = Call("chat.send", std::move(args));
    if (!result.IsSuccess()) Log::Debug("backend: the chat line was not sent - " + result.ToString());
}

// The transport gets the switch and the replacement character together, whichever of the two
// changed. Without pushed events the same pair goes out with each chat.poll.
void Backend::SetFilterUse(bool on) {
    filterOn = on;
    if (impl->transport) impl->transport->SetChatFilter(filterOn, EncodeUtf8(std::u32string(1, filterChar)));
}

void Backend::SetFilterReplacementChar(char32_t c) {
    filterChar = c;
    if (impl->transport) impl->transport->SetChatFilter(filterOn, EncodeUtf8(std::u32string(1, filterChar)));
}

bool Backend::IsOnline() const { return impl->transport && impl->transport->IsOnline(); }
uint64_t Backend::Reconnections() const { return impl->transport ? impl->transport->Reconnections() : 0; }

void Backend::Poll() {
    if (!IsLoggedIn()) return;
    if (impl->pushed) {
        PollPushed();
        return;
    }
    if (impl->delivery == Delivery::NonBlocking) return;  // fetching the events would wait: such a transport pushes them
    const BackendReturnObject result =
        Call("chat.poll", json{{"filter", filterOn}, {"replacement", EncodeUtf8(std::u32string(1, filterChar))}});
    if (!result.IsSuccess()) return;
    for (const json& e : result.GetReturnValuetoJSON()["events"]) {
        try {
            DeliverChatEvent(e);
        } catch (const json::exception&) {
            Log::Error("backend: malformed chat event dropped (a field of the wrong type)");
        }
    }
}

// The pushed events waiting in the transport, delivered here; nothing sent and, with none
// waiting, nothing allocated.
void Backend::PollPushed() {
    BackendTransport& transport = *impl->transport;
    if (transport.TakeChatRefused())  // the chat socket refused the session: renew it by a call
        CallAsync("user.info", json::object(), nullptr);
    if (impl->joined && impl->joined->reconnections != transport.Reconnections()) {
        // The link was lost and came back: the server may have forgotten the channel.
        impl->joined->reconnections = transport.Reconnections();
        const Impl::Joined& j = *impl->joined;
        CallAsync("chat.join", JoinArgs(j.type, j.host, j.port, j.uuid),
                  [](BackendReturnObject result) {
                      if (!result.IsSuccess()) Log::Debug("backend: joining the channel again failed - " + result.ToString());
                  });
    }
    if (!transport.TakeChatEvents(impl->chatEvents)) return;
    for (const json& e : impl->chatEvents) {
        try {
            DeliverChatEvent(e);
        } catch (const json::exception&) {
            Log::Error("backend: malformed chat event dropped (a field of the wrong type)");
        }
    }
    impl->chatEvents.clear();
}

namespace {

// A line's id in a chat event; 0 when it has none (an older server) or not a positive whole number.
int64_t LineIdOf(const nlohmann::json& e) {
    const auto it = e.find("lineId");
    if (it == e.end() || !it->is_number_integer()) return 0;
    const int64_t id = it->get<int64_t>();
    return id > 0 ? id : 0;
}

}  // namespace

void Backend::DeliverChatEvent(const nlohmann::json& e) {
    {
        if (!e.is_object() || !e.contains("event") || !e["event"].is_string()) {
            Log::Error("backend: malformed chat event dropped");
            return;
        }
        const std::string kind = e["event"].get<std::string>();
        // A category must be a whole number: a float would convert without a check.
        if (const auto c = e.find("category"); c != e.end() && (!c->is_number_integer() || *c < INT32_MIN || *c > INT32_MAX)) {
            Log::Error("backend: malformed chat event dropped (a field of the wrong type)");
            return;
        }
        ErrorInfo error;
        error.category = static_cast<ErrorCategory>(e.value("category", 0));
        error.reason = e.value("reason", std::string());
        const std::string code = e.value("reasonCode", std::string());
        if (code == "RepeatedChat" && !repeatedChatText.empty()) error.reason = repeatedChatText;
        if (code == "IdleTimeout" && !timeoutText.empty()) error.reason = timeoutText;
        SessionInfo who{e.value("nickname", std::string()), e.value("remote", false)};
        if (kind == "join") {
            if (chatHandlers.onJoinChannel) chatHandlers.onJoinChannel(error, who);
        } else if (kind == "leave") {
            if (chatHandlers.onLeaveChannel) chatHandlers.onLeaveChannel(error, who);
        } else if (kind == "offline") {
            if (chatHandlers.onSessionOfflineChannel) chatHandlers.onSessionOfflineChannel(error, who);
        } else if (kind == "list") {
            std::vector<SessionInfo> present;
            if (auto it = e.find("sessions"); it != e.end() && it->is_array())
                for (const json& s : *it)
                    if (s.is_object()) present.push_back({s.value("nickname", std::string()), s.value("remote", true)});
            if (chatHandlers.onSessionListInChannel) chatHandlers.onSessionListInChannel(present);
        } else if (kind == "chat") {
            const std::string text = e.value("text", std::string());
            const SessionInfo& sender = error.IsSuccess() ? who : SessionInfo::None();
            if (chatHandlers.onChatLine) chatHandlers.onChatLine(error, sender, text, error.IsSuccess() ? LineIdOf(e) : 0);
            else if (chatHandlers.onChat) chatHandlers.onChat(error, sender, text);
        } else if (kind == "remove") {
            if (const int64_t line = LineIdOf(e); line != 0 && chatHandlers.onRemoveChat) chatHandlers.onRemoveChat(line);
        } else if (chatHandlers.onException) {
            chatHandlers.onException("unknown chat event " + kind.substr(0, 32));
        }
    }
}

}  // namespace bh
