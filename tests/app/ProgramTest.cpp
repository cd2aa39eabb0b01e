// The brinehulk program as a newcomer runs it: options, the first and a later run on one data
// directory, a save that cannot be read, and balance data that is broken.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/Options.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;

struct Result {
    int status;
    std::string output;  // stdout and stderr together
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

Result RunProgram(const std::string& args, const std::string& env = "") {
    const std::string command = env + " " + Quote(std::string(BRINEHULK_BINARY_DIR) + "/brinehulk") + " " + args + " 2>&1";
    Result r{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) r.output += buffer.data();
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("brinehulk-program-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

int CountLines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

TEST(OptionsTest, ValuesAndRefusals) {
    const auto ok = ParseOptions({"--headless", "--seconds", "30.5", "--seed", "9", "--data-dir", "/tmp/x"});
    ASSERT_TRUE(ok.options);
    EXPECT_TRUE(ok.options->headless);
    EXPECT_EQ(ok.options->seconds, 30.5);
    EXPECT_EQ(ok.options->seed, 9u);
    EXPECT_EQ(ok.options->dataDir, "/tmp/x");
    const auto online = ParseOptions({"--server", "http://127.0.0.1:8470"});
    ASSERT_TRUE(online.options);
    EXPECT_EQ(online.options->server, "http://127.0.0.1:8470");

    const std::vector<std::vector<std::string>> bad = {
        {"--seconds", "-1"}, {"--seconds", "soon"}, {"--seed", "-3"}, {"--bogus"}, {"--seconds"}, {"stray"},
        {"--server", ""}, {"--server-ca", "/no/such/ca.pem"}};
    for (const auto& args : bad) {
        const auto outcome = ParseOptions(args);
        EXPECT_FALSE(outcome.options) << args[0];
        EXPECT_EQ(outcome.exitCode, 2) << args[0];
        EXPECT_EQ(CountLines(outcome.output), 0) << "one line: " << outcome.output;
    }
    const auto help = ParseOptions({"--help"});
    EXPECT_FALSE(help.options);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--data-dir"), std::string::npos);
}

// The number after `label` in the output, or -1.
int64_t NumberAfter(const std::string& output, const std::string& label) {
    const std::size_t at = output.find(label);
    return at == std::string::npos ? -1 : std::stoll(output.substr(at + label.size()));
}

TEST(ProgramTest, FirstRunThenLaterRunOnOneDataDirectory) {
    TempDir dir;
    // Ten simulated minutes: the idle player plays the whole tutorial by touch and takes its reward.
    const std::string args = "--headless --seconds 600 --data-dir " + Quote(dir.path.string());
    const Result first = RunProgram(args);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("player state: created (first run)"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("offline gold offered: none"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("tutorial: finished at "), std::string::npos) << first.output;
    EXPECT_GE(NumberAfter(first.output, " gold, "), 200) << "the tutorial's 200 diamonds: " << first.output;
    EXPECT_NE(first.output.find("automatic attack on"), std::string::npos) << first.output;
    // the first-run save, the start-up save, nine automatic saves, the save at quit and the
    // tutorial's own (purchases, rewards, the new monster)
    EXPECT_GT(NumberAfter(first.output, "saves written: "), 12) << first.output;
    EXPECT_TRUE(fs::exists(dir.path / "save.sqlite"));

    // A later start takes the offline gold, switches the automatic attack on and fights on its own.
    const Result later = RunProgram("--headless --seconds 40", "BRINEHULK_DATA_DIR=" + Quote(dir.path.string()));
    ASSERT_EQ(later.status, 0) << later.output;
    EXPECT_NE(later.output.find("player state: loaded from the save"), std::string::npos) << later.output;
    EXPECT_NE(later.output.find("(taken)"), std::string::npos) << later.output;
    EXPECT_NE(later.output.find("automatic attack on"), std::string::npos) << later.output;
    EXPECT_EQ(later.output.find(" 0 armies beaten"), std::string::npos) << later.output;
    EXPECT_NE(later.output.find("offline gold offered: "), std::string::npos) << later.output;
    EXPECT_EQ(later.output.find("offline gold offered: none"), std::string::npos) << later.output;
}

TEST(ProgramTest, UnreadableSaveIsKeptAsideAndANewGameBegins) {
    TempDir dir;
    const std::string garbage = "this is not a save, but it is somebody's file";
    std::ofstream(dir.path / "save.sqlite") << garbage;
    const Result r = RunProgram("--headless --seconds 6 --data-dir " + Quote(dir.path.string()));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("could not be read and was kept as"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("created (first run)"), std::string::npos) << r.output;
    int keptCopies = 0;
    for (const auto& entry : fs::directory_iterator(dir.path))
        if (entry.path().filename().string().find("save.sqlite.unreadable") == 0) {
            std::ifstream in(entry.path());
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(content, garbage);
            ++keptCopies;
        }
    EXPECT_EQ(keptCopies, 1);
}

TEST(ProgramTest, BrokenBalanceDataStopsWithFileAndLine) {
    TempDir dir;
    const fs::path assets = dir.path / "assets";
    fs::create_directories(assets);
    for (const auto& entry : fs::directory_iterator(fs::path(BRINEHULK_SOURCE_DIR) / "data"))
        if (entry.path().extension() == ".csv") fs::copy_file(entry.path(), assets / entry.path().filename());
    // Cut the fourth monster row short.
    std::ifstream in(assets / "MonsterInfo.csv");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::size_t line = 0;
    for (int i = 0; i < 4; ++i) line = text.find('\n', line) + 1;
    const std::size_t lastComma = text.rfind(',', text.find('\n', line));
    text.erase(lastComma, text.find('\n', line) - lastComma);
    std::ofstream(assets / "MonsterInfo.csv", std::ios::trunc) << text;

    const Result r = RunProgram("--seconds 1 --data-dir " + Quote((dir.path / "save").string()),
                                "BRINEHULK_ASSETS=" + Quote(assets.string()));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("MonsterInfo.csv:5:"), std::string::npos) << r.output;
    EXPECT_EQ(CountLines(r.output), 1) << r.output;
}

TEST(ProgramTest, BadOptionIsOneLineAndStatusTwo) {
    const Result r = RunProgram("--seconds never");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(CountLines(r.output), 1) << r.output;
}

}  // namespace
}  // namespace bh::test
