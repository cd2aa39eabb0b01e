// The store's health as the service sees it: failed calls' causes logged at most once a second each
// (with the count of the rest), an unreachable store logged as one outage with counts in between,
// a failed write remembered for the health probe; then the service on a full disk (the quota file
// system of the save tests) answering 507, and its WAL kept bounded under writers and readers that
// never pause.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "service/ServiceFixture.h"
#include "service/StoreHealth.h"
#include "tests/platform/QuotaVfs.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

struct HealthProbe {
    std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
    std::vector<std::string> lines;
    StoreHealth health{[this](std::string_view line) { lines.emplace_back(line); }, [this] { return now; }};

    int Count(std::string_view part) const {
        int n = 0;
        for (const std::string& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
};

TEST(StoreHealthTest, EachCauseIsLoggedAtMostOnceASecondWithTheCountOfTheRest) {
    HealthProbe p;
    for (int i = 0; i < 500; ++i) p.health.Failed("table.insert: database disk image is malformed", false, true);
    p.health.Failed("user.info: disk I/O error", false, false);
    ASSERT_EQ(p.lines.size(), 2u);
    EXPECT_EQ(p.lines[0], "service: a call failed on the store: table.insert: database disk image is malformed");
    p.now += 1500ms;
    p.health.Failed("table.insert: database disk image is malformed", false, true);
    ASSERT_EQ(p.lines.size(), 3u);
    EXPECT_NE(p.lines[2].find("(and 499 calls more since the last line)"), std::string::npos) << p.lines[2];
    // Counts not yet told are told by the next call that succeeds, once their second is over.
    p.health.Failed("table.insert: database disk image is malformed", false, true);
    p.health.Reached(false);
    EXPECT_EQ(p.lines.size(), 3u);
    p.now += 1s;
    p.health.Reached(false);
    ASSERT_EQ(p.lines.size(), 4u);
    EXPECT_NE(p.lines[3].find("1 call more failed on the store"), std::string::npos) << p.lines[3];
}

TEST(StoreHealthTest, AnOutageIsOneLineWhenItBeginsCountsAtMostOnceASecondAndOneLineWhenItEnds) {
    HealthProbe p;
    // Ten seconds of an away database, 600 failed calls a second.
    for (int tick = 0; tick < 6000; ++tick) {
        p.health.Failed("cannot begin a transaction: the database is away", true, tick % 2 == 0);
        p.now += std::chrono::microseconds(1667);
    }
    EXPECT_TRUE(p.health.InOutage());
    p.health.Reached(false);
    EXPECT_FALSE(p.health.InOutage());
    EXPECT_EQ(p.Count("the store is away"), 1);
    EXPECT_GE(p.Count("still away"), 8);
    EXPECT_LE(p.Count("still away"), 10);
    EXPECT_EQ(p.Count("the store is back after 10.0 s; 6000 calls failed"), 1) << p.lines.back();
    EXPECT_LE(p.lines.size(), 12u);
    p.health.Reached(false);
    EXPECT_EQ(p.Count("the store is back"), 1);
}

TEST(StoreHealthTest, AFailedWriteIsReportedUntilAWriteSucceedsOrItIsHalfAMinuteOld) {
    HealthProbe p;
    EXPECT_EQ(p.health.WriteFault(), "");
    p.health.Failed("user.info: disk I/O error", false, false);
    EXPECT_EQ(p.health.WriteFault(), "") << "a failed read says nothing of writing";
    p.health.Failed("cannot commit a transaction: database or disk is full", false, true);
    EXPECT_EQ(p.health.WriteFault(), "cannot commit a transaction: database or disk is full");
    p.health.Reached(false);
    EXPECT_NE(p.health.WriteFault(), "");
    p.health.Reached(true);
    EXPECT_EQ(p.health.WriteFault(), "");
    p.health.Failed("log.insert: database or disk is full", false, true);
    p.now += StoreHealth::WRITE_FAULT_MEMORY + 1s;
    EXPECT_EQ(p.health.WriteFault(), "");
}

class StoreDiskTest : public ServiceTest {
public:
    void SetUp() override {}  // each test opens its service itself, after its file system is in place

    std::string SignIn(const std::string& subject) {
        const json answer = service->Handle(
            {{"op", "login.federation"}, {"args", {{"idToken", IdToken(subject)}, {"federation", "google"}}}});
        EXPECT_TRUE(answer.contains("auth")) << answer.dump();
        return answer.contains("auth") ? answer["auth"].value("session", "") : "";
    }
    json LogEntry(const std::string& session, std::size_t bytes) {
        return service->Handle({{"op", "log.insert"},
                                {"session", session},
                                {"args", {{"logType", "test"}, {"values", {{"text", std::string(bytes, 'x')}}}}}});
    }
    int LogLines(std::string_view part) {
        std::lock_guard lock(logMutex);
        int n = 0;
        for (const std::string& line : serviceLog) n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
};

TEST_F(StoreDiskTest, AFullDiskAnswers507NamingItLogsItOnceAndTheStoreWritesAgainOnceThereIsRoom) {
    QuotaVfs disk(dir.path, int64_t{1} << 30);
    struct Close {  // the service's files closed while their file system still stands
        std::shared_ptr<BackendService>& service;
        ~Close() { service.reset(); }
    } close{service};
    OpenService(Settings());
    const std::string session = SignIn("full-disk");
    ASSERT_FALSE(session.empty());
    ASSERT_EQ(LogEntry(session, 100).value("status", 0), 204);
    disk.SetFree(0);
    for (int i = 0; i < 50; ++i) {
        const json refused = LogEntry(session, 1000);
        ASSERT_EQ(refused.value("status", 0), 507) << refused.dump();
        EXPECT_EQ(refused.value("errorCode", ""), "InsufficientStorage");
        EXPECT_NE(refused.value("message", "").find("disk is full"), std::string::npos) << refused.dump();
    }
    EXPECT_NE(service->WriteFault().find("database or disk is full"), std::string::npos) << service->WriteFault();
    EXPECT_EQ(LogLines("database or disk is full"), 1);
    // Reads go on; nothing was written.
    const json mine = service->Handle({{"op", "user.info"}, {"session", session}, {"args", json::object()}});
    EXPECT_EQ(mine.value("status", 0), 200) << mine.dump();
    disk.SetQuota(int64_t{1} << 30);
    EXPECT_EQ(LogEntry(session, 1000).value("status", 0), 204);
    EXPECT_EQ(service->WriteFault(), "");
}

TEST_F(StoreDiskTest, ADamagedStoreIsRefusedAtTheOpenNamingThePageAndKeptAsItIs) {
    OpenService(Settings());
    const std::string session = SignIn("before-damage");
    for (int i = 0; i < 40; ++i) ASSERT_EQ(LogEntry(session, 1000).value("status", 0), 204);
    std::string error;
    ASSERT_TRUE(service->Checkpoint(error)) << error;
    service.reset();
    const std::filesystem::path file = dir / BACKEND_DB_FILE_NAME;
    std::string bytes = ReadBytes(file);
    ASSERT_GT(bytes.size(), 8192u);
    for (std::size_t i = bytes.size() - 4096; i < bytes.size(); ++i) bytes[i] = '\xee';  // the last page's header
    WriteBytes(file, bytes);

    BackendServiceConfig config = Settings();
    config.storeCheckBudget = 10s;
    auto refused = BackendService::Open(config, error);
    EXPECT_EQ(refused, nullptr);
    EXPECT_NE(error.find("is damaged (quick_check: "), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(file), bytes);

    // A whole store passes, and the line says how long its check took.
    std::filesystem::remove(file);
    config.databasePath = dir / "whole.sqlite";
    ASSERT_TRUE(BackendService::Open(config, error)) << error;
    EXPECT_EQ(LogLines("the store passed its check (quick_check of "), 1);
}

TEST_F(StoreDiskTest, TheWalStaysBoundedUnderWritersAndReadersThatNeverPause) {
    BackendServiceConfig config = Settings();
    config.backgroundCheckpoints = true;
    config.connections = 4;
    OpenService(config);
    const std::string session = SignIn("writer");
    const std::filesystem::path wal = dir / (std::string(BACKEND_DB_FILE_NAME) + "-wal");
    std::atomic<bool> done{false};
    std::atomic<int64_t> largest{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            while (!done)
                service->Handle({{"op", "rank.list"}, {"session", session}, {"args", {{"uuid", SCORE_RANK_UUID}, {"limit", 10}}}});
        });
    threads.emplace_back([&] {  // the server's checkpoint thread, paced by the writes rather than a clock
        while (!done) {
            std::string error;
            EXPECT_TRUE(service->CheckpointPassive(error)) << error;
            std::error_code ec;
            const auto size = std::filesystem::file_size(wal, ec);
            if (!ec && static_cast<int64_t>(size) > largest) largest = static_cast<int64_t>(size);
            std::this_thread::sleep_for(2ms);
        }
    });
    // Four times the bound in log entries of 16 KiB.
    const int64_t writes = 4 * WAL_KEPT_BYTES / (16 * 1024);
    for (int64_t i = 0; i < writes; ++i) {
        const json answer = service->Handle(
            {{"op", "log.insert"},
             {"session", session},
             {"args", {{"logType", "wal"}, {"values", [] {
                 json v = json::object();
                 for (int k = 0; k < 16; ++k) v["k" + std::to_string(k)] = std::string(1000, static_cast<char>('a' + k));
                 return v;
             }()}}}});
        ASSERT_EQ(answer.value("status", 0), 204) << answer.dump();
    }
    done = true;
    for (std::thread& t : threads) t.join();
    EXPECT_LT(largest.load(), 2 * WAL_KEPT_BYTES) << "the WAL reached " << largest.load() << " bytes";
}

}  // namespace
}  // namespace bh::test
