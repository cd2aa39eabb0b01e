// The simulator over the real game data: each strategy plays a fresh player through the tutorial
// by touch and on for half a simulated hour (kept short for the debug and sanitizer builds), holding
// the state's invariants after every frame and leaving a save that loads back to the same state;
// the program's output is the same byte for byte for one seed; its options and its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "battle/BattleManager.h"
#include "core/DefineConst.h"
#include "core/GameDataManager.h"
#include "engine/Log.h"
#include "sim/Plot.h"
#include "sim/SimProgram.h"
#include "sim/Simulator.h"
#include "ui/QuestSlot.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;

// Exercises the simulator at three depths: a Simulation stepped directly, the command-line entry
// point called with argument lists and string streams, and the stall finder and picture writer fed
// with hand-made rows. In the long run, the callback given to Run hands each frame to
// InvariantCheck, which takes the time from the simulation and the state from the game's manager
// singletons. Those singletons are shared, so results are copied out while their simulation still
// exists, and the next simulation starts after the former one's scope has closed. The program
// tests compare text and files instead.
constexpr double LONG_RUN_SECONDS = 1800;
constexpr int64_t GOLD_CAP = 9'000'000'000'000;
constexpr int64_t DIAMOND_CAP = 99'999;

// Every broken invariant, once per kind, with the time it first broke.
class InvariantCheck {
public:
    void operator()(Simulation& sim) {
        const GameDataManager* data = GameDataManager::Instance();
        const BattleManager* battle = BattleManager::Instance();
        // Frames before the game data has finished loading have no state to judge. They return
        // before the counter at the end, so framesChecked counts the frames that were really
        // examined and the test can demand a minimum.
        if (!data || !data->isFinish || !battle) return;
        const DataInfo& d = data->dataInfo;
        const double t = sim.GetWorld().Time();
        Expect(d.gold >= 0 && d.gold <= GOLD_CAP, "gold " + std::to_string(d.gold), t);
        Expect(d.diamond >= 0 && d.diamond <= DIAMOND_CAP, "diamonds " + std::to_string(d.diamond), t);
        Expect(battle->WaveIndex() >= 0 && battle->WaveIndex() <= 4999, "wave index " + std::to_string(battle->WaveIndex()), t);
        Expect(d.wave >= 0 && d.wave <= 4999, "saved wave " + std::to_string(d.wave), t);
        Expect(battle->Stage() >= 0 && battle->Stage() <= 499, "stage " + std::to_string(battle->Stage()), t);
        Expect(d.itemDamage >= 0 && d.itemGold >= 0 && d.itemSpeed >= 0, "a negative item count", t);
        for (const auto& [index, stones] : d.monsterSpiritStoneDic) Expect(stones >= 0, "stones of " + std::to_string(index), t);
        // Example: with a base target of 10, a quest at level 3 needs a counter of 30 or more; 29
        // is reported. The level is widened first so that the product is formed in 64 bits.
        for (int32_t q = 0; q < QUEST_TYPE_COUNT; ++q) {
            const auto i = static_cast<std::size_t>(q);
            // The n-th claim needs the counter at n times the base target.
            Expect(d.questLv[i] >= 0 && int64_t{d.questLv[i]} * DefineConst::QUEST_TARGET_SCORE[i] <= d.questCount[i],
                   "quest " + std::to_string(q) + " level " + std::to_string(d.questLv[i]) + " with counter " +
                       std::to_string(d.questCount[i]),
                   t);
        }
        ++framesChecked;
    }
    std::string failures;
    int64_t framesChecked = 0;

private:
    // Adds a line for a condition that failed, unless its kind is there already. The kind is the
    // first word of the text: after "gold -5" has been noted, "gold -7" a frame later adds
    // nothing, which keeps a rule broken for thousands of frames down to one line with the first
    // time.
    void Expect(bool ok, const std::string& what, double t) {
        if (ok) return;
        const std::string kind = what.substr(0, what.find(' '));
        if (failures.find(kind) != std::string::npos) return;
        failures += what + " at " + std::to_string(t) + " s\n";
    }
};

// The fields of a player state, one per line, for a readable difference.
std::string Describe(const DataInfo& d) {
    std::ostringstream out;
    auto list = [&out](const char* name, const auto& values) {
        out << name << ':';
        for (const auto& v : values) out << ' ' << v;
        out << '\n';
    };
    auto map = [&out](const char* name, const std::map<int32_t, int32_t>& values) {
        out << name << ':';
        for (const auto& [k, v] : values) out << ' ' << k << '=' << v;
        out << '\n';
    };
    out << "monsterIndex " << d.monsterIndex << "\nwave " << d.wave << "\ngold " << d.gold << "\ndiamond " << d.diamond
        << "\nisFirstConnect " << d.isFirstConnect << "\nbgm " << d.isBgmOn << " effect " << d.isEffectOn << "\nsaveTime "
        << d.saveTime << "\nitems " << d.itemDamage << ' ' << d.itemGold << ' ' << d.itemSpeed << '\n';
    map("stones", d.monsterSpiritStoneDic);
    map("owned", d.haveMonsterDic);
    list("upgradeLevel", d.upgradeLevel);
    list("questCount", d.questCount);
    list("questLv", d.questLv);
    return out.str();
}

struct LongRunCase {
    StrategyKind strategy;
    int32_t minStage;  // shown stage reached at the end at least
};

class LongRunTest : public ::testing::TestWithParam<LongRunCase> {
protected:
    LongRunTest() { Log::SetQuiet(true); }
};

TEST_P(LongRunTest, PlaysTheTutorialByTouchHoldsTheInvariantsAndSavesWhatItHas) {
    const LongRunCase c = GetParam();
    SimulationSetup setup;
    std::string error;
    ASSERT_TRUE(OpenSimulationSetup("", "", setup, error)) << error;
    SimulationOptions options;
    options.strategy = c.strategy;
    options.seed = 3;

    DataInfo atQuit;
    PlayerTally tally;
    SimulationRow last;
    {
        Simulation sim(setup, options);
        InvariantCheck check;
        // The lambda holds the check by reference, so failures and the frame count gather in this
        // object and not in a copy.
        sim.Run(LONG_RUN_SECONDS, [&check](Simulation& s) { check(s); });
        EXPECT_EQ(check.failures, "");
        // 1800 s x 40 frames x 0.9 = 64,800. Without this floor, a game that never finished
        // loading would leave the failures empty and pass this pair of checks.
        EXPECT_GT(check.framesChecked, static_cast<int64_t>(LONG_RUN_SECONDS * 40 * 0.9));
        // Quit first, then copy: atQuit must hold the state after everything that quitting does to
        // it, or the comparison with the reloaded state would be off.
        sim.Finish();
        atQuit = GameDataManager::Instance()->dataInfo;
        tally = sim.Player().Tally();
        last = sim.CurrentRow();
        EXPECT_EQ(sim.Rows().size(), static_cast<std::size_t>(LONG_RUN_SECONDS / options.rowEvery));
    }
    // The tutorial, played through the scene: its reward paid, the first boss beaten early.
    EXPECT_GT(tally.tutorialEndedAt, 0);
    EXPECT_LT(tally.tutorialEndedAt, 300);
    EXPECT_GE(tally.bossesBeaten, 2);
    EXPECT_GE(last.monsters, 2) << "the tutorial's evolution";
    EXPECT_GE(last.stage, c.minStage);
    EXPECT_FALSE(atQuit.isFirstConnect);
    if (c.strategy == StrategyKind::Active) {
        EXPECT_GT(tally.upgradesBought, 10);
        EXPECT_GT(tally.questsClaimed, 0);
        EXPECT_GT(tally.buffsUsed, 0);
        EXPECT_GT(tally.evolutionBattles, 1);
    }

    // A later start loads what the quit saved.
    DataInfo loaded;
    // Set with the first finished load, so that loaded keeps that one snapshot. Later frames of
    // the run can change the state by playing, and copying them too would break the comparison.
    bool seen = false;
    {
        Simulation again(setup, options);
        again.Run(20, [&](Simulation&) {
            const GameDataManager* data = GameDataManager::Instance();
            if (!seen && data && data->isFinish) loaded = data->dataInfo, seen = true;
        });
    }
    ASSERT_TRUE(seen);
    // The start-up stamps the time of the new start (the clock of a new run starts over).
    EXPECT_FALSE(loaded.saveTime.empty());
    // With the one field that is expected to differ made equal, the rest can be compared as a
    // whole.
    loaded.saveTime = atQuit.saveTime;
    EXPECT_TRUE(loaded == atQuit);
    EXPECT_EQ(Describe(loaded), Describe(atQuit));
}

// The last argument names the instances, which end in Idle and Active in the test list. GoogleTest
// wants unique names, so a further strategy needs its own name here: as written, all but Idle come
// out as Active.
INSTANTIATE_TEST_SUITE_P(Strategies, LongRunTest,
                         ::testing::Values(LongRunCase{StrategyKind::Idle, 3}, LongRunCase{StrategyKind::Active, 20}),
                         [](const auto& param) { return std::string(param.param.strategy == StrategyKind::Idle ? "Idle" : "Active"); });

// A directory of the test's own, deleted with the object. A failed ASSERT returns from the test
// body, which still runs the destructor, so the files go in that case too.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("brinehulk-sim-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte comparison and the PNG
// check need. A file that cannot be opened gives an empty string, so a missing output fails in the
// checks on its content.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SimProgramTest, SameSeedSameOutputByteForByteWithRowsCsvAndPicture) {
    TempDir dir;
    std::string outputs[2], csvs[2];
    for (int run = 0; run < 2; ++run) {
        // Each run has its own CSV, since both are compared afterwards. The picture has one name
        // for both runs and is looked at once, after the loop, when it is the second run's.
        const fs::path csv = dir.path / ("rows" + std::to_string(run) + ".csv");
        std::ostringstream out, err;
        const int status = RunSimProgram({"--strategy", "active", "--seconds", "600", "--seed", "5", "--row-every", "120",
                                          "--csv", csv.string(), "--plot", (dir.path / "run.svg").string()},
                                         out, err);
        ASSERT_EQ(status, 0) << err.str();
        outputs[run] = out.str();
        csvs[run] = ReadAll(csv);
        // Speed and memory differ from run to run, so they must stay out of the output stream,
        // which is compared between the runs.
        EXPECT_NE(err.str().find("simulated s per wall s"), std::string::npos) << "the speed figure goes to the error stream";
        EXPECT_NE(err.str().find("peak memory"), std::string::npos);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(csvs[0], csvs[1]);
    // A header, five rows of 120 s; the CSV holds the same five.
    std::istringstream rows(csvs[0]);
    std::string line;
    std::getline(rows, line);
    EXPECT_EQ(line, CsvHeader());
    int count = 0;
    while (std::getline(rows, line)) {
        ++count;
        EXPECT_EQ(line.substr(0, line.find(',')), std::to_string(120 * count));
    }
    EXPECT_EQ(count, 5);
    EXPECT_NE(outputs[0].find("tutorial finished at"), std::string::npos) << outputs[0];
    const std::string svg = ReadAll(dir.path / "run.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
}

TEST(SimProgramTest, PlaysOnTheSaveOfADataDirectory) {
    TempDir dir;
    // The idle player spends nothing: what the first run ends with, the second starts from.
    const std::vector<std::string> common = {"--strategy", "idle", "--seconds", "200", "--row-every", "100",
                                             "--data-dir",  dir.path.string()};
    std::ostringstream first, second, err;
    ASSERT_EQ(RunSimProgram(common, first, err), 0) << err.str();
    EXPECT_NE(first.str().find("tutorial finished at"), std::string::npos) << first.str();
    EXPECT_TRUE(fs::exists(dir.path / "save.sqlite"));
    // The later start loads the save: no tutorial again, the goods, the level and the stage kept.
    ASSERT_EQ(RunSimProgram(common, second, err), 0) << err.str();
    EXPECT_EQ(second.str().find("tutorial finished at"), std::string::npos) << second.str();
    // Reads the leading columns by white space, in the order time, stage, wave, power, gold,
    // diamond. The text after "end:" is read in the same order, so both give a SimulationRow to
    // compare.
    const auto firstRow = [](const std::string& out) {
        std::istringstream lines(out);
        std::string line;
        for (int i = 0; i < 3; ++i) std::getline(lines, line);  // title, header, first row
        std::istringstream fields(line);
        SimulationRow r;
        fields >> r.time >> r.stage >> r.wave >> r.power >> r.gold >> r.diamond;
        return r;
    };
    const std::string endLine = first.str().substr(first.str().find("end:") + 4);
    std::istringstream endFields(endLine);
    SimulationRow end;
    endFields >> end.time >> end.stage >> end.wave >> end.power >> end.gold >> end.diamond;
    const SimulationRow resumed = firstRow(second.str());
    EXPECT_GE(resumed.stage, end.stage - 1) << "an endless wave may step back one stage";
    // Power must be equal because the idle player buys nothing. Gold and diamonds may have grown,
    // since the second run's first row is taken after 100 s of further play.
    EXPECT_EQ(resumed.power, end.power);
    EXPECT_GE(resumed.gold, end.gold);
    EXPECT_GE(resumed.diamond, end.diamond);
    EXPECT_GE(end.diamond, 200) << "the tutorial's reward";
}

// Three exit statuses are told apart here: 2 for arguments that are refused, 1 for a picture name
// that is turned down, 0 for help.
TEST(SimProgramTest, OptionsAndRefusals) {
    const SimParseOutcome hours = ParseSimOptions({"--hours", "1.5", "--strategy", "idle", "--seed", "9"});
    ASSERT_TRUE(hours.options);
    EXPECT_EQ(hours.options->seconds, 5400);
    EXPECT_EQ(hours.options->strategy, StrategyKind::Idle);
    EXPECT_EQ(hours.options->seed, 9u);
    const SimParseOutcome settings = ParseSimOptions({"--taps-per-second", "4", "--challenge-after", "0"});
    ASSERT_TRUE(settings.options);
    EXPECT_EQ(settings.options->active.tapsPerSecond, 4);
    EXPECT_EQ(settings.options->active.challengeAfter, 0);

    // Seconds and hours are each valid alone and refused together, as both set the length of the
    // run.
    const std::vector<std::vector<std::string>> bad = {{"--strategy", "greedy"}, {"--seconds", "-5"}, {"--hours", "soon"},
                                                       {"--seconds", "10", "--hours", "1"},  {"--seed", "-1"},
                                                       {"--bogus"}, {"--taps-per-second", "99"}};
    for (const auto& args : bad) {
        std::ostringstream out, err;
        EXPECT_EQ(RunSimProgram(args, out, err), 2) << args[0];
        EXPECT_EQ(out.str(), "") << args[0];
        const std::string message = err.str();
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
    std::ostringstream out, err;
    EXPECT_EQ(RunSimProgram({"--help"}, out, err), 0);
    for (const char* option : {"--strategy", "--seconds", "--hours", "--seed", "--csv", "--plot", "--data-dir"})
        EXPECT_NE(out.str().find(option), std::string::npos) << option;

    std::ostringstream out2, err2;
    EXPECT_EQ(RunSimProgram({"--seconds", "1", "--plot", "/tmp/picture.jpg"}, out2, err2), 1);
    EXPECT_NE(err2.str().find(".svg or .png"), std::string::npos) << err2.str();
}

TEST(SimProgramTest, EachBadValueGetsOneLineSayingWhatWasExpected) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // The largest seed is 2^64 - 1; the case that ends in 616 is one above it and must be refused,
    // not wrapped round to 0.
    const std::string seed = "--seed: a whole number from 0 to 18446744073709551615, got ";
    // Not-a-number is tried on the floating-point options because it compares false with every
    // bound, so a plain check for "below the minimum" would let it through. The limit for hours
    // comes from the conversion: the largest double, about 1.79769e308, divided by 3600 is
    // 4.99359e304, and 1e305 hours would overflow to infinity as seconds.
    const Case cases[] = {
        {{"--seconds", "nan"}, "--seconds: a positive number of seconds, got 'nan'"},
        {{"--seconds", "abc"}, "--seconds: a positive number of seconds, got 'abc'"},
        {{"--seconds", "-5"}, "--seconds: a positive number of seconds, got '-5'"},
        {{"--seconds", "0"}, "--seconds: a positive number of seconds, got '0'"},
        {{"--seconds", "inf"}, "--seconds: a positive number of seconds, got 'inf'"},
        {{"--hours", "nan"}, "--hours: a positive number of hours, got 'nan'"},
        {{"--hours", "1e305"}, "--hours: a positive number of hours up to 4.99359e+304, got '1e305'"},
        {{"--seed", "18446744073709551616"}, seed + "'18446744073709551616'"},
        {{"--seed", "-1"}, seed + "'-1'"},
        {{"--row-every", "0"}, "--row-every: a positive number of seconds, got '0'"},
        {{"--row-every", "nan"}, "--row-every: a positive number of seconds, got 'nan'"},
        {{"--taps-per-second", "nan"}, "--taps-per-second: a number of taps a second from 0 to 40, got 'nan'"},
        {{"--taps-per-second", "40.5"}, "--taps-per-second: a number of taps a second from 0 to 40, got '40.5'"},
        {{"--taps-per-second", "-1"}, "--taps-per-second: a number of taps a second from 0 to 40, got '-1'"},
        {{"--challenge-after", "-1"}, "--challenge-after: a number of seconds from 0 up, got '-1'"},
        {{"--challenge-after", "inf"}, "--challenge-after: a number of seconds from 0 up, got 'inf'"},
        {{"--challenge-after", "nan"}, "--challenge-after: a number of seconds from 0 up, got 'nan'"},
        {{"--strategy", "greedy"}, "--strategy: idle or active, got 'greedy'"},
        {{"--data-dir", ""}, "--data-dir: a directory, got ''"},
        {{"--assets", ""}, "--assets: a directory, got ''"},
        {{"--csv", ""}, "--csv: a file name, got ''"},
        {{"--plot", ""}, "--plot: a file name, got ''"},
    };
    for (const Case& c : cases) {
        const std::string shown = testing::PrintToString(c.args);
        std::ostringstream out, err;
        EXPECT_EQ(RunSimProgram(c.args, out, err), 2) << shown;
        EXPECT_EQ(out.str(), "") << shown;
        EXPECT_EQ(err.str(), "brinehulk-sim: " + c.line + " (see --help)\n") << shown;
    }
    // The outermost values that must be accepted. The seed has to be read as a 64-bit integer,
    // since a double cannot hold 2^64 - 1 exactly; 0.5 hours gives 1800 s.
    const SimParseOutcome edges = ParseSimOptions(
        {"--seed", "18446744073709551615", "--taps-per-second", "40", "--challenge-after", "0", "--hours", "0.5"});
    ASSERT_TRUE(edges.options) << edges.output;
    EXPECT_EQ(edges.options->seed, UINT64_MAX);
    EXPECT_EQ(edges.options->active.tapsPerSecond, 40);
    EXPECT_EQ(edges.options->seconds, 1800);
}

SimulationRow Row(double time, int32_t stage, int32_t power) {
    SimulationRow r;
    r.time = time, r.stage = stage, r.power = power;
    return r;
}

TEST(PlotTest, StallsAreStretchesWithoutANewStageOrPowerLevel) {
    struct Case {
        const char* name;
        std::vector<SimulationRow> rows;
        std::vector<std::pair<double, double>> stalls;
    };
    // Progress is a stage or power above the best so far, and a stall runs from the last progress
    // to the last row without any. In "flat middle" that is 600 to 2400, exactly 1800 s, which
    // counts. In "a lower stage" the 5 at 1800 s just equals the 5 at the start, so the stall
    // covers 0 to 2700. In "just short" the flat part ends at 1799, and the progress at 1800 does
    // not lengthen it.
    const std::vector<Case> cases = {
        {"steady", {Row(0, 1, 1), Row(600, 2, 1), Row(1200, 2, 2), Row(1800, 3, 2)}, {}},
        {"flat middle", {Row(0, 1, 1), Row(600, 2, 1), Row(1200, 2, 1), Row(1800, 2, 1), Row(2400, 2, 1), Row(3000, 3, 1)},
         {{600, 2400}}},
        {"flat end", {Row(0, 1, 1), Row(600, 2, 2), Row(1200, 2, 2), Row(2400, 2, 2)}, {{600, 2400}}},
        {"a lower stage is no progress", {Row(0, 5, 1), Row(900, 4, 1), Row(1800, 5, 1), Row(2700, 5, 1)}, {{0, 2700}}},
        {"just short", {Row(0, 1, 1), Row(1799, 1, 1), Row(1800, 2, 1)}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<PlotStall> found = FindStalls(c.rows, 1800);
        ASSERT_EQ(found.size(), c.stalls.size()) << c.name;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].from, c.stalls[i].first) << c.name;
            EXPECT_EQ(found[i].to, c.stalls[i].second) << c.name;
        }
    }
}

TEST(PlotTest, WritesPngAndSvgAndRefusesOtherNames) {
    TempDir dir;
    const std::vector<SimulationRow> rows = {Row(0, 1, 1), Row(1800, 10, 20), Row(3600, 12, 25), Row(9000, 12, 25)};
    std::string error;
    ASSERT_TRUE(WritePlot(rows, "test run", (dir.path / "a.png").string(), error)) << error;
    // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(ReadAll(dir.path / "a.png").substr(1, 3), "PNG");
    ASSERT_TRUE(WritePlot(rows, "test run", (dir.path / "a.SVG").string(), error)) << error;
    EXPECT_NE(ReadAll(dir.path / "a.SVG").find("<svg"), std::string::npos);
    EXPECT_FALSE(WritePlot(rows, "test run", (dir.path / "a.gif").string(), error));
    EXPECT_NE(error.find("a.gif"), std::string::npos);
    // The ending is fine here, but the directory does not exist; WritePlot is expected to report
    // that instead of creating it.
    EXPECT_FALSE(WritePlot(rows, "test run", (dir.path / "missing" / "a.png").string(), error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

}  // namespace
}  // namespace bh::test
