#include "service/BackendService.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "service/Accounts.h"
#include "service/ChatOps.h"
#include "service/Coupons.h"
#include "service/GameLogs.h"
#include "service/Operation.h"
#include "service/RankIndex.h"
#include "service/RedisLink.h"
#include "service/RowKeys.h"
#include "service/ScoreTables.h"
#include "service/Sql.h"
#include "service/StorePool.h"

namespace bh {

using namespace ops;

// The operations that write to the store; every other one only reads.
bool WritingOperation(std::string_view op) {
    static constexpr std::string_view WRITERS[] = {"login.token",  "login.federation", "logout",     "nickname.update",
                                                   "table.insert", "table.update",     "log.insert", "coupon.use"};
    return std::find(std::begin(WRITERS), std::end(WRITERS), op) != std::end(WRITERS);
}

// The writers whose rule reads before it writes (a token spent once, a coupon's uses, a nickname
// for one account): on PostgreSQL they run SERIALIZABLE. The other writers are kept by their WHERE
// and the unique keys, and run READ COMMITTED: a federated login's one account per subject and a
// player's one Score row are the keys' (the racer that loses one runs again and finds the row), and
// SERIALIZABLE would only make concurrent first contacts refuse each other over index pages.
bool RuleOperation(std::string_view op) {
    static constexpr std::string_view RULES[] = {"login.token", "nickname.update", "coupon.use"};
    return std::find(std::begin(RULES), std::end(RULES), op) != std::end(RULES);
}

BackendService::BackendService(BackendServiceConfig settings) : config(std::move(settings)) {
    rowKeys = std::make_unique<RowKeys>(config.clock);
    chat = std::make_unique<ChatOps>(config);
    accounts = std::make_unique<Accounts>(config, *chat);
    tables = std::make_unique<ScoreTables>(config);
    coupons = std::make_unique<Coupons>();
    logs = std::make_unique<GameLogs>();
}

BackendService::~BackendService() {
    tables->StopIndex();  // its keeper reads the store through the pool: it stops before the pool goes
}

std::shared_ptr<BackendService> BackendService::Open(BackendServiceConfig config, std::string& error) {
    std::shared_ptr<BackendService> service = OpenStore(std::move(config), error);
    if (!service || service->config.redisUrl.empty()) return service;
    RedisLinkSettings linkSettings;
    auto link = RedisLink::Open(service->config.redisUrl, linkSettings, error);
    if (!link) return nullptr;
    RankIndexSettings rank;
    rank.rankUuid = SCORE_RANK_UUID;
    rank.log = service->config.log;
    StorePool* pool = service->pool.get();  // the index is the service's, and ends first (destructor)
    rank.loadAll = [pool](std::vector<RankEntry>& rows) {
        StorePool::Lease connection(*pool);
        return ScoreTables::LoadRows(*connection, rows);
    };
    service->tables->UseIndex(std::make_unique<RankIndex>(std::shared_ptr<RedisLink>(std::move(link)), std::move(rank)));
    return service;
}

std::shared_ptr<BackendService> BackendService::OpenStore(BackendServiceConfig config, std::string& error) {
    std::shared_ptr<BackendService> service(new BackendService(std::move(config)));
    if (!service->config.redisUrl.empty() && !service->chat->OpenInRedis(error)) return nullptr;
    const bool examples = service->config.seedExamples;
    const StorePool::Seed seed = [examples](SqlDatabase& first, const char*& step) {
        if (!Coupons::Seed(first, examples)) {
            step = "cannot seed the coupons";
            return false;
        }
        if (!RowKeys::Start(first)) {
            step = "cannot start the row keys";
            return false;
        }
        return true;
    };
    service->pool = StorePool::Open(service->config, seed, error);
    if (!service->pool) return nullptr;
    if (!service->config.databaseUrl.empty() && !service->rowKeys->OpenKeyConnection(service->config.databaseUrl, error))
        return nullptr;
    return service;
}

void BackendService::SetChatServerUp(bool up) { chat->SetServerUp(up); }

BackendService::RankAnswers BackendService::RankAnswerCounts() const { return tables->AnswerCounts(); }

bool BackendService::RankIndexReady(std::chrono::milliseconds within) { return tables->IndexReady(within); }

json BackendService::Handle(const json& request) {
    std::optional<RankEntry> rankWrite;
    json answer = HandleInStore(request, rankWrite);
    // The store holds the row now (committed): the index follows, or is marked for a rebuild.
    if (rankWrite) tables->Committed(*rankWrite);
    return answer;
}

json BackendService::HandleInStore(const json& request, std::optional<RankEntry>& rankWrite) {
    const json* op = request.is_object() && request.contains("op") ? &request["op"] : nullptr;
    const std::string_view name = op != nullptr && op->is_string() ? std::string_view(op->get_ref<const std::string&>())
                                                                   : std::string_view();
    const bool writes = WritingOperation(name);
    StorePool::Lease connection(*pool);
    SqlDatabase& store = *connection;
    // PostgreSQL: a writer that may make a row key takes the next one first, in a statement of its
    // own that commits at once, so that such writers (of every process) neither queue on the key row
    // for the length of their transactions nor refuse each other over it. A key left unused is a gap.
    int64_t reservedKeyMs = 0;
    if (store.Dialect() == SqlDialect::Postgres && RowKeys::KeyMaking(name)) {
        reservedKeyMs = rowKeys->Reserve();
        if (reservedKeyMs == 0) return pool->Fault(rowKeys->KeyConnection(), "cannot take a row key", writes);
    }
    const auto serve = [&](bool& failed) {
        Request r{store, ClockMs(config.clock)};
        r.writes = writes;
        r.reservedKeyMs = reservedKeyMs;
        rankWrite.reset();
        json answer;
        try {
            answer = Serve(request, r);
        } catch (const std::exception&) {
            // A value of an unexpected JSON type deep in a handler: the request was malformed.
            answer = {{"status", 400}, {"errorCode", "BadParameterException"},
                      {"message", "the request holds a value of the wrong type"}, {"body", json::object()}};
            failed = true;
        }
        failed = failed || r.failed;
        rankWrite = std::move(r.rankWrite);
        return answer;
    };
    bool committed = false;
    json answer = pool->Transact(store, name, writes, RuleOperation(name), serve, committed);
    if (!committed) rankWrite.reset();  // a Score row the store does not hold is not the index's
    return answer;
}

json BackendService::Serve(const json& request, Request& r) {
    Answer answer;
    auto op = request.is_object() ? request.find("op") : request.end();
    const json empty = json::object();
    const json* argsPtr = &empty;
    if (request.is_object())
        if (auto it = request.find("args"); it != request.end()) argsPtr = &*it;
    const json& args = *argsPtr;
    if (!request.is_object() || op == request.end() || !op->is_string()) {
        answer = BadParameter("the request must be an object with a text \"op\"");
    } else if (!args.is_object()) {
        answer = BadParameter("\"args\" must be an object");
    } else {
        const std::string& name = op->get_ref<const std::string&>();
        if (name == "init") answer = Ok(json{{"googleHash", ""}});
        else if (name == "server.time") answer = Ok(json{{"utcTime", IsoUtc(r.nowMs)}});
        else if (name == "login.token") answer = accounts->LoginToken(r, args);
        else if (name == "login.federation") answer = accounts->LoginFederation(r, args);
        else {
            // The signed-in operations, each routed to its concern once the session is checked.
            using Handler = Answer (*)(BackendService&, Request&, const json&);
            static const std::map<std::string, Handler, std::less<>> handlers = {
                {"logout", [](BackendService& s, Request& q, const json&) { return s.accounts->Logout(q); }},
                {"user.info", [](BackendService& s, Request& q, const json&) { return s.accounts->UserInfo(q); }},
                {"nickname.check", [](BackendService& s, Request& q, const json& a) { return s.accounts->Nickname(q, a, false); }},
                {"nickname.update", [](BackendService& s, Request& q, const json& a) { return s.accounts->Nickname(q, a, true); }},
                {"table.mine", [](BackendService& s, Request& q, const json& a) { return s.tables->Mine(q, a); }},
                {"table.insert", [](BackendService& s, Request& q, const json& a) { return s.tables->Insert(q, a); }},
                {"table.update", [](BackendService& s, Request& q, const json& a) { return s.tables->Update(q, a); }},
                {"rank.list", [](BackendService& s, Request& q, const json& a) { return s.tables->RankList(q, a); }},
                {"rank.mine", [](BackendService& s, Request& q, const json& a) { return s.tables->RankMine(q, a); }},
                {"log.insert", [](BackendService& s, Request& q, const json& a) { return s.logs->Insert(q, a); }},
                {"coupon.list", [](BackendService& s, Request& q, const json&) { return s.coupons->List(q); }},
                {"coupon.use", [](BackendService& s, Request& q, const json& a) { return s.coupons->Use(q, a); }},
                {"chat.status", [](BackendService& s, Request&, const json&) { return s.chat->Status(); }},
                {"chat.channels", [](BackendService& s, Request& q, const json& a) { return s.chat->Channels(q, a); }},
                {"chat.join", [](BackendService& s, Request& q, const json& a) { return s.chat->Join(q, a); }},
                {"chat.leave", [](BackendService& s, Request& q, const json& a) { return s.chat->Leave(q, a); }},
                {"chat.send", [](BackendService& s, Request& q, const json& a) { return s.chat->Send(q, a); }},
                {"chat.poll", [](BackendService& s, Request& q, const json& a) { return s.chat->Poll(q, a); }},
            };
            auto handler = handlers.find(name);
            if (handler == handlers.end()) {
                answer = Fail(404, "NotFoundException", "no operation named " + name.substr(0, 64));
            } else if (Answer session = accounts->RequireSession(r, request); session.status != 200) {
                answer = session;
            } else {
                answer = handler->second(*this, r, args);
            }
        }
    }
    json out = {{"status", answer.status}, {"errorCode", answer.errorCode}, {"message", answer.message},
                {"body", std::move(answer.body)}};
    if (!answer.inDate.empty()) out["inDate"] = answer.inDate;
    if (!answer.auth.is_null()) out["auth"] = std::move(answer.auth);
    return out;
}

std::string BackendService::HandleText(const std::string& request) {
    json answer;
    if (request.size() > SERVICE_MAX_REQUEST_BYTES) {
        answer = {{"status", 413}, {"errorCode", "PayloadTooLarge"}, {"message", "the request is too large"},
                  {"body", json::object()}};
    } else {
        const json parsed = json::parse(request, nullptr, false);
        if (parsed.is_discarded())
            answer = {{"status", 400}, {"errorCode", "BadParameterException"}, {"message", "the request is not JSON"},
                      {"body", json::object()}};
        else
            answer = Handle(parsed);
    }
    return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<int64_t> BackendService::SessionUser(std::string_view sessionToken) {
    const std::optional<LiveSession> session = SessionOf(sessionToken);
    if (!session) return std::nullopt;
    return session->user;
}

bool BackendService::LeaveChatOnSocketEnd(int64_t user) { return chat->LeaveOnSocketEnd(user); }

std::optional<BackendService::LiveSession> BackendService::SessionOf(std::string_view sessionToken) {
    if (!IsHexToken(sessionToken)) return std::nullopt;
    const int64_t nowMs = ClockMs(config.clock);
    StorePool::Lease connection(*pool);
    return Accounts::FindSession(*connection, sessionToken, nowMs);
}

json BackendService::TakeChatEvents(int64_t user, bool filter, char32_t replacement) {
    return chat->TakeEvents(user, filter, replacement, ClockMs(config.clock));
}

bool BackendService::RunTransaction(std::string_view what, bool writes, const StoreWork& work, bool serializable) {
    StorePool::Lease connection(*pool);
    SqlDatabase& store = *connection;
    const int64_t nowMs = ClockMs(config.clock);
    const auto serve = [&](bool& failed) {
        failed = !work(store, nowMs);
        return failed ? json{{"status", 500}} : json{{"status", 200}};
    };
    bool committed = false;
    pool->Transact(store, what, writes, serializable, serve, committed);
    return committed;
}

int64_t BackendService::NowMs() const { return ClockMs(config.clock); }

bool BackendService::EndSessions(int64_t user) {
    const bool ended = RunTransaction("end sessions", true, [user](SqlDatabase& db, int64_t) {
        SqlStatement drop = db.Prepare("DELETE FROM sessions WHERE user_id = ?");
        drop.Bind(1, user);
        return drop.Run();
    });
    if (ended) chat->SessionsEnded(user);
    return ended;
}

bool BackendService::StoreAnswers() { return pool->Answers(); }

bool BackendService::CheckpointPassive(std::string& error) { return pool->CheckpointPassive(error); }

std::string BackendService::WriteFault() { return pool->WriteFault(); }

bool BackendService::Checkpoint(std::string& error) { return pool->Checkpoint(error); }

}  // namespace bh
