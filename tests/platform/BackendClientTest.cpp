// The client layer itself: completions delivered only inside DispatchCompletions on the calling
// (main) thread, in request order, chained requests a dispatch later; malformed service answers
// failing the call with a log line; and the helpers the game reads results with.
#include <algorithm>
#include <functional>
#include <thread>

#include "app/EmbeddedTransport.h"
#include "AllocationCounter.h"
#include "engine/Log.h"
#include "tests/service/ServiceFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;

// Exercises the backend client against the fixture's service, against transports that return
// canned text, and through the embedded configuration. A call given a callback stays queued until
// DispatchCompletions runs it, while the same call without one returns its result directly, so the
// tests check both what was answered and when it was delivered. Tests on the fixture's clients
// look into the service database with Query. Those on canned text build a Config, move the
// transport into it and the Config into a Backend, then read status codes and the recent log. That
// log is shared, so it is cleared just before the step whose messages matter.
class BackendClientTest : public ServiceTest {};

TEST_F(BackendClientTest, WorkerCompletionsWaitForDispatchOnTheMainThread) {
    // With Worker delivery the requests are answered without a dispatch, which lets the test tell
    // "answered" from "delivered". The sign-in below uses the direct form and leaves nothing
    // queued, otherwise the pending count of 3 would be off.
    Backend& client = NewClient(Backend::Delivery::Worker);
    ASSERT_TRUE(client.AuthorizeFederation(IdToken("acct-d1"), FederationType::Google, "gpgs").IsSuccess());
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> order;
    std::vector<std::thread::id> threads;
    for (const char* name : {"time", "info", "rows"}) {
        // The callback outlives its loop pass, so the name is captured by value. The two vectors
        // are captured by reference and must live until the dispatch below.
        auto record = [&, name](BackendReturnObject r) {
            order.push_back(std::string(name) + (r.IsSuccess() ? "" : " failed"));
            threads.push_back(std::this_thread::get_id());
        };
        if (std::string(name) == "time") client.GetServerTime(record);
        if (std::string(name) == "info") client.GetUserInfo(record);
        if (std::string(name) == "rows") client.GetMyData("Score", record);
    }
    // Blocks until the three requests have answers but runs no callback. Without this wait the
    // dispatch could find fewer than three answers ready.
    client.WaitForPending();
    EXPECT_TRUE(order.empty());  // answered, but not delivered
    // An answered request still counts as pending until its callback has been delivered.
    EXPECT_EQ(client.PendingCount(), 3u);
    EXPECT_EQ(client.DispatchCompletions(), 3u);
    EXPECT_EQ(order, (std::vector<std::string>{"time", "info", "rows"}));
    for (std::thread::id id : threads) EXPECT_EQ(id, mainThread);
    // A completion is delivered once, so a second dispatch finds nothing left.
    EXPECT_EQ(client.DispatchCompletions(), 0u);
}

TEST_F(BackendClientTest, DeferredRequestsRunAtDispatchAndChainedOnesAtTheNext) {
    Backend& client = LoggedIn("acct-d2");
    std::vector<std::string> order;
    // The insert's callback sends a second request while the dispatch that called it is still
    // running. That is the chained case: the log request must wait for the following dispatch.
    client.Insert("Score", Param().Add("Score", 0), [&](BackendReturnObject inserted) {
        order.push_back("insert " + inserted.GetStatusCode());
        client.InsertLog("BestScoreUpdateSuccess", Param().Add("content", "Success : 0"),
                         [&](BackendReturnObject logged) { order.push_back("log " + logged.GetStatusCode()); });
    });
    EXPECT_EQ(Query("SELECT COUNT(*) FROM score_rows"), std::vector<std::string>{"0"});  // not yet sent
    // Returns 1 although the callback has queued another request meanwhile, because a dispatch
    // handles only what was queued when it began. A callback that keeps sending requests therefore
    // cannot hold one dispatch forever.
    EXPECT_EQ(client.DispatchCompletions(), 1u);
    EXPECT_EQ(order, std::vector<std::string>{"insert 200"});
    EXPECT_EQ(client.PendingCount(), 1u);
    EXPECT_EQ(client.DispatchCompletions(), 1u);
    EXPECT_EQ(order, (std::vector<std::string>{"insert 200", "log 204"}));
    // Both columns are joined into one text, so a single comparison covers the log type and the
    // parameters, which are stored as a JSON object.
    EXPECT_EQ(Query("SELECT log_type || ' ' || content FROM game_logs"),
              std::vector<std::string>{R"(BestScoreUpdateSuccess {"content":"Success : 0"})"});
}

TEST_F(BackendClientTest, WorkerRequestsAndSynchronousCallsInterleave) {
    Backend& client = NewClient(Backend::Delivery::Worker);
    ASSERT_TRUE(client.AuthorizeFederation(IdToken("acct-d6"), FederationType::Google, "gpgs").IsSuccess());
    std::vector<int> order;
    int syncOk = 0;
    for (int i = 0; i < 40; ++i) {
        // The index is captured by value because the loop has moved on by the time the callback
        // runs. Failed requests are not recorded, so a missing number means a failure.
        client.InsertLog("Step", Param().Add("i", i), [&order, i](BackendReturnObject r) {
            if (r.IsSuccess()) order.push_back(i);
        });
        // The direct call is made while worker requests may still be under way. It has to return
        // its own answer and not one that belongs to a queued log insert.
        if (client.CheckNicknameDuplication("이름" + std::to_string(i)).IsSuccess()) ++syncOk;
        // Dispatches at i = 0, 7, 14, 21, 28 and 35. How many answers each one finds depends on
        // the worker's timing, so only the total and the order are checked at the end.
        if (i % 7 == 0) client.DispatchCompletions();
    }
    client.WaitForPending();
    client.DispatchCompletions();
    EXPECT_EQ(syncOk, 40);
    // Stops the test on a wrong size, because the loop below reads order[0] to order[39].
    ASSERT_EQ(order.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM game_logs"), std::vector<std::string>{"40"});
}

TEST_F(BackendClientTest, IdleDispatchAllocatesNothing) {
    // The game dispatches every frame; a frame without answers must stay allocation-free.
    Backend& deferred = LoggedIn("acct-d5");
    Backend& worker = NewClient(Backend::Delivery::Worker);
    // Both clients dispatch once before the counting starts, so work left over from the login or
    // from a first dispatch stays out of the measured window.
    deferred.DispatchCompletions();
    worker.DispatchCompletions();
    AllocationCounter::Start();
    std::size_t delivered = 0;
    // The results are only summed here and checked after Stop, since an expectation inside the
    // window could allocate and spoil the count.
    for (int frame = 0; frame < 40; ++frame) delivered += deferred.DispatchCompletions() + worker.DispatchCompletions();
    EXPECT_EQ(AllocationCounter::Stop(), 0);
    EXPECT_EQ(delivered, 0u);
}

TEST_F(BackendClientTest, TokenLoginCompletionGrantsTheSessionAtDelivery) {
    Backend& device = LoggedIn("acct-d3");
    Backend& restarted = NewClient();
    // The first client keeps its files in device0 and the second in device1, so copying the token
    // makes the second act as the same device after a restart. The copy happens after the second
    // client was built, so the login works only if the token is read at the login call or later.
    WriteBytes(dir / "device1" / BACKEND_TOKEN_FILE_NAME, ReadBytes(dir / "device0" / BACKEND_TOKEN_FILE_NAME));
    bool loggedInInCompletion = false;
    restarted.LoginWithTheBackendToken([&](BackendReturnObject r) {
        // IsLoggedIn is asked inside the callback: the session must already be in place when the
        // game hears of the success, so it can send its next request from there.
        loggedInInCompletion = r.IsSuccess() && restarted.IsLoggedIn();
    });
    EXPECT_FALSE(restarted.IsLoggedIn());
    restarted.DispatchCompletions();
    EXPECT_TRUE(loggedInInCompletion);
    // The token login on the second client does not end the first client's session.
    EXPECT_TRUE(device.IsLoggedIn());

    // No stored token: the failure also arrives only through the dispatch.
    Backend& fresh = NewClient();
    std::string status;
    fresh.LoginWithTheBackendToken([&](BackendReturnObject r) { status = r.GetStatusCode(); });
    EXPECT_TRUE(status.empty());
    fresh.DispatchCompletions();
    EXPECT_EQ(status, "401");
}

// A transport that answers every request with one fixed text.
class FixedTransport final : public BackendTransport {
public:
    explicit FixedTransport(std::string a) : answer(std::move(a)) {}
    // The request is ignored, so one text can serve as the answer to different operations.
    std::string Exchange(const std::string&) override { return answer; }
    std::string answer;
};

TEST_F(BackendClientTest, MalformedAnswersFailTheCallAndAreLogged) {
    // Each row breaks one rule of the answer format, and each must end in the same 502. That code
    // comes from the client itself, as no row carries it as a status. Some limits behind the rows:
    // 1e999 is beyond the largest double, about 1.8e308; the byte 0xff never occurs in UTF-8; and
    // a reader that recursed once per level would need 100000 nested calls for the deep list.
    const struct {
        const char* what;
        std::string answer;
    } cases[] = {
        {"not JSON", "<html>502</html>"},
        {"not an object", "[1,2]"},
        {"no status", R"({"body":{}})"},
        {"status out of range", R"({"status":42,"body":{}})"},
        {"status as text", R"({"status":"200","body":{}})"},
        {"no body", R"({"status":200})"},
        {"message not text", R"({"status":200,"message":5,"body":{"utcTime":"x"}})"},
        {"success without its value", R"({"status":200,"body":{}})"},
        {"value of the wrong type", R"({"status":200,"body":{"utcTime":17}})"},
        {"a number no double holds", R"({"status":200,"body":{"utcTime":"x","n":1e999}})"},
        {"status no double holds", R"({"status":2e999,"body":{}})"},
        {"inDate not text", R"({"status":200,"inDate":5,"body":{"utcTime":"x"}})"},
        {"nesting without end", R"({"status":200,"body":{"utcTime":"x","deep":)" + std::string(100000, '[') +
                                    std::string(100000, ']') + "}}"},
        {"not UTF-8", "{\"status\":200,\"body\":{\"utcTime\":\"\xff\"}}"},
        {"empty", ""},
        {"cut short", R"({"status":200,"body":{"utcTi)"},
    };
    for (const auto& c : cases) {
        Backend::Config config;
        // The Config owns its transport through a unique_ptr, so it can be moved but not copied,
        // and each case builds a new one.
        config.transport = std::make_unique<FixedTransport>(c.answer);
        config.tokenInMemory = true;
        Backend client(std::move(config));
        // Earlier cases log the same message, so without clearing, the check below would pass on a
        // line left by the previous row.
        Log::ClearRecent();
        const BackendReturnObject sync = client.GetServerTime();
        EXPECT_FALSE(sync.IsSuccess()) << c.what;
        EXPECT_EQ(sync.GetStatusCode(), "502") << c.what;
        // Checked before the callback form is called, so the line can only come from the direct
        // call.
        EXPECT_TRUE(Log::Contains("malformed answer to server.time")) << c.what;
        BackendReturnObject async;
        // The same bad answer goes through the queued path. The result is kept in a variable
        // outside the callback and read only after the dispatch.
        client.GetServerTime([&](BackendReturnObject r) { async = std::move(r); });
        client.DispatchCompletions();
        EXPECT_EQ(async.GetStatusCode(), "502") << c.what;
    }
    // Members the client only takes when they are texts are left out when they are not.
    const struct {
        const char* what;
        std::string answer;
    } odd[] = {
        {"credentials of the wrong type", R"({"status":200,"body":{"utcTime":"x","googleHash":7},"auth":{"session":5,"device":[1]}})"},
        {"credentials that are not an object", R"({"status":200,"body":{"utcTime":"x","googleHash":null},"auth":"s"})"},
    };
    // The mistyped members sit beside a valid status and utcTime, so the call as a whole succeeds.
    // A googleHash of 7 or null reads back as an empty text, and unusable credentials grant no
    // session, whether they arrive with Initialize or with a plain server time request.
    for (const auto& c : odd) {
        Backend::Config config;
        config.transport = std::make_unique<FixedTransport>(c.answer);
        config.tokenInMemory = true;
        Backend client(std::move(config));
        BackendReturnObject init;
        client.Initialize([&](BackendReturnObject r) { init = std::move(r); });
        EXPECT_EQ(client.DispatchCompletions(), 1u) << c.what;
        EXPECT_TRUE(init.IsSuccess()) << c.what;
        EXPECT_EQ(client.GetGoogleHash(), "") << c.what;
        EXPECT_FALSE(client.IsLoggedIn()) << c.what;
        EXPECT_TRUE(client.GetServerTime().IsSuccess()) << c.what;
        EXPECT_FALSE(client.IsLoggedIn()) << c.what;
    }

    // The same shapes well formed are taken as they are.
    Backend::Config config;
    // This is the counterpart to the tables above: a client that refused everything would pass the
    // first one, but not this.
    config.transport = std::make_unique<FixedTransport>(R"({"status":200,"body":{"utcTime":"2026-06-15T01:00:00.000Z"}})");
    Backend client(std::move(config));
    EXPECT_EQ(client.GetServerTime().GetReturnValuetoJSON()["utcTime"], "2026-06-15T01:00:00.000Z");
}

TEST_F(BackendClientTest, MalformedAnswersToLoginsAndInsertsAreRefused) {
    const struct {
        const char* what;
        std::string answer;
    } cases[] = {
        {"login without credentials", R"({"status":200,"body":{}})"},
        {"insert without its key", R"({"status":200,"body":{}})"},
        {"rows that are not a list", R"({"status":200,"body":{"rows":{}}})"},
    };
    // Every answer is given to a login, an insert and a rank list. Each operation misses something
    // it needs: the login has no credentials, the insert no key of the new row, the rank list no
    // array of rows. A status of 200 alone is therefore not enough for any of the three.
    for (const auto& c : cases) {
        Backend::Config config;
        config.transport = std::make_unique<FixedTransport>(c.answer);
        config.tokenInMemory = true;
        Backend client(std::move(config));
        EXPECT_EQ(client.AuthorizeFederation("x", FederationType::Google, "gpgs").GetStatusCode(), "502") << c.what;
        // A refused login must leave neither a session nor a stored token, or a later start could
        // try to log in with nothing usable.
        EXPECT_FALSE(client.IsLoggedIn());
        EXPECT_FALSE(client.HasStoredToken());
        std::string insert, rows;
        client.Insert("Score", Param().Add("Score", 0), [&](BackendReturnObject r) { insert = r.GetStatusCode(); });
        client.GetRankList(BACKEND_SCORE_RANK_UUID, 10, [&](BackendReturnObject r) { rows = r.GetStatusCode(); });
        client.DispatchCompletions();
        EXPECT_EQ(insert, "502") << c.what;
        EXPECT_EQ(rows, "502") << c.what;
    }
}

// Answers a login with credentials and a chat poll with a fixed event list.
class ChatScriptTransport final : public BackendTransport {
public:
    // JSON text of an array, pasted unparsed into the poll answer. It has to be set before the
    // transport is moved into the client's Config.
    std::string events;
    std::string Exchange(const std::string& request) override {
        const json r = json::parse(request);
        if (r["op"] == "login.federation")
            return R"({"status":200,"body":{},"auth":{"session":"s","device":"d"}})";
        // Every operation other than the federation login gets the event list.
        return R"({"status":200,"body":{"events":)" + events + "}}";
    }
};

TEST_F(BackendClientTest, MalformedChatEventsAreDroppedAndTheRestDelivered) {
    auto transport = std::make_unique<ChatScriptTransport>();
    // Eight entries, of which one is a usable chat line. The first six are dropped: a bare number,
    // a category that is text, a category far beyond any integer, an entry without "event", a
    // "remote" that is a number and a "text" that is a list. The seventh reaches onChat. The
    // eighth has the right shape but an unknown kind, so it goes to onException.
    transport->events = R"([5, {"event":"chat","category":"x"}, {"event":"chat","category":1e300}, {"kind":"chat"},
        {"event":"chat","category":0,"remote":1}, {"event":"chat","category":0,"text":["a"]},
        {"event":"chat","category":0,"nickname":"고래","remote":true,"text":"hi"}, {"event":"mystery"}])";
    Backend::Config config;
    config.transport = std::move(transport);  // no data directory: the token stays in memory
    Backend client(std::move(config));
    std::vector<std::string> lines;
    std::vector<std::string> exceptions;
    client.chatHandlers.onChat = [&](const ErrorInfo& e, const SessionInfo& s, const std::string& t) {
        lines.push_back(e.ToString() + " " + s.nickName + (s.isRemote ? "(remote)" : "") + ":" + t);
    };
    client.chatHandlers.onException = [&](const std::string& what) { exceptions.push_back(what); };
    // A token file may already lie in the working directory, so the test compares before and after
    // instead of demanding that none exists.
    const bool tokenFileBefore = std::filesystem::exists(BACKEND_TOKEN_FILE_NAME);
    client.Poll();  // not logged in: nothing asked, nothing delivered
    EXPECT_TRUE(lines.empty());
    // Polling asks for events only with a session, so the rest of the test makes no sense if this
    // login fails.
    ASSERT_TRUE(client.AuthorizeFederation("x", FederationType::Google, "gpgs").IsSuccess());
    EXPECT_TRUE(client.HasStoredToken());
    EXPECT_EQ(std::filesystem::exists(BACKEND_TOKEN_FILE_NAME), tokenFileBefore);  // not in the working directory
    Log::ClearRecent();
    client.Poll();
    // The comparison covers the whole list, so it also proves that no malformed entry got through
    // with default values.
    EXPECT_EQ(lines, std::vector<std::string>{"Success 고래(remote):hi"});
    EXPECT_EQ(exceptions, std::vector<std::string>{"unknown chat event mystery"});
    EXPECT_TRUE(Log::Contains("malformed chat event dropped (a field of the wrong type)"));
    EXPECT_TRUE(Log::Contains("malformed chat event dropped"));
}

TEST(BackendResultTest, TypedColumnsAndTextForm) {
    // A typed column is an object whose single key names the type, such as {"N":"12"}.
    // TypedColumnText returns the value inside as text, turning true into "true". A plain value,
    // an empty object, a missing column and a row that is not an object all give nullopt.
    const json row = {{"nickname", {{"S", "고래"}}}, {"score", {{"N", "12"}}}, {"old", {{"BOOL", true}}},
                      {"plain", "x"}, {"empty", json::object()}};
    EXPECT_EQ(TypedColumnText(row, "nickname"), "고래");
    EXPECT_EQ(TypedColumnText(row, "score"), "12");
    EXPECT_EQ(TypedColumnText(row, "old"), "true");
    EXPECT_EQ(TypedColumnText(row, "plain"), std::nullopt);
    EXPECT_EQ(TypedColumnText(row, "empty"), std::nullopt);
    EXPECT_EQ(TypedColumnText(row, "missing"), std::nullopt);
    EXPECT_EQ(TypedColumnText(json::array(), "x"), std::nullopt);

    BackendReturnObject r("409", "DuplicatedParameterException", "the nickname is taken", json{{"a", 1}});
    EXPECT_FALSE(r.IsSuccess());
    EXPECT_EQ(r.ToString(),
              "StatusCode : 409, ErrorCode : DuplicatedParameterException, Message : the nickname is taken, ReturnValue : {\"a\":1}");
    r.Clear();
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_FALSE(r.IsSuccess());
    EXPECT_TRUE(r.GetReturnValuetoJSON().empty());
    for (const char* status : {"200", "201", "204"}) EXPECT_TRUE(BackendReturnObject(status, "", "", {}).IsSuccess());
    // Success takes exactly three characters starting with 2: "2" and "2000" mark the length rule,
    // "302" the first digit.
    for (const char* status : {"", "2", "2000", "302", "400", "502"})
        EXPECT_FALSE(BackendReturnObject(status, "", "", {}).IsSuccess()) << status;
}

TEST_F(BackendClientTest, ServerTimeIsTheServiceClockInUtc) {
    Backend& client = NewClient();
    EXPECT_EQ(client.GetServerTime().GetReturnValuetoJSON()["utcTime"], "2026-06-15T01:00:00.000Z");
    // 01:00 plus 19 hours 30 minutes is 20:30 on the same day. The afternoon value also shows that
    // hours are written in 24-hour form, and the jump shows that the fixture's clock is used, not
    // the machine's.
    Advance(std::chrono::hours(19) + std::chrono::minutes(30));
    EXPECT_EQ(client.GetServerTime().GetReturnValuetoJSON()["utcTime"], "2026-06-15T20:30:00.000Z");
}

TEST_F(BackendClientTest, EmbeddedServiceOpensBesideTheSaveAndTrustsTheKeyItIsGiven) {
    // The directory has to exist before the service opens its database there; the last part of
    // this test shows that missing parents make the opening fail.
    std::filesystem::create_directories(dir.path / "install");
    Backend::Config config = EmbeddedBackendConfig(dir.path / "install", TrustedKeys().publicPem);
    Backend client(std::move(config));
    ASSERT_TRUE(client.OpenError().empty()) << client.OpenError();
    EXPECT_TRUE(std::filesystem::exists(dir.path / "install" / BACKEND_DB_FILE_NAME));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "install" / "save.sqlite"));
    IdTokenClaims claims{"acct-d4", "n", std::time(nullptr), std::time(nullptr) + 600};
    // The claims are the same in both logins and only the signing key differs, so the refusal
    // comes from the signature and not from the account or the times.
    EXPECT_FALSE(client.AuthorizeFederation(SignIdToken(claims, StrangerKeys().privatePem), FederationType::Google, "gpgs")
                     .IsSuccess());
    EXPECT_TRUE(client.AuthorizeFederation(SignIdToken(claims, TrustedKeys().privatePem), FederationType::Google, "gpgs")
                    .IsSuccess());
    // An unopenable database leaves a client whose every call fails plainly.
    Backend::Config broken = EmbeddedBackendConfig(dir.path / "missing" / "nested");
    // The constructor does not throw when the database cannot be opened. The reason is kept in
    // OpenError, and calls then answer 503.
    Backend none(std::move(broken));
    EXPECT_FALSE(none.OpenError().empty());
    EXPECT_EQ(none.GetServerTime().GetStatusCode(), "503");
}

// The database files in `dir` that an unreadable service database was moved to (not their journals).
std::vector<std::filesystem::path> MovedAside(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Journal files moved along with the database share its new name plus a suffix, so they
        // match the prefix below too and would be counted as further databases.
        const bool journal = name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal");
        if (name.starts_with(std::string(BACKEND_DB_FILE_NAME) + ".unreadable-") && !journal) out.push_back(entry.path());
    }
    // A directory is listed in no particular order, so sorting gives the caller a stable result.
    std::sort(out.begin(), out.end());
    return out;
}

int LinesWith(std::string_view fragment) { return static_cast<int>(Log::Count(fragment)); }

// A service database that is not one, or whose pages are damaged, no longer switches the online
// services off: it is kept aside with its journal, the service starts afresh and says so once.
TEST_F(BackendClientTest, AnUnreadableServiceDatabaseIsKeptAsideAndAFreshOneServes) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& db)> damage;
    };
    const Case cases[] = {
        {"not a database",
         [](const std::filesystem::path& db) {
             // A SQLite file opens with a fixed header text, which 8192 letters x do not contain,
             // so this cannot be taken for a database.
             WriteBytes(db, std::string(8192, 'x'));
             WriteBytes(std::filesystem::path(db.native() + "-wal"), "a journal that belongs to it");
         }},
        {"damaged pages",
         [](const std::filesystem::path& db) {
             {
                 // A real client creates a valid database first. The inner scope destroys it
                 // before the file is read back, so nothing holds the file open while it is
                 // overwritten.
                 Backend::Config config = EmbeddedBackendConfig(db.parent_path());
                 Backend first(std::move(config));
                 ASSERT_TRUE(first.OpenError().empty()) << first.OpenError();
             }
             std::string bytes = ReadBytes(db);
             ASSERT_GE(bytes.size(), 4u * 4096u);
             // The first 4096 bytes stay as they are, so the file still begins like a database and
             // the damage shows only when later pages are read. The rest gets a fixed pattern:
             // byte 4096 becomes 0 and byte 4097 becomes 131.
             for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) & 0xff);
             WriteBytes(db, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own directory, so the file kept by one does not count towards the
        // other.
        const std::filesystem::path install = dir.path / "install" / c.what;
        std::filesystem::create_directories(install);
        const std::filesystem::path db = install / BACKEND_DB_FILE_NAME;
        c.damage(db);
        // Read before the client starts, as the reference for the byte-for-byte comparison with
        // the kept file.
        const std::string damaged = ReadBytes(db);

        Log::ClearRecent();
        {
            // The inner scope closes this client before the files are examined and before the
            // second start.
            Backend::Config config = EmbeddedBackendConfig(install);
            Backend client(std::move(config));
            EXPECT_TRUE(client.OpenError().empty()) << client.OpenError();
            EXPECT_EQ(client.GetServerTime().GetStatusCode(), "200") << "the online services are on";
        }
        EXPECT_EQ(LinesWith("started a fresh service database"), 1);
        const std::vector<std::filesystem::path> kept = MovedAside(install);
        ASSERT_EQ(kept.size(), 1u) << "the damaged file is kept, under one name";
        EXPECT_EQ(ReadBytes(kept[0]), damaged) << "byte for byte";
        if (std::string_view(c.what) == "not a database") {
            // The journal must follow its database under the matching new name. Left under the old
            // name, it would sit beside the fresh database, to which it does not belong.
            EXPECT_EQ(ReadBytes(std::filesystem::path(kept[0].native() + "-wal")), "a journal that belongs to it");
            EXPECT_FALSE(std::filesystem::exists(db.native() + "-wal.unreadable")) << "the journal went with it";
        }

        // The fresh database is healthy: the next start says nothing and moves nothing.
        Log::ClearRecent();
        Backend::Config again = EmbeddedBackendConfig(install);
        Backend next(std::move(again));
        EXPECT_TRUE(next.OpenError().empty()) << next.OpenError();
        EXPECT_EQ(LinesWith("unreadable"), 0);
        // Still one: the file kept by the first start, neither removed nor joined by another.
        EXPECT_EQ(MovedAside(install).size(), 1u);
    }
}

}  // namespace
}  // namespace bh::test
