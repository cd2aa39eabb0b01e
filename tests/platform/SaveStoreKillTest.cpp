// Kills a process that saves the game's 17 keys in a loop at random instants, and checks after
// every kill that the store reopens cleanly holding one whole generation of the save: never a mix
// of two, never less than the last generation the writer saw committed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "engine/Log.h"
#include "platform/SaveStore.h"
#include "tests/platform/SaveTestSupport.h"

namespace bh {
namespace {

using Entries = std::vector<std::pair<std::string, SaveValue>>;

// The save written by generation n; every value is derived from n so a mix of two generations shows.
Entries Generation(int32_t n) {
    IntDict owned;
    IntDict stones;
    for (int32_t i = 0; i < n % 13; ++i) {
        owned[i * 10] = 0;
        stones[i * 10 + 1] = n + i;
    }
    IntArray counts(10);
    IntArray levels(10);
    for (int32_t i = 0; i < 10; ++i) {
        counts[i] = n * 10 + i;
        levels[i] = n - i;
    }
    return {
        {"haveMonsterDic", owned},
        {"monsterSpiritStoneDic", stones},
        {"monsterIndex", n},
        {"wave", n * 3},
        {"upgradeLevel", IntArray(10, n)},
        {"questCount", counts},
        {"questLv", levels},
        {"gold", int64_t{n} * 7'000'000'000},
        {"diamond", int64_t{n} * 11},
        {"isFirstConnect", n % 2 == 0},
        {"isBgmOn", n % 3 == 0},
        {"isEffectOn", n % 5 == 0},
        {"saveTime", "저장 " + std::to_string(n)},
        {"itemDamage", n + 1},
        {"itemGold", n + 2},
        {"itemSpeed", n + 3},
        {"SaveTime", "SaveTime " + std::to_string(n)},
    };
}

// The child: saves generation after generation, reporting each committed one on `report`.
[[noreturn]] void WriteForever(const std::filesystem::path& file, int report) {
    Log::SetQuiet(true);
    SaveStore::OpenResult opened = SaveStore::Open(file);
    if (!opened.store) _exit(3);
    int32_t n = opened.store->GetInt("monsterIndex").value_or(0);
    for (;;) {
        ++n;
        Entries entries = Generation(n);
        if (!opened.store->SetMany(entries)) _exit(4);
        if (write(report, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(5);
    }
}

// Reads one generation report, waiting at most `timeoutMs`; false on timeout or end of stream.
bool ReadReport(int fd, int timeoutMs, int32_t& generation) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, timeoutMs) != 1) return false;
    char bytes[sizeof(int32_t)];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = read(fd, bytes + got, sizeof bytes - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    std::memcpy(&generation, bytes, sizeof generation);
    return true;
}

// Which generation the store holds: 0 when empty, -1 with `problem` set when it is not one whole generation.
int32_t StoredGeneration(const SaveStore& store, std::string& problem) {
    std::vector<std::string> keys = store.Keys();
    if (keys.empty()) return 0;
    std::optional<int32_t> n = store.GetInt("monsterIndex");
    if (!n) {
        problem = "keys present but no monsterIndex";
        return -1;
    }
    Entries expected = Generation(*n);
    if (keys.size() != expected.size()) {
        problem = std::to_string(keys.size()) + " keys stored";
        return -1;
    }
    for (const auto& [key, value] : expected) {
        if (store.Get(key) != value) {
            problem = "key \"" + key + "\" is not of generation " + std::to_string(*n);
            return -1;
        }
    }
    return *n;
}

void RemoveStoreFiles(const std::filesystem::path& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(file.string() + suffix);
}

TEST(SaveStoreKillTest, KilledWriterLeavesOneWholeGeneration) {
    constexpr uint32_t SEED = 20240607;
    constexpr int ITERATIONS = 60;
    SCOPED_TRACE("seed " + std::to_string(SEED));
    std::mt19937 rng(SEED);
    std::uniform_int_distribution<int> writingDelayUs(0, 40'000);
    // Short enough to land before the first commit or while the file is being created.
    std::uniform_int_distribution<int> creationDelayUs(0, 10'000);

    Log::SetQuiet(true);
    test::ScratchDir dir;
    const std::filesystem::path file = dir / "save.sqlite";
    int32_t lastVerified = 0;
    int killedMidWriting = 0;

    for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
        SCOPED_TRACE("iteration " + std::to_string(iteration));
        // Every fourth run starts from no file and kills soon, so that kills also land while the store
        // is being created; odd runs start the delay at the first commit, so that kills land among writes.
        bool fresh = iteration % 4 == 0;
        bool afterFirstCommit = iteration % 2 == 1;
        if (fresh) {
            RemoveStoreFiles(file);
            lastVerified = 0;
        }

        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            WriteForever(file, fds[1]);
        }
        close(fds[1]);

        int32_t lastReported = 0;
        if (afterFirstCommit) {
            bool reported = ReadReport(fds[0], 20'000, lastReported);
            EXPECT_TRUE(reported) << "the writer committed nothing";
        }
        int delay = fresh ? creationDelayUs(rng) : writingDelayUs(rng);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself, exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        for (int32_t n = 0; ReadReport(fds[0], 0, n);) lastReported = n;
        close(fds[0]);

        SaveStore::OpenResult opened = SaveStore::Open(file);
        ASSERT_TRUE(opened.store) << opened.error;
        EXPECT_EQ(opened.error, "");
        ASSERT_TRUE(opened.movedAside.empty()) << "a kill left an unreadable file: " << opened.error;
        std::string problem;
        int32_t stored = StoredGeneration(*opened.store, problem);
        ASSERT_GE(stored, 0) << problem;
        // Committed generations survive (the writer began after the last verified one); at most the
        // one being written when the kill came is added.
        int32_t committed = std::max(lastReported, lastVerified);
        EXPECT_GE(stored, committed);
        EXPECT_LE(stored, committed + 1);
        if (stored > 0 && afterFirstCommit) ++killedMidWriting;
        lastVerified = stored;
    }
    EXPECT_GE(killedMidWriting, ITERATIONS / 2);
    Log::SetQuiet(false);
}

}  // namespace
}  // namespace bh
