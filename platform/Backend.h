// The backend client: what the game's online managers call to reach the game backend (login, user
// info and nickname, the "Score" table, ranks, log entries, coupons, server time and chat). It turns
// each call into a request for a backend service and each answer into a BackendReturnObject, carried
// by the transport the program hands in: the embedded service in this process, or a server over
// HTTP; any transport that carries the same request and answer texts can stand in for them.
// It owns the device's stored login token file and the session; the service owns every rule.
// It does not own engine objects: completions run only inside DispatchCompletions(), chat events
// only inside Poll(), both called by the game on the main thread once per frame.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// How long a call may wait for its answer: a synchronous one (its caller waits), and one on the
// client's worker thread.
inline constexpr std::chrono::milliseconds BACKEND_SYNC_CALL_TIMEOUT{3000};
inline constexpr std::chrono::milliseconds BACKEND_ASYNC_CALL_TIMEOUT{8000};

inline constexpr const char* BACKEND_DB_FILE_NAME = "backend.sqlite";
inline constexpr const char* BACKEND_TOKEN_FILE_NAME = "backend_token";
// The rank the embedded service builds on the "Score" table's "Score" column (highest first).
inline constexpr const char* BACKEND_SCORE_RANK_UUID = "8e2f3a1c-5b7d-4c19-9a60-0d4e7b2c1f58";

// One backend answer. Usage:
//   bro.IsSuccess()                 2xx status
//   bro.GetStatusCode()             "200", "204", "400", "401", "404", "409", "502"... as text
//   bro.GetErrorCode()              short machine word for a failure ("BadParameterException"...)
//   bro.GetMessage()                human text; coupon failures carry the Korean phrases the game
//                                   searches for ("이미 사용되었거나", "전부 사용 된 쿠폰입니다",
//                                   "이미 사용하신 쿠폰입니다.")
//   bro.GetReturnValuetoJSON()      the returned JSON (an empty object when none); shapes below
//   bro.GetInDate()                 for an insert: the key of the created row, else empty
//   bro.ToString()                  one line for the debug log; never holds a token or key
// Return value shapes:
//   server time      {"utcTime": "2026-06-15T03:00:00.000Z"}
//   user info        {"row": {"nickname": "name" | null, "inDate": "...", "gamerId": "..."}}
//   own table rows   {"rows": [{"Score": {"N": "0"}, "inDate": {"S": "..."}, "updatedAt": {"S": "..."}}]}
//   rank rows        {"rows": [{"nickname": {"S": "name"}, "score": {"N": "12"}, "rank": {"N": "1"},
//                               "index": {"N": "0"}, "inDate": {"S": "..."}}], "totalCount": 3}
//                    ("nickname" is absent for a player without a nickname; equal scores share a rank)
//   coupon list      {"rows": [{"title": {"S": ...}, "uuid": {"S": ...}, "type": {"S": "serial"|"single"},
//                               "old": {"BOOL": false}}]}   (old: past its last day)
//   chat status      {"chatServerStatus": {"chatServer": "y"}}   ("n" when the chat server is down)
//   channel list     {"rows": [{"uuid": "...", "joinedUserCount": 3, "maxUserCount": 100,
//                               "serverHostName": "chat.embedded", "serverPort": "7000", "alias": "..."}]}
// A default-constructed record is empty (IsEmpty()), neither success nor a real failure.
class BackendReturnObject {
public:
    BackendReturnObject() = default;
    BackendReturnObject(std::string statusCode, std::string errorCode, std::string message, nlohmann::json value,
                        std::string inDate = {});

    bool IsSuccess() const;
    bool IsServerError() const;  // a 5xx status (the service failed, not the request)
    bool IsEmpty() const { return statusCode.empty(); }
    const std::string& GetStatusCode() const { return statusCode; }
    const std::string& GetErrorCode() const { return errorCode; }
    const std::string& GetMessage() const { return message; }
    const nlohmann::json& GetReturnValuetoJSON() const { return returnValue; }
    const std::string& GetInDate() const { return inDate; }
    std::string ToString() const;
    // Empties the record, the login credentials it may carry included.
    void Clear();

private:
    friend class Backend;
    std::string statusCode;
    std::string errorCode;
    std::string message;
    nlohmann::json returnValue = nlohmann::json::object();
    std::string inDate;
    std::string deviceToken;   // a login answer's token for SaveToken; never shown
    std::string sessionGrant;  // a login answer's session, taken by the client at delivery
};

// The text of a typed column of a table or rank row: row[column] is {"S": "text"} or {"N": "12"}
// (or {"BOOL": true}); the value of its first member as text. Empty optional when the column is
// missing or not an object with a member.
std::optional<std::string> TypedColumnText(const nlohmann::json& row, std::string_view column);

// A parameter set for inserts, updates and log entries: column or key → value.
class Param {
public:
    Param& Add(const std::string& key, int32_t value);
    Param& Add(const std::string& key, int64_t value);
    Param& Add(const std::string& key, bool value);
    Param& Add(const std::string& key, std::string value);
    Param& Add(const std::string& key, const char* value) { return Add(key, std::string(value)); }
    const nlohmann::json& Values() const { return values; }

private:
    nlohmann::json values = nlohmann::json::object();
};

using BackendCallback = std::function<void(BackendReturnObject)>;

enum class FederationType { Google };

// Chat. The chat service's enumerations (8-bit channel type; error categories as numbers).
enum class ChannelType : uint8_t { Public = 0, Guild = 1, Private = 2, None = 3 };

enum class ErrorCategory : int32_t {
    Success = 0,
    Exception = 1,
    NotConnected = 2,
    ChannelNotFound = 3,
    ChannelFull = 4,
    NotInChannel = 5,
    AlreadyInChannel = 6,
    BadMessage = 7,
    NoNickname = 8,
    Timeout = 9,
    Unauthorized = 10,
    ServerError = 11,
    BannedChat = 12,  // a line the service refused (a repeated line, the idle time-out notice, a mute or ban)
};

// The error record of a chat event or join: success, or a category with a reason text.
struct ErrorInfo {
    ErrorCategory category = ErrorCategory::Success;
    std::string reason;
    bool IsSuccess() const { return category == ErrorCategory::Success; }
    std::string ToString() const;  // "Success" or "<category number> : <reason>"
};

// The connection record of a player in a chat event; None() is the record of system lines.
struct SessionInfo {
    std::string nickName;
    bool isRemote = false;  // another player, not this client's own
    bool IsNone() const { return nickName.empty() && !isRemote; }
    static const SessionInfo& None();
};

// Handlers the chat client calls inside Poll(), on the caller's thread, in the service's order.
struct ChatHandlers {
    std::function<void(const ErrorInfo&, const SessionInfo&)> onJoinChannel;           // someone joined (self too)
    std::function<void(const ErrorInfo&, const SessionInfo&)> onLeaveChannel;          // this client left / was removed
    std::function<void(const ErrorInfo&, const SessionInfo&)> onSessionOfflineChannel;  // another player left
    std::function<void(const std::vector<SessionInfo>&)> onSessionListInChannel;       // players present at join
    // a line (error Success), or a refused line / notice (category BannedChat, the reason its text)
    std::function<void(const ErrorInfo&, const SessionInfo&, const std::string&)> onChat;
    // The same with the line's id (0 for a refusal or notice); called in place of onChat when set.
    std::function<void(const ErrorInfo&, const SessionInfo&, const std::string&, int64_t lineId)> onChatLine;
    // An operator removed the line with that id: a client that shows it drops it.
    std::function<void(int64_t lineId)> onRemoveChat;
    std::function<void(const std::string&)> onException;
};

// How a request travels: a text request in, a text answer out. The program's embedded transport
// hands the text to a BackendService in this process; a test may stand in one that answers anything.
class BackendTransport {
public:
    virtual ~BackendTransport() = default;
    // Called from the main thread (synchronous calls, chat) and from the client's worker thread
    // (Delivery::Worker) at once: must be thread-safe. The in-process one is (the service locks).
    virtual std::string Exchange(const std::string& request) = 0;
    // The same with a deadline: a transport that can wait (a network) answers within `timeout`.
    virtual std::string ExchangeWithin(const std::string& request, std::chrono::milliseconds timeout) {
        (void)timeout;
        return Exchange(request);
    }
    // Starts an exchange that answers later without blocking its caller (a program without threads,
    // such as a browser page): `done` receives the answer text within `timeout`, on the caller's
    // thread, inside this call or later; never after the transport is destroyed. False when the
    // transport cannot (the default): such a transport serves the blocking deliveries only.
    virtual bool StartExchange(const std::string& request, std::chrono::milliseconds timeout,
                               std::function<void(std::string answer)> done) {
        (void)request;
        (void)timeout;
        (void)done;
        return false;
    }

    // Chat events pushed by the transport (a server's WebSocket) instead of fetched by "chat.poll".
    virtual bool PushesChatEvents() const { return false; }
    // The client's current session (empty: logged out), for a push channel that needs one.
    virtual void SetSession(const std::string& session) { (void)session; }
    // Moves the pushed events that arrived into `out` (which the caller has emptied); false when
    // there were none. Never allocates when there are none.
    virtual bool TakeChatEvents(std::vector<nlohmann::json>& out) {
        (void)out;
        return false;
    }
    // Whether the service can be reached now.
    virtual bool IsOnline() const { return true; }
    // How many times the link came back after being lost (a channel joined before must be joined again).
    virtual uint64_t Reconnections() const { return 0; }
    // The word filter a push channel applies to this client's events (its replacement character
    // as UTF-8).
    virtual void SetChatFilter(bool on, const std::string& replacement) {
        (void)on;
        (void)replacement;
    }
    // True once after the push channel refused the session (it must be renewed).
    virtual bool TakeChatRefused() { return false; }
    // Appends the transport's own lines for the game's log (written on the main thread); false
    // when there were none.
    virtual bool TakeLog(std::vector<std::string>& lines) {
        (void)lines;
        return false;
    }
};

class Backend {
public:
    enum class Delivery {
        Deferred,  // asynchronous requests run at the start of the next DispatchCompletions (reproducible frames)
        Worker,    // asynchronous requests run on a worker thread at once; answers wait for DispatchCompletions
        // Asynchronous requests are handed at once, one at a time in request order, to the transport's
        // StartExchange on the caller's thread; answers wait for DispatchCompletions. For a program
        // without threads: no call waits, and the synchronous forms below refuse with "501".
        NonBlocking,
    };

    struct Config {
        // Where the token file lives; empty: the token in memory.
        std::filesystem::path dataDir;
        // How requests travel. Null when the program could not open one: every call then fails
        // with status "503" and `unavailable` says why.
        std::unique_ptr<BackendTransport> transport;
        std::string unavailable;
        Delivery delivery = Delivery::Deferred;
        // Keep the device token in memory only (no file): tests that must not touch the disk.
        bool tokenInMemory = false;
        // How long an asynchronous request may wait for its answer. NonBlocking also gives up on
        // its own a second after it, should the transport never answer.
        std::chrono::milliseconds asyncTimeout = BACKEND_ASYNC_CALL_TIMEOUT;
    };

    // Opens the client. Without a transport the client still exists and every call fails with
    // status "503"; OpenError() says why.
    explicit Backend(Config config);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    const std::string& OpenError() const { return openError; }

    // --- Start-up (no session needed) ---
    // Asynchronous; the completion's result is a success once the service answered.
    void Initialize(BackendCallback completion);
    bool IsInitialized() const { return initialized; }
    std::string GetGoogleHash() const { return googleHash; }  // empty in the embedded service
    void GetServerTime(BackendCallback completion);

    // --- Login (no session needed) ---
    // Logs in with the token stored on the device by an earlier SaveToken. Without one the result
    // is a failure ("401" / "NoStoredToken"). A success carries a fresh device token (the old one is
    // spent) that SaveToken(result) must store, or the next token login fails.
    void LoginWithTheBackendToken(BackendCallback completion);
    bool HasStoredToken() const;
    // Opens a new account for this device alone (no games account), at its first contact: a success
    // carries a session and a device token for SaveToken, as a token login's does.
    void LoginAsNewDevice(BackendCallback completion);
    // How many times a device token was stored (SaveToken, a federated login, a renewal): the
    // program may copy the token file somewhere durable after each.
    uint64_t TokenWrites() const;
    // Stores the device token a login result carries (file 0600); a record without one changes nothing.
    void SaveToken(const BackendReturnObject& loginResult);
    // Federated login with the games service's signed ID token; `accessToken` empty for a missing
    // token (refused, "400"). The session's device token is stored by the client itself (before the
    // completion runs), so the next start can log in by token.
    void AuthorizeFederation(const std::string& accessToken, FederationType type, const std::string& extra,
                             BackendCallback completion);
    bool IsLoggedIn() const;
    // Whether the service can be reached now (the embedded one always, once open; a server while
    // its link holds), and how many times a lost link came back.
    bool IsOnline() const;
    uint64_t Reconnections() const;
    // Whether the service refused this account as suspended by an operator (a login or a call
    // answered 403 with the category "AccountSuspended"), until a later login succeeds.
    bool IsSuspended() const { return suspended; }
    // Ends every session of the account (on every device) and forgets the stored token.
    void Logout();

    // --- Everything below needs a logged-in session; without one the result is "401". A call the
    // service refuses because the session expired logs in again once with the stored device token
    // and is repeated; only when that fails is the "401" delivered. ---
    void GetUserInfo(BackendCallback completion);
    // Success when the name may be used; "400" blank / too long / bad characters, "409" taken
    // (names compared after Unicode NFC normalisation).
    void CheckNicknameDuplication(const std::string& nickname, BackendCallback completion);
    void UpdateNickname(const std::string& nickname, BackendCallback completion);

    // The caller's own rows of a table ("Score"), an insert (result's GetInDate() is the new key), an update.
    void GetMyData(const std::string& table, BackendCallback completion);
    void Insert(const std::string& table, const Param& values, BackendCallback completion);
    void Update(const std::string& table, const std::string& inDate, const Param& values, BackendCallback completion);

    // Rank list (limit 1..100) and the caller's own entry with `gap` neighbours above and below (0..25).
    void GetRankList(const std::string& rankUuid, int32_t limit, BackendCallback completion);
    void GetMyRank(const std::string& rankUuid, int32_t gap, BackendCallback completion);

    void InsertLog(const std::string& logType, const Param& values, BackendCallback completion);

    void GetCouponList(BackendCallback completion);
    void UseCoupon(const std::string& code, BackendCallback completion);

    // --- Chat (session needed). ---
    void GetChatStatus(BackendCallback completion);
    void GetChannelList(ChannelType type, BackendCallback completion);
    // Joins; the completion receives the join's own error record. The join's events arrive in later Polls.
    void JoinChannel(ChannelType type, const std::string& host, uint16_t port, const std::string& channelUuid,
                     std::function<void(const ErrorInfo&)> completion);
    void LeaveChannel(ChannelType type);
    // Sends a line; it comes back to this client through onChat like everyone's lines.
    void ChatToChannel(ChannelType type, const std::string& message);
    // Fetches the pending chat events and calls the handlers, inside this call.
    void Poll();
    void SetFilterUse(bool on);
    void SetFilterReplacementChar(char32_t c);
    void SetRepeatedChatBlockMessage(std::string text) { repeatedChatText = std::move(text); }
    void SetTimeoutMessage(std::string text) { timeoutText = std::move(text); }
    ChatHandlers chatHandlers;

    // --- Synchronous forms, for tools and tests that drive a client directly: the caller waits for
    // the answer (up to BACKEND_SYNC_CALL_TIMEOUT), so the game's frame never calls them. ---
    BackendReturnObject GetServerTime();
    BackendReturnObject AuthorizeFederation(const std::string& accessToken, FederationType type,
                                            const std::string& extra);
    BackendReturnObject CheckNicknameDuplication(const std::string& nickname);
    BackendReturnObject GetCouponList();
    BackendReturnObject UseCoupon(const std::string& code);
    BackendReturnObject GetChatStatus();
    BackendReturnObject GetChannelList(ChannelType type);
    void JoinChannel(ChannelType type, const std::string& host, uint16_t port, const std::string& channelUuid,
                     ErrorInfo& error);

    // --- Delivery ---
    // Runs (Deferred) or collects (Worker) the finished asynchronous requests and calls their
    // completions in request order, inside this call. Completions that start new requests see them
    // delivered in a later call. Returns the number of completions run. No allocation when idle.
    std::size_t DispatchCompletions();
    // Blocks until every request issued so far has its answer waiting (Worker); Deferred and
    // NonBlocking (which cannot wait): no-op.
    void WaitForPending();
    std::size_t PendingCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::string openError;
    bool initialized = false;
    bool suspended = false;
    std::string googleHash;
    bool filterOn = false;
    char32_t filterChar = U'*';
    std::string repeatedChatText;
    std::string timeoutText;

    BackendReturnObject Call(const std::string& op, nlohmann::json args);
    void CallAsync(std::string op, nlohmann::json args, BackendCallback completion);
    void DeliverChatEvent(const nlohmann::json& event);
    static nlohmann::json FederationArgs(const std::string& accessToken, FederationType type, const std::string& extra);
    static nlohmann::json JoinArgs(ChannelType type, const std::string& host, uint16_t port, const std::string& uuid);
    // The join's error record from its answer; on success the channel is remembered for re-joins.
    ErrorInfo Joined(const BackendReturnObject& result, ChannelType type, const std::string& host, uint16_t port,
                     const std::string& uuid);
    void PollPushed();
};

}  // namespace bh
