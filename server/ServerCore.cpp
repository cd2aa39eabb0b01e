#include "server/ServerCore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

#include "service/RedisLink.h"

namespace bh::server {
namespace {

using json = nlohmann::json;

constexpr std::size_t ACCOUNT_CACHE_LIMIT = 200000;

// Invalid UTF-8 in a string is replaced; by default dump would throw on it.
std::string DumpAnswer(const json& answer) { return answer.dump(-1, ' ', false, json::error_handler_t::replace); }

// The account limits' own link to Redis (null without --redis): short time-outs, since every call
// waits on it; a Redis that does not answer within them leaves the decision to this process.
std::shared_ptr<RedisLink> LimitLink(const ServerOptions& options) {
    if (options.redisUrl.empty()) return nullptr;
    RedisLinkSettings settings;
    settings.connections = std::max(2, options.serviceThreads);
    settings.connectTimeout = std::chrono::milliseconds(500);
    settings.commandTimeout = std::chrono::milliseconds(500);
    std::string error;
    auto link = RedisLink::Open(options.redisUrl, settings, error);
    if (!link) std::cerr << "brinehulk-server: the account limits stay local: " << error << std::endl;
    return std::shared_ptr<RedisLink>(std::move(link));
}

// What a refused call counts under in the figures: the category its answer names (a text, or the
// chat's number after its error code), else its error code.
std::string RefusalCategory(const json& answer) {
    const std::string code = answer.value("errorCode", std::string());
    if (auto body = answer.find("body"); body != answer.end() && body->is_object())
        if (auto category = body->find("category"); category != body->end()) {
            if (category->is_string() && !category->get_ref<const std::string&>().empty())
                return category->get<std::string>();
            if (category->is_number_integer()) return code + ":" + std::to_string(category->get<int64_t>());
        }
    return code.empty() ? "unnamed" : code;
}

}  // namespace

std::string RefusalBody(int status, std::string_view errorCode, std::string_view message) {
    return DumpAnswer(json{{"status", status}, {"errorCode", errorCode}, {"message", message}, {"body", json::object()}});
}

ConnectionSlot::ConnectionSlot(ServerCore& owner) : core(&owner) {
    // Uses the value returned by the increment, so two connections arriving together get different
    // numbers. With a maximum of 100 the 101st is over the limit, yet it counts as open until its
    // slot is destroyed.
    const int64_t open = ++core->connections;
    core->metrics.openConnections = open;
    overLimit = open > core->options.limits.maxConnections;
}

ConnectionSlot::ConnectionSlot(ConnectionSlot&& other) noexcept : core(other.core), overLimit(other.overLimit) {
    // The moved-from slot must not lower the count as well, and its destructor skips a null core.
    other.core = nullptr;
}

ConnectionSlot::~ConnectionSlot() {
    if (core) core->metrics.openConnections = --core->connections;
}

ServerCore::ServerCore(ServerOptions settings)
    : options(std::move(settings)),
      accountLimits(options.limits, LimitLink(options)),
      deviceAccounts(options.limits.deviceAccountsPerAddress),
      work(static_cast<std::size_t>(std::max(1, options.serviceThreads))),
      io(std::max(1, options.ioThreads)) {}

// Waits for the workers while every member still exists, since their calls use the service, the
// limits and the metrics.
ServerCore::~ServerCore() { work.join(); }

std::optional<int64_t> ServerCore::AccountOf(const std::string& sessionToken) {
    const int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    {
        std::lock_guard lock(accountsMutex);
        if (auto it = accounts.find(sessionToken); it != accounts.end()) {
            if (it->second.expiresMs > nowMs) return it->second.user;
            accounts.erase(it);
        }
    }
    const std::optional<BackendService::LiveSession> session = service->SessionOf(sessionToken);
    if (!session) return std::nullopt;
    std::lock_guard lock(accountsMutex);
    if (accounts.size() >= ACCOUNT_CACHE_LIMIT) accounts.clear();
    accounts.emplace(sessionToken, *session);
    return session->user;
}

void ServerCore::SessionsEnded(int64_t user) {
    {
        std::lock_guard lock(accountsMutex);
        std::erase_if(accounts, [user](const auto& entry) { return entry.second.user == user; });
    }
    push.SessionsEnded(user);
}

CallOutcome ServerCore::ServeCall(const std::string& body, std::string_view address) {
    CallOutcome out;
    json request = json::parse(body, nullptr, false);
    if (request.is_discarded()) {
        // Not JSON: the service words the answer, as it does for every other malformed request.
        out.body = service->HandleText(body);
        out.op = "other";
        out.serviceStatus = 400;
        return out;
    }
    if (request.is_object()) {
        if (auto op = request.find("op"); op != request.end() && op->is_string()) out.op = op->get<std::string>();
        if (out.op == "login.device" && !address.empty()) {
            const auto key = static_cast<int64_t>(std::hash<std::string_view>{}(address));
            if (const int64_t wait = deviceAccounts.Take(key); wait > 0) {
                out.httpStatus = 429;
                out.serviceStatus = 429;
                out.retryAfterSeconds = wait;
                out.body = RefusalBody(429, "TooManyRequests",
                                       "too many new accounts from this address; retry after " + std::to_string(wait) +
                                           " s");
                metrics.CountRefused("device_accounts", 429);
                return out;
            }
        }
        auto session = request.find("session");
        if (session != request.end() && session->is_string()) {
            // The account's buckets; a session the service does not know gets its 401 from the service.
            if (const std::optional<int64_t> user = AccountOf(session->get<std::string>())) {
                const char* what = "calls";
                const int64_t wait = accountLimits.Take(*user, out.op, what);
                if (wait > 0) {
                    out.httpStatus = 429;
                    out.serviceStatus = 429;
                    out.retryAfterSeconds = wait;
                    out.body = RefusalBody(429, "TooManyRequests",
                                           std::string("too many ") + what + " from this account; retry after " +
                                               std::to_string(wait) + " s");
                    metrics.CountRefused("account_rate", 429);
                    return out;
                }
            }
        }
    }
    const json answer = service->Handle(request);
    if (auto status = answer.find("status"); status != answer.end() && status->is_number_integer())
        out.serviceStatus = status->get<int>();
    if (out.serviceStatus == 401 && request.is_object()) {
        // Ended elsewhere (another process, without a shared notice): no longer charged to the account.
        if (auto session = request.find("session"); session != request.end() && session->is_string()) {
            std::lock_guard lock(accountsMutex);
            accounts.erase(session->get<std::string>());
        }
    }
    if (out.serviceStatus == 500 && !service->StoreAnswers()) {
        // Not this call's fault: the store itself is gone. Nothing was written (the call rolled back).
        out.httpStatus = 503;
        out.body = RefusalBody(503, "StoreUnavailable", "the store does not answer; try again later");
        metrics.CountRefused("store", 503);
        return out;
    }
    if (out.serviceStatus == 507) {
        // The disk is full: the call was not written. Said so with its own status, so that a client
        // or a proxy never mistakes it for a fault of the call.
        out.httpStatus = 507;
        metrics.CountRefused("store_full", 507);
    } else if (out.serviceStatus >= 400) {
        metrics.CountServiceRefusal(RefusalCategory(answer));
    }
    out.body = DumpAnswer(answer);
    return out;
}

std::string ServerCore::HealthProblem() {
    if (!service || !service->StoreAnswers()) return "the store does not answer";
    if (std::string fault = service->WriteFault(); !fault.empty()) return "the store cannot write: " + fault;
    return {};
}

std::string ServerCore::RenderMetrics() {
    std::string out = metrics.Render();
    char line[256];
    // The core is built before Open sets the service, so the rank lines depend on it being there.
    if (service) {
        const BackendService::RankAnswers rank = service->RankAnswerCounts();
        out += "# HELP brinehulk_rank_answers_total Rank answers, by source: the Redis index or the store's query.\n";
        out += "# TYPE brinehulk_rank_answers_total counter\n";
        std::snprintf(line, sizeof line, "brinehulk_rank_answers_total{source=\"index\"} %lld\n"
                      "brinehulk_rank_answers_total{source=\"store\"} %lld\n",
                      static_cast<long long>(rank.fromIndex), static_cast<long long>(rank.fromStore));
        out += line;
    }
    out += "# HELP brinehulk_rate_limit_decisions_total Account limit decisions, by where: shared in Redis or this process's own.\n";
    out += "# TYPE brinehulk_rate_limit_decisions_total counter\n";
    std::snprintf(line, sizeof line, "brinehulk_rate_limit_decisions_total{where=\"redis\"} %lld\n"
                  "brinehulk_rate_limit_decisions_total{where=\"local\"} %lld\n",
                  static_cast<long long>(accountLimits.SharedTakes()), static_cast<long long>(accountLimits.LocalTakes()));
    out += line;
    return out;
}

void ServerCore::Track(const std::shared_ptr<Stoppable>& connection) {
    {
        std::lock_guard lock(liveMutex);
        live.emplace(connection.get(), connection);
    }
    // Checked after the insert, to match a stop that sets draining before StopAll reads the list:
    // a newcomer is caught by one or the other. Both may catch it, so Stop() has to bear a second
    // call.
    if (draining) connection->Stop();
}

void ServerCore::Untrack(const Stoppable* connection) {
    std::lock_guard lock(liveMutex);
    live.erase(connection);
}

std::size_t ServerCore::StopAll() {
    std::vector<std::shared_ptr<Stoppable>> all;
    {
        std::lock_guard lock(liveMutex);
        // Gathers owning pointers under the lock and calls Stop() after releasing it, because a
        // Stop() that led to Untrack would lock the same mutex again. An entry whose object is
        // already going away is passed over.
        for (auto& [key, weak] : live)
            if (auto strong = weak.lock()) all.push_back(std::move(strong));
    }
    for (auto& connection : all) connection->Stop();
    return all.size();
}

std::size_t ServerCore::LiveCount() {
    std::lock_guard lock(liveMutex);
    // Counts entries until Untrack removes them, so a connection that never untracks itself holds
    // a stop up to the grace time.
    return live.size();
}

void ServerCore::Log(std::string_view line) {
    std::lock_guard lock(logMutex);
    std::cerr << "brinehulk-server: " << line << std::endl;
}

void ServerCore::LogRefused(std::string_view why) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(logMutex);
    if (now - refusedWindow >= std::chrono::seconds(1)) {
        refusedWindow = now;
        refusedInWindow = 0;
    }
    // Five lines are printed in each window, which opens with the first refusal at least a second
    // after the previous window began. Of eight refusals within one second three are only counted,
    // and the next printed line ends with "(and 3 more not logged)".
    if (++refusedInWindow > 5) {
        ++refusedSuppressed;
        return;
    }
    std::cerr << "brinehulk-server: refused a connection: " << why;
    if (refusedSuppressed > 0) std::cerr << " (and " << refusedSuppressed << " more not logged)";
    std::cerr << std::endl;
    refusedSuppressed = 0;
}

}  // namespace bh::server
