// Shared fixture for the backend tests: one embedded service on a database file in a scratch
// directory, on a clock the test moves, and clients (one per simulated device, each with its own
// token directory) that log in by federation with ID tokens signed by the fixture's private key;
// the service holds only the public one. A suite that states rules of the store runs on both stores
// (StoreTest): SQLite, and a database of its own on the run's local PostgreSQL (a suite may add that
// database with the run's local Redis beside it).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/EmbeddedTransport.h"
#include "platform/Backend.h"
#include "platform/SaveTestSupport.h"
#include "service/BackendService.h"
#include "kit/IdToken.h"
#include "service/RedisLink.h"
#include "tests/service/TestKeys.h"
#include "service/LocalPostgres.h"
#include "service/LocalRedis.h"

namespace bh::test {

// `count` threads released at once, each making its request; the answers' statuses in thread order.
inline std::vector<int> Race(int count, const std::function<nlohmann::json(int)>& call) {
    std::vector<int> statuses(static_cast<std::size_t>(count));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < count) std::this_thread::yield();
            statuses[static_cast<std::size_t>(i)] = call(i).value("status", 0);
        });
    for (std::thread& t : threads) t.join();
    return statuses;
}

class ServiceTest : public ::testing::Test {
public:
    ScratchDir dir;
    std::chrono::system_clock::time_point now =
        std::chrono::system_clock::time_point(std::chrono::seconds(1781485200));  // 2026-06-15 01:00:00 UTC
    std::shared_ptr<BackendService> service;
    std::vector<std::unique_ptr<Backend>> clients;
    std::vector<std::string> serviceLog;
    std::string postgresUrl;  // set: the service's store is this PostgreSQL database
    std::string redisUrl;     // set: the service keeps what it shares with other processes (chat, rank, limits) in this Redis

    BackendServiceConfig Settings() {
        BackendServiceConfig config;
        config.databasePath = dir / BACKEND_DB_FILE_NAME;
        config.idTokenPublicKey = TrustedKeys().publicPem;
        config.clock = [this] { return now; };
        config.log = [this](std::string_view line) {
            std::lock_guard lock(logMutex);
            serviceLog.emplace_back(line);
        };
        if (!postgresUrl.empty()) {
            config.databasePath.clear();
            config.databaseUrl = postgresUrl;
        }
        config.redisUrl = redisUrl;
        return config;
    }

    void SetUp() override { OpenService(Settings()); }

    void OpenService(BackendServiceConfig config) {
        clients.clear();
        service.reset();
        std::string error;
        service = BackendService::Open(std::move(config), error);
        ASSERT_TRUE(service) << error;
    }

    void Advance(std::chrono::seconds by) { now += by; }
    int64_t NowSeconds() const {
        return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    }

    // A device: its own token directory, the shared service.
    Backend& NewClient(Backend::Delivery delivery = Backend::Delivery::Deferred) {
        const std::filesystem::path device = dir / ("device" + std::to_string(clients.size()));
        std::filesystem::create_directories(device);
        Backend::Config config;
        config.dataDir = device;
        config.transport = std::make_unique<EmbeddedTransport>(service);
        config.delivery = delivery;
        clients.push_back(std::make_unique<Backend>(std::move(config)));
        return *clients.back();
    }

    std::string IdToken(const std::string& subject, int64_t issuedOffset = 0, int64_t lifetime = 3600,
                        const std::string& key = TrustedKeys().privatePem) const {
        IdTokenClaims claims{subject, "Player " + subject, NowSeconds() + issuedOffset,
                             NowSeconds() + issuedOffset + lifetime};
        return SignIdToken(claims, key);
    }

    // A device logged in by federation as `subject`, with `nickname` set when not empty.
    Backend& LoggedIn(const std::string& subject, const std::string& nickname = {}) {
        Backend& client = NewClient();
        const BackendReturnObject login = client.AuthorizeFederation(IdToken(subject), FederationType::Google, "gpgs");
        EXPECT_TRUE(login.IsSuccess()) << login.ToString();
        if (!nickname.empty()) {
            const BackendReturnObject set = Await(client, [&](BackendCallback done) { client.UpdateNickname(nickname, done); });
            EXPECT_TRUE(set.IsSuccess()) << set.ToString();
        }
        return client;
    }

    // Starts an asynchronous call, dispatches, and returns its result (failing when none came).
    template <typename Start>
    BackendReturnObject Await(Backend& client, Start start) {
        BackendReturnObject result;
        bool delivered = false;
        start([&](BackendReturnObject r) {
            result = std::move(r);
            delivered = true;
        });
        client.WaitForPending();
        client.DispatchCompletions();
        EXPECT_TRUE(delivered) << "no completion was delivered";
        return result;
    }

    // Moves the fixture's store to a new database on the run's PostgreSQL.
    void UsePostgres() {
        LocalPostgres* server = LocalPostgres::Shared();
        if (server) postgresUrl = server->NewDatabase();
    }

    // Moves the fixture's Redis-backed parts to the run's Redis, emptied first.
    void UseRedis() {
        LocalRedis* server = LocalRedis::Shared();
        if (!server) return;
        redisUrl = server->Url();
        std::string error;
        auto link = RedisLink::Open(redisUrl, {}, error);
        if (!link || !link->Command({"FLUSHALL"}).Ok()) ADD_FAILURE() << "cannot empty the test Redis " << error;
    }

    // One column of every row of a query on the service's database, as text.
    std::vector<std::string> Query(const std::string& sql) const {
        std::vector<std::string> values;
        if (!postgresUrl.empty()) {
            try {
                pqxx::connection connection(postgresUrl);
                pqxx::nontransaction run(connection);
                for (const auto& row : run.exec(sql)) values.emplace_back(row[0].is_null() ? "<null>" : row[0].c_str());
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            return values;
        }
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((dir / BACKEND_DB_FILE_NAME).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open the service database";
            sqlite3_close(db);
            return values;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            values.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return values;
    }

    std::mutex logMutex;  // guards serviceLog, written from the service's threads
};

enum class Store { Sqlite, Postgres, PostgresRedis, SqliteRedis };

// A suite run once per store: its tests are TEST_P, instantiated with INSTANTIATE_STORE_SUITE.
class StoreTest : public ServiceTest, public ::testing::WithParamInterface<Store> {
public:
    void SetUp() override {
        if (GetParam() == Store::Postgres || GetParam() == Store::PostgresRedis) {
            UsePostgres();
            ASSERT_FALSE(postgresUrl.empty());
        }
        if (GetParam() == Store::PostgresRedis || GetParam() == Store::SqliteRedis) {
            UseRedis();
            ASSERT_FALSE(redisUrl.empty());
        }
        ServiceTest::SetUp();
    }
};

inline std::string StoreName(const ::testing::TestParamInfo<Store>& info) {
    switch (info.param) {
        case Store::Sqlite: return "Sqlite";
        case Store::Postgres: return "Postgres";
        case Store::PostgresRedis: return "PostgresRedis";
        case Store::SqliteRedis: return "SqliteRedis";
    }
    return "?";
}

#define INSTANTIATE_STORE_SUITE(suite) \
    INSTANTIATE_TEST_SUITE_P(Stores, suite, ::testing::Values(Store::Sqlite, Store::Postgres), StoreName)

}  // namespace bh::test
