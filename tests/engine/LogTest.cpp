#include "engine/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include "AllocationCounter.h"

namespace bh {
namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        level = Log::Level();
        Log::SetLevel(LogLevel::Debug);
        Log::SetQuiet(true);
        Log::ClearRecent();
    }
    void TearDown() override {
        Log::ClearRecent();
        Log::SetQuiet(false);
        Log::SetLevel(level);
    }

    LogLevel level = LogLevel::Debug;
};

// A line of writer `writer`, numbered `index`: long enough to live on the heap, with a body that
// repeats the writer's letter so that a line torn between two writers shows.
std::string Line(int writer, int index) {
    char head[32];
    std::snprintf(head, sizeof head, "w%d %06d ", writer, index);
    return head + std::string(48, static_cast<char>('a' + writer));
}

struct Parsed {
    int writer = 0;
    int index = 0;
};

// The writer and number of a line, or nothing when it is not exactly one of Line's.
std::optional<Parsed> Parse(const std::string& line) {
    if (line.size() < 2 || line[0] != 'w') return std::nullopt;
    Parsed p;
    const char* end = line.data() + line.size();
    auto [afterWriter, e1] = std::from_chars(line.data() + 1, end, p.writer);
    if (e1 != std::errc() || afterWriter == end || *afterWriter != ' ') return std::nullopt;
    if (std::from_chars(afterWriter + 1, end, p.index).ec != std::errc()) return std::nullopt;
    if (p.writer < 0 || p.writer > 25 || line != Line(p.writer, p.index)) return std::nullopt;
    return p;
}

TEST_F(LogTest, TheRingKeepsTheNewestLinesOldestFirstAboveTheLevel) {
    Log::Info("first");
    Log::Debug("second");
    EXPECT_EQ(Log::Recent(), (std::vector<std::string>{"first", "second"}));

    Log::SetLevel(LogLevel::Warning);
    Log::Info("dropped info");
    Log::Warning("kept warning");
    Log::Error("kept error");
    EXPECT_FALSE(Log::Contains("dropped"));
    EXPECT_EQ(Log::Count("kept"), 2u);
    Log::SetLevel(LogLevel::Debug);

    // Past its capacity the ring drops the oldest lines, and keeps the newest in order.
    Log::ClearRecent();
    EXPECT_TRUE(Log::Recent().empty());
    const int total = static_cast<int>(Log::RECENT_CAPACITY) + 37;
    for (int i = 0; i < total; ++i) Log::Debug(Line(0, i));
    const std::vector<std::string> recent = Log::Recent();
    ASSERT_EQ(recent.size(), Log::RECENT_CAPACITY);
    for (std::size_t i = 0; i < recent.size(); ++i) EXPECT_EQ(recent[i], Line(0, 37 + static_cast<int>(i)));
    EXPECT_FALSE(Log::Contains(Line(0, 36)));
    EXPECT_EQ(Log::Count("w0 "), Log::RECENT_CAPACITY);

    // Cleared, it starts again from the next line.
    Log::ClearRecent();
    Log::Error("after the clear");
    EXPECT_EQ(Log::Recent(), (std::vector<std::string>{"after the clear"}));
}

// Once the ring has gone round, a line no longer than the ones it replaces allocates nothing.
TEST_F(LogTest, SteadyLinesAllocateNothingOnceTheRingIsFull) {
    for (std::size_t i = 0; i < Log::RECENT_CAPACITY; ++i) Log::Debug(Line(1, static_cast<int>(i)));
    const std::string line = Line(2, 7);
    test::AllocationCounter::Start();
    for (std::size_t i = 0; i < 2 * Log::RECENT_CAPACITY; ++i) Log::Warning(line);
    EXPECT_TRUE(Log::Contains(line));
    EXPECT_EQ(test::AllocationCounter::Stop(), 0);
}

// Several threads log at once while this one reads, counts and clears. Every line read is whole,
// and each writer's lines read at one time are consecutive and never older than those read before:
// the ring may drop the oldest lines or be cleared, never a line in the middle. Then, with room for
// all, every line of every writer is kept.
TEST_F(LogTest, LinesFromSeveralThreadsAreNeitherTornNorLost) {
    constexpr int WRITERS = 4;
    constexpr int LINES = 3000;
    constexpr int READS = 200;
    std::atomic<int> running{WRITERS};
    std::atomic<bool> readEnough{false};  // the writers go on until the reads have overlapped them
    std::latch start(WRITERS + 1);
    auto writeLines = [&](int writer) {
        start.arrive_and_wait();
        for (int i = 0; i < LINES || !readEnough.load(); ++i) Log::Write(static_cast<LogLevel>(i % 4), Line(writer, i));
        running.fetch_sub(1);
    };
    std::vector<std::thread> writers;
    for (int w = 0; w < WRITERS; ++w) writers.emplace_back(writeLines, w);
    start.arrive_and_wait();

    std::vector<int> lastSeen(WRITERS, -1);
    int reads = 0;
    bool whole = true;
    bool consecutive = true;
    bool forward = true;
    while (running.load() > 0 && (whole && consecutive && forward)) {
        const std::vector<std::string> recent = Log::Recent();
        std::vector<int> previous(WRITERS, -1);
        for (const std::string& text : recent) {
            const std::optional<Parsed> line = Parse(text);
            if (!line || line->writer >= WRITERS) {
                whole = false;
                ADD_FAILURE() << "torn line: " << text;
                break;
            }
            int& before = previous[static_cast<std::size_t>(line->writer)];
            if (before >= 0 && line->index != before + 1) {
                consecutive = false;
                ADD_FAILURE() << "writer " << line->writer << ": line " << line->index << " after " << before;
            }
            before = line->index;
        }
        for (int w = 0; w < WRITERS; ++w) {
            const std::size_t i = static_cast<std::size_t>(w);
            if (previous[i] < 0) continue;
            if (previous[i] < lastSeen[i]) {
                forward = false;
                ADD_FAILURE() << "writer " << w << ": line " << previous[i] << " read after " << lastSeen[i];
            }
            lastSeen[i] = previous[i];
        }
        (void)Log::Contains("w0 ");
        (void)Log::Count("w1 ");
        if (++reads % 7 == 0) Log::ClearRecent();
        if (reads == READS) readEnough = true;
    }
    readEnough = true;
    for (std::thread& t : writers) t.join();

    // Room for every line: none goes missing, and each writer's stay in its order.
    constexpr int FEW = static_cast<int>(Log::RECENT_CAPACITY) / WRITERS;
    Log::ClearRecent();
    std::latch again(WRITERS + 1);
    writers.clear();
    for (int w = 0; w < WRITERS; ++w)
        writers.emplace_back([&, w] {
            again.arrive_and_wait();
            for (int i = 0; i < FEW; ++i) Log::Info(Line(w, i));
        });
    again.arrive_and_wait();
    for (std::thread& t : writers) t.join();
    const std::vector<std::string> all = Log::Recent();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(WRITERS * FEW));
    std::vector<int> next(WRITERS, 0);
    for (const std::string& text : all) {
        const std::optional<Parsed> line = Parse(text);
        ASSERT_TRUE(line && line->writer < WRITERS) << text;
        EXPECT_EQ(line->index, next[static_cast<std::size_t>(line->writer)]++) << text;
    }
    for (int w = 0; w < WRITERS; ++w) EXPECT_EQ(next[static_cast<std::size_t>(w)], FEW);
}

}  // namespace
}  // namespace bh
