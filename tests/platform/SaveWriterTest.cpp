// The save writer's thread: every copy is either written or replaced by a newer one, the newest is
// what the store holds, what waits at destruction is still written, and a write that fails on a
// full disk comes back as an outcome with its reason (the store keeping the copy before it).
#include "platform/SaveWriter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "engine/Log.h"
#include "tests/platform/QuotaVfs.h"
#include "tests/platform/SaveTestSupport.h"

namespace bh {
namespace {

SaveEntryList Copy(int32_t n, std::size_t padding = 0) {
    return {{"monsterIndex", n}, {"gold", int64_t{n} * 1000}, {"saveTime", std::string(padding, 'x')}};
}

class SaveWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetQuiet(true);
        SaveStore::OpenResult opened = SaveStore::Open(dir / "save.sqlite");
        ASSERT_TRUE(opened.store) << opened.error;
        store = std::move(opened.store);
        std::string error;
        writer = SaveWriter::Start(store->File(), error);
        ASSERT_TRUE(writer) << error;
    }
    void TearDown() override { Log::SetQuiet(false); }

    test::ScratchDir dir;
    test::QuotaVfs disk{dir.path, int64_t{1} << 30};
    std::unique_ptr<SaveStore> store;
    std::unique_ptr<SaveWriter> writer;
};

TEST_F(SaveWriterTest, EveryCopyIsWrittenOrReplacedAndTheNewestIsStored) {
    constexpr int32_t COPIES = 200;
    for (int32_t n = 1; n <= COPIES; ++n) writer->Submit(Copy(n));
    const std::vector<SaveWriter::Outcome> outcomes = writer->Collect(true);
    EXPECT_EQ(static_cast<int32_t>(outcomes.size()) + writer->Replaced(), COPIES);
    int32_t copies = 0;
    for (const auto& outcome : outcomes) {
        EXPECT_TRUE(outcome.written) << outcome.error;
        copies += outcome.copies;
    }
    EXPECT_EQ(copies, COPIES) << "each write stands for the copies it replaced";
    EXPECT_EQ(store->GetInt("monsterIndex"), COPIES);
    EXPECT_EQ(store->GetLong("gold"), int64_t{COPIES} * 1000);
    EXPECT_TRUE(writer->Collect(false).empty()) << "each outcome is handed over once";
}

TEST_F(SaveWriterTest, WhatWaitsAtDestructionIsWritten) {
    writer->Submit(Copy(7));
    writer.reset();
    EXPECT_EQ(store->GetInt("monsterIndex"), 7);
}

TEST_F(SaveWriterTest, FullDiskComesBackAsAnOutcomeAndTheCopyBeforeStays) {
    writer->Submit(Copy(1));
    ASSERT_EQ(writer->Collect(true).size(), 1u);
    disk.SetFree(16 * 1024);
    writer->Submit(Copy(2, 200'000));
    const std::vector<SaveWriter::Outcome> outcomes = writer->Collect(true);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].written);
    EXPECT_NE(outcomes[0].error.find("the disk is full"), std::string::npos) << outcomes[0].error;
    EXPECT_EQ(store->GetInt("monsterIndex"), 1);
}

}  // namespace
}  // namespace bh
