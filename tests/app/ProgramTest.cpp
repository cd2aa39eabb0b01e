// The brinehulk program as a newcomer runs it: options, the first and a later run on one data
// directory, a save that cannot be read, and balance data that is broken.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/Options.h"
#include "core/TimeText.h"
#include "engine/Log.h"
#include "platform/SaveBackups.h"
#include "platform/SaveStore.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;

// Tests the command line from two sides: ParseOptions is called directly, and the built programs
// are started as separate processes. RunProgram returns the exit status and the merged output,
// which the tests check together with the files left in a TempDir. Several runs often share one
// directory, so what one run saves is the input of the next. BackgroundGame keeps a directory
// occupied while other runs try it, and must be seen to hold the lock before they start. The
// statuses expected are 0 for success, 1 for a run that is refused and 2 for a bad option.
struct Result {
    // The exit code as the shell hands it on, or -1 when the pipe did not open or the shell itself
    // was ended by a signal.
    int status;
    std::string output;  // stdout and stderr together
};

// Single quotes keep spaces and dollar signs literal for the shell. The text must not contain a
// single quote, which would end the quoting early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs one of the build's programs ("brinehulk" unless named) to its end.
Result RunProgram(const std::string& args, const std::string& env = "", const std::string& program = "brinehulk") {
    // env stands in front of the program path, so the shell applies NAME=value pairs to this one
    // command only. A prefix that starts with the env tool works as well, which the window case of
    // OneGamePerDataDirectory uses to unset DISPLAY.
    const std::string command = env + " " + Quote(std::string(BRINEHULK_BINARY_DIR) + "/" + program) + " " + args + " 2>&1";
    Result r{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    // fgets stops at a newline or after 4095 characters, so a longer line arrives in pieces that
    // join up again in the output.
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) r.output += buffer.data();
    // pclose waits for the command to end and returns a raw wait status, which must be unpacked
    // before it can be compared with an exit code.
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// A scratch directory that lives as long as the object and is removed with all its contents.
// Declare it before a BackgroundGame that plays in it: locals are destroyed in reverse order, so
// the game is gone before its directory is deleted.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // The random number keeps test processes that run side by side out of each other's
        // directories.
        path = fs::temp_directory_path() / ("brinehulk-program-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// Counts newline characters, not lines of text: "a" gives 0 and "a" with a newline behind it gives
// 1.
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

    // Besides bad values the list holds an unknown option, an option without its value, a stray
    // word, and pairs that exclude each other, such as --import with --headless.
    const std::vector<std::vector<std::string>> bad = {
        {"--seconds", "-1"}, {"--seconds", "soon"}, {"--seed", "-3"}, {"--bogus"}, {"--seconds"}, {"stray"},
        {"--export", "a.json", "--import", "b.json"}, {"--import", "b.json", "--headless"},
        {"--export", "a.json", "--screenshot", "p.png"}, {"--server", ""}, {"--server-ca", "/no/such/ca.pem"}};
    for (const auto& args : bad) {
        const auto outcome = ParseOptions(args);
        EXPECT_FALSE(outcome.options) << args[0];
        EXPECT_EQ(outcome.exitCode, 2) << args[0];
        // ParseOptions returns its message without a final newline, so a single line counts as 0
        // here.
        EXPECT_EQ(CountLines(outcome.output), 0) << "one line: " << outcome.output;
    }
    const auto help = ParseOptions({"--help"});
    EXPECT_FALSE(help.options);
    // Help yields no options either; the exit code 0 instead of 2 is what tells it from a refusal.
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--data-dir"), std::string::npos);
}

// Every numeric and path option refuses a bad value with one line that names what it expected;
// nothing is clamped or taken as unset.
TEST(OptionsTest, EachBadValueGetsOneLineSayingWhatWasExpected) {
    const std::string seconds = "brinehulk: --seconds: a positive number of seconds, got ";
    const std::string seed = "brinehulk: --seed: a whole number from 0 to 18446744073709551615, got ";
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // Some rows guard the message itself: a newline inside the value is printed as an escape so
    // that the refusal stays on one line, and a value of 101 characters is cut after 40 with three
    // dots. Others sit just past a limit: 1e400 is too large for a double, and
    // 18446744073709551616 is one above the largest seed.
    const Case cases[] = {
        {{"--seconds", "nan"}, seconds + "'nan' (see --help)"},
        {{"--seconds", "abc"}, seconds + "'abc' (see --help)"},
        {{"--seconds", "-5"}, seconds + "'-5' (see --help)"},
        {{"--seconds", "0"}, seconds + "'0' (see --help)"},
        {{"--seconds", "inf"}, seconds + "'inf' (see --help)"},
        {{"--seconds", "-inf"}, seconds + "'-inf' (see --help)"},
        {{"--seconds", "1e400"}, seconds + "'1e400' (see --help)"},
        {{"--seconds", "5s"}, seconds + "'5s' (see --help)"},
        {{"--seconds", "0x10"}, seconds + "'0x10' (see --help)"},
        {{"--seconds", ""}, seconds + "'' (see --help)"},
        {{"--seconds", "1\n2"}, seconds + "'1\\x0a2' (see --help)"},
        {{"--seconds", std::string(100, '9') + "x"}, seconds + "'" + std::string(40, '9') + "...' (see --help)"},
        {{"--seed", "18446744073709551616"}, seed + "'18446744073709551616' (see --help)"},
        {{"--seed", "99999999999999999999999"}, seed + "'99999999999999999999999' (see --help)"},
        {{"--seed", "-1"}, seed + "'-1' (see --help)"},
        {{"--seed", "1.5"}, seed + "'1.5' (see --help)"},
        {{"--seed", "1e3"}, seed + "'1e3' (see --help)"},
        {{"--seed", "seven"}, seed + "'seven' (see --help)"},
        {{"--data-dir", ""}, "brinehulk: --data-dir: a directory, got '' (see --help)"},
        {{"--screenshot", ""}, "brinehulk: --screenshot: a file name for the picture, got '' (see --help)"},
    };
    for (const Case& c : cases) {
        const std::string shown = testing::PrintToString(c.args);
        const ParseOutcome outcome = ParseOptions(c.args);
        EXPECT_FALSE(outcome.options) << shown;
        EXPECT_EQ(outcome.exitCode, 2) << shown;
        EXPECT_EQ(outcome.output, c.line) << shown;
    }

    // The edges that are good.
    const ParseOutcome top = ParseOptions({"--seed", "18446744073709551615", "--seconds", "1e3"});
    ASSERT_TRUE(top.options) << top.output;
    EXPECT_EQ(top.options->seed, UINT64_MAX) << "the largest seed is taken as it is";
    // An exponent is accepted for the seconds, while the same text 1e3 is refused as a seed.
    EXPECT_EQ(top.options->seconds, 1000);
    const ParseOutcome small = ParseOptions({"--seed", "0", "--seconds", "0.025"});
    ASSERT_TRUE(small.options) << small.output;
    // Zero is a good seed, although it is refused as a number of seconds.
    EXPECT_EQ(small.options->seed, 0u);
    EXPECT_EQ(small.options->seconds, 0.025);
}

// The number after `label` in the output, or -1.
int64_t NumberAfter(const std::string& output, const std::string& label) {
    const std::size_t at = output.find(label);
    // stoll reads from just behind the label to the first character that is not part of the
    // number, so a unit may follow. The -1 for a missing label makes the lower-bound checks of the
    // callers fail. A label with no number behind it throws, which fails the test.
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
    // The label closes the gold figure, so the number behind it is the count of diamonds.
    EXPECT_GE(NumberAfter(first.output, " gold, "), 200) << "the tutorial's 200 diamonds: " << first.output;
    EXPECT_NE(first.output.find("automatic attack on"), std::string::npos) << first.output;
    // the first-run save, the start-up save, nine automatic saves, the save at quit and the
    // tutorial's own (purchases, rewards, the new monster)
    EXPECT_GT(NumberAfter(first.output, "saves written: "), 12) << first.output;
    EXPECT_TRUE(fs::exists(dir.path / "save.sqlite"));
    {
        // Ten simulated minutes in a second or two of wall time store no date in the future.
        const auto wallNow = std::chrono::system_clock::now();
        // The enclosing block closes this store again before the later run opens the same file.
        SaveStore::OpenResult save = SaveStore::Open(dir.path / "save.sqlite");
        ASSERT_TRUE(save.store) << save.error;
        // The two keys differ only in the case of their first letter and are checked as separate
        // entries.
        for (const char* key : {"saveTime", "SaveTime"}) {
            const auto stored = ParseLocalTime(save.store->GetText(key).value_or(""));
            ASSERT_TRUE(stored) << key;
            EXPECT_LE(*stored, wallNow) << key << " is " << *save.store->GetText(key);
        }
    }

    // A later start takes the offline gold, switches the automatic attack on and fights on its own.
    const Result later = RunProgram("--headless --seconds 40", "BRINEHULK_DATA_DIR=" + Quote(dir.path.string()));
    ASSERT_EQ(later.status, 0) << later.output;
    // This run gets the directory from BRINEHULK_DATA_DIR, so a loaded save also shows that the
    // variable leads to the same place as --data-dir.
    EXPECT_NE(later.output.find("player state: loaded from the save"), std::string::npos) << later.output;
    EXPECT_NE(later.output.find("(taken)"), std::string::npos) << later.output;
    EXPECT_NE(later.output.find("automatic attack on"), std::string::npos) << later.output;
    // The leading space matters: without it "10 armies beaten" would match as well.
    EXPECT_EQ(later.output.find(" 0 armies beaten"), std::string::npos) << later.output;
    EXPECT_NE(later.output.find("offline gold offered: "), std::string::npos) << later.output;
    // The label alone would also be found in front of "none", so that answer is ruled out
    // separately.
    EXPECT_EQ(later.output.find("offline gold offered: none"), std::string::npos) << later.output;
}

TEST(ProgramTest, UnreadableSaveIsKeptAsideAndANewGameBegins) {
    TempDir dir;
    const std::string garbage = "this is not a save, but it is somebody's file";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program starts.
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
    // The tables are copied so that the damage below hits the scratch directory and not the source
    // tree.
    for (const auto& entry : fs::directory_iterator(fs::path(BRINEHULK_SOURCE_DIR) / "data"))
        if (entry.path().extension() == ".csv") fs::copy_file(entry.path(), assets / entry.path().filename());
    // Cut the fourth monster row short.
    std::ifstream in(assets / "MonsterInfo.csv");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed before the same file is opened again for writing.
    in.close();
    std::size_t line = 0;
    for (int i = 0; i < 4; ++i) line = text.find('\n', line) + 1;
    const std::size_t lastComma = text.rfind(',', text.find('\n', line));
    // Drops the last column together with its comma but keeps the newline, so the row is one field
    // short and the lines after it keep their numbers.
    text.erase(lastComma, text.find('\n', line) - lastComma);
    std::ofstream(assets / "MonsterInfo.csv", std::ios::trunc) << text;

    const Result r = RunProgram("--seconds 1 --data-dir " + Quote((dir.path / "save").string()),
                                "BRINEHULK_ASSETS=" + Quote(assets.string()));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("MonsterInfo.csv:5:"), std::string::npos) << r.output;
    EXPECT_EQ(CountLines(r.output), 1) << r.output;
}

// A game started in the background on `dir`, killed (never waited for) when the object goes. It
// plays offline for at most an hour, so it ends by itself if the test dies.
class BackgroundGame {
public:
    // The game in a window on SDL's dummy drivers: it runs in real time, an hour unless killed,
    // and idles between frames. (A headless run steps simulated time as fast as it can: its hour
    // can be over within seconds, before the test is done with the directory.)
    explicit BackgroundGame(const fs::path& dir) : lockFile(dir / "brinehulk.lock") {
        pid = fork();
        if (pid == 0) {
            const std::string binary = std::string(BRINEHULK_BINARY_DIR) + "/brinehulk";
            const std::string dataDir = dir.string();
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            execl(binary.c_str(), binary.c_str(), "--seconds", "3600", "--data-dir", dataDir.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~BackgroundGame() { Kill(); }
    // True once the game holds the directory (its process id is in the lock file), within 20 s.
    bool WaitUntilItHoldsTheDirectory() const {
        for (int i = 0; i < 400; ++i) {
            std::ifstream in(lockFile);
            std::string holder;
            if (in >> holder && holder == std::to_string(pid)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // True while the game's process has not ended.
    bool Running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
    // Kills the game as a crash would; returns once it is gone.
    void Kill() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    pid_t pid = -1;

private:
    fs::path lockFile;
};

TEST(ProgramTest, OneGamePerDataDirectory) {
    TempDir dir;
    const std::string where = Quote(dir.path.string());
    BackgroundGame first(dir.path);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(first.WaitUntilItHoldsTheDirectory());

    struct Second {
        const char* what;
        std::string program, args, env;
    };
    const Second seconds[] = {
        {"headless", "brinehulk", "--headless --seconds 5 --data-dir " + where, ""},
        {"window", "brinehulk", "--seconds 1 --data-dir " + where, "env -u DISPLAY SDL_VIDEODRIVER=dummy"},
        {"picture", "brinehulk", "--screenshot " + Quote((dir.path / "p.png").string()) + " --data-dir " + where, ""},
        {"environment", "brinehulk", "--headless --seconds 5", "BRINEHULK_DATA_DIR=" + where},
        {"simulator", "brinehulk-sim", "--seconds 60 --data-dir " + where, ""},
    };
    for (const Second& second : seconds) {
        SCOPED_TRACE(second.what);
        const Result r = RunProgram(second.args, second.env, second.program);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(CountLines(r.output), 1) << r.output;
        EXPECT_NE(r.output.find(dir.path.string()), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("is in use by another game (process " + std::to_string(first.pid) + ")"),
                  std::string::npos)
            << r.output;
    }
    EXPECT_FALSE(fs::exists(dir.path / "p.png"));
    EXPECT_TRUE(first.Running()) << "the game that held the directory ended before the test was done with it";

    // The system lets go of a killed game's lock: the next game plays on the directory.
    first.Kill();
    const Result after = RunProgram("--headless --seconds 5 --data-dir " + where);
    EXPECT_EQ(after.status, 0) << after.output;
    EXPECT_NE(after.output.find("player state: "), std::string::npos) << after.output;
}

// Binary mode keeps the bytes as they are, so two exports can be compared exactly. A file that
// cannot be opened gives an empty text.
std::string FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ProgramTest, ExportAndImportOfTheSave) {
    TempDir dir;
    const std::string where = " --data-dir " + Quote((dir.path / "game").string());
    const fs::path exported = dir.path / "mine.json";
    ASSERT_EQ(RunProgram("--headless --seconds 30" + where).status, 0);

    const Result ex = RunProgram("--export " + Quote(exported.string()) + where);
    ASSERT_EQ(ex.status, 0) << ex.output;
    EXPECT_EQ(CountLines(ex.output), 1) << ex.output;
    const std::string text = FileText(exported);
    ASSERT_NE(text.find("\"diamond\":0"), std::string::npos) << text;

    struct Bad {
        const char* what;
        std::string text, named;
    };
    std::string negativeGold = text;
    negativeGold.replace(negativeGold.find("\"gold\":"), 7, "\"gold\":-");
    std::string unknownMonster = text;
    unknownMonster.replace(unknownMonster.find("\"haveMonsterDic\":{") + 18, 0, "\"99\":0,");
    const Bad bads[] = {
        {"negative gold", negativeGold, "key \"gold\""},
        {"not JSON", text.substr(0, text.size() / 2), "not JSON"},
        {"unknown monster", unknownMonster, "key \"haveMonsterDic\""},
    };
    for (const Bad& bad : bads) {
        SCOPED_TRACE(bad.what);
        std::ofstream(dir.path / "bad.json", std::ios::trunc) << bad.text;
        const Result r = RunProgram("--import " + Quote((dir.path / "bad.json").string()) + where);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(CountLines(r.output), 1) << r.output;
        EXPECT_NE(r.output.find(bad.named), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("nothing changed"), std::string::npos) << r.output;
    }
    ASSERT_EQ(RunProgram("--export " + Quote((dir.path / "again.json").string()) + where).status, 0);
    EXPECT_EQ(FileText(dir.path / "again.json"), text) << "a refused import changes nothing";

    std::string richer = text;
    richer.replace(richer.find("\"diamond\":0"), 11, "\"diamond\":777");
    std::ofstream(dir.path / "richer.json", std::ios::trunc) << richer;
    const Result im = RunProgram("--import " + Quote((dir.path / "richer.json").string()) + where);
    ASSERT_EQ(im.status, 0) << im.output;
    const std::string kept = "the save before is kept as ";
    ASSERT_NE(im.output.find(kept + (dir.path / "game" / "backups").string()), std::string::npos) << im.output;
    std::string keptPath = im.output.substr(im.output.find(kept) + kept.size());
    keptPath = keptPath.substr(0, keptPath.find('\n'));
    EXPECT_TRUE(fs::exists(keptPath)) << keptPath;
    const Result later = RunProgram("--headless --seconds 5" + where);
    EXPECT_NE(later.output.find(", 777 diamonds"), std::string::npos) << later.output;

    // Neither runs beside a game on the directory.
    BackgroundGame game(dir.path / "game");
    ASSERT_TRUE(game.WaitUntilItHoldsTheDirectory());
    for (const std::string& command : {"--export " + Quote((dir.path / "third.json").string()),
                                       "--import " + Quote((dir.path / "richer.json").string())}) {
        const Result r = RunProgram(command + where);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("is in use by another game"), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fs::exists(dir.path / "third.json"));
}

// A damaged save beside backups: what is there is kept aside and the newest backup goes on, said
// in one line; a zero-length or missing save once began a new game without a word.
TEST(ProgramTest, DamagedSaveIsRestoredFromTheNewestBackup) {
    TempDir dir;
    const std::string where = " --data-dir " + Quote(dir.path.string());
    ASSERT_EQ(RunProgram("--headless --seconds 5" + where).status, 0);
    ASSERT_EQ(RunProgram("--headless --seconds 5" + where).status, 0);  // backs the save up before loading it
    ASSERT_EQ(ListBackups(dir.path).size(), 1u);
    struct Case {
        const char* name;
        std::string bytes;  // empty with `remove`: no file at all
        bool remove;
        const char* said;
    };
    const Case cases[] = {
        {"garbage", "damaged", false, "could not be read and was kept as "},
        {"zero bytes", "", false, "is empty (0 bytes) and was kept as "},
        {"missing", "", true, "is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* file : {"save.sqlite", "save.sqlite-wal", "save.sqlite-shm"}) fs::remove(dir.path / file);
        if (!c.remove) std::ofstream(dir.path / "save.sqlite", std::ios::trunc) << c.bytes;
        const std::vector<fs::path> backups = ListBackups(dir.path);  // each start adds one
        const Result r = RunProgram("--headless --seconds 5" + where);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("restored the newest good backup, " + backups.back().string()), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("player state: loaded from the save"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("created (first run)"), std::string::npos) << r.output;
    }
    int keptAside = 0;
    for (const auto& entry : fs::directory_iterator(dir.path))
        keptAside += entry.path().filename().string().starts_with("save.sqlite.unreadable-") &&
                     !entry.path().filename().string().ends_with("-wal") &&
                     !entry.path().filename().string().ends_with("-shm");
    EXPECT_EQ(keptAside, 2) << "the garbage and the empty file";
}

// A save of a newer build stays where it is for that build; this one does not start on it.
TEST(ProgramTest, SaveOfANewerFormatStopsTheGame) {
    TempDir dir;
    const std::string where = " --data-dir " + Quote(dir.path.string());
    ASSERT_EQ(RunProgram("--headless --seconds 5" + where).status, 0);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path / "save.sqlite").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 2", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string before = FileText(dir.path / "save.sqlite");
    for (const std::string& command : {std::string("--headless --seconds 5"), "--export " + Quote((dir.path / "x.json").string())}) {
        const Result r = RunProgram(command + where);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(CountLines(r.output), 1) << r.output;
        EXPECT_NE(r.output.find("store format version 2; this build reads version 1"), std::string::npos) << r.output;
    }
    EXPECT_EQ(FileText(dir.path / "save.sqlite"), before);
    for (const auto& entry : fs::directory_iterator(dir.path))
        EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos) << entry.path();
}

// A data directory on a read-only mount (made in a user namespace of its own, where the machine
// allows one) is named so in plain words, not as SQLite's "unable to open database file".
TEST(ProgramTest, ReadOnlyMountIsSaidInPlainWords) {
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user namespaces here";
    TempDir dir;
    const std::string where = " --data-dir " + Quote(dir.path.string());
    ASSERT_EQ(RunProgram("--headless --seconds 5" + where).status, 0);
    const std::string readOnly = "unshare -rm sh -c 'mount --bind " + dir.path.string() + " " + dir.path.string() +
                                 " && mount -o remount,bind,ro " + dir.path.string() + " && exec \"$0\" \"$@\"'";
    const Result r = RunProgram("--headless --seconds 5" + where, readOnly);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("the file system is read-only"), std::string::npos) << r.output;
}

TEST(ProgramTest, BadOptionIsOneLineAndStatusTwo) {
    const Result r = RunProgram("--seconds never");
    EXPECT_EQ(r.status, 2);
    // The program ends its message with a newline, so one line counts as 1 here, unlike the 0 for
    // the bare text from ParseOptions.
    EXPECT_EQ(CountLines(r.output), 1) << r.output;
}

TEST(ProgramTest, AnEmptyDataDirectoryIsRefusedNotTakenAsUnset) {
    TempDir home;
    // HOME points at an empty directory and XDG_DATA_HOME is blank, so a fall back to a default
    // place would leave traces where the test looks. BRINEHULK_DATA_DIR with nothing behind the
    // equals sign is set but empty, which is not the same as unset.
    const std::string env = "HOME=" + Quote(home.path.string()) + " XDG_DATA_HOME= BRINEHULK_DATA_DIR=";
    const Result r = RunProgram("--headless --seconds 1", env);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output, "brinehulk: BRINEHULK_DATA_DIR is set but empty: name a directory or unset it\n");
    EXPECT_TRUE(fs::is_empty(home.path)) << "no game was started in the default directory";

    const Result given = RunProgram("--headless --seconds 1 --data-dir ''", env);
    // The variable is still empty in this run, yet the option is refused first, so the status is 2
    // and not 1.
    EXPECT_EQ(given.status, 2) << given.output;
    EXPECT_EQ(given.output, "brinehulk: --data-dir: a directory, got '' (see --help)\n");
    EXPECT_TRUE(fs::is_empty(home.path));
}

}  // namespace
}  // namespace bh::test
