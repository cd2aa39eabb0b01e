// The picture options of the program: parsing them, a PNG written without any display for a
// scripted run, the player's own save left alone, and the refusals (an unknown script, a picture
// asked of a headless run), and a run that quits before its time.
#include <gtest/gtest.h>

#include <SDL_image.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "app/Options.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome Program(const std::string& args, const std::string& env = "") {
    Outcome r;
    const std::string command =
        env + " env -u DISPLAY '" + std::string(BRINEHULK_BINARY_DIR) + "/brinehulk' " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) r.output += buffer.data();
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

TEST(ScreenshotOptionsTest, PictureOptionsAndTheirRefusals) {
    const auto ok = ParseOptions(
        {"--screenshot", "a.png", "--script", "boss", "--seconds", "30", "--figures", "--windowed"});
    ASSERT_TRUE(ok.options);
    EXPECT_EQ(ok.options->screenshot, "a.png");
    EXPECT_EQ(ok.options->script, "boss");
    EXPECT_TRUE(ok.options->secondsGiven);
    EXPECT_TRUE(ok.options->figures);
    EXPECT_TRUE(ok.options->windowed);
    EXPECT_FALSE(ok.options->headless);
    const auto plain = ParseOptions({});
    ASSERT_TRUE(plain.options);
    EXPECT_FALSE(plain.options->secondsGiven);
    EXPECT_TRUE(plain.options->screenshot.empty());
    const auto both = ParseOptions({"--headless", "--screenshot", "a.png"});
    EXPECT_FALSE(both.options);
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_EQ(both.output.find('\n'), std::string::npos);
}

TEST(ScreenshotProgramTest, APictureIsWrittenWithoutADisplayAndThePlayersSaveIsLeftAlone) {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("brinehulk-shot-" + std::to_string(rd()));
    fs::create_directories(dir);
    const fs::path png = dir / "title.png";
    // BRINEHULK_DATA_DIR points at the player's save; a picture must play elsewhere.
    const fs::path home = dir / "home";
    const Outcome r = Program("--screenshot '" + png.string() + "' --script title --seconds 4",
                              "BRINEHULK_DATA_DIR='" + home.string() + "' SDL_VIDEODRIVER=");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("4.00 simulated seconds of \"title\""), std::string::npos) << r.output;
    SDL_Surface* picture = IMG_Load(png.string().c_str());
    ASSERT_NE(picture, nullptr) << IMG_GetError();
    EXPECT_EQ(picture->w, 1280);
    EXPECT_EQ(picture->h, 720);
    SDL_FreeSurface(picture);
    EXPECT_FALSE(fs::exists(home / "save.sqlite"));

    const Outcome unknown = Program("--screenshot '" + png.string() + "' --script nowhere");
    EXPECT_EQ(unknown.status, 2) << unknown.output;
    EXPECT_NE(unknown.output.find("no script \"nowhere\""), std::string::npos) << unknown.output;
    EXPECT_NE(unknown.output.find("evolution-battle"), std::string::npos)
        << "the scripts are listed: " << unknown.output;
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// A run that quits through the game before its seconds are up (the quit script answers yes after
// about eight seconds) still writes the game as it was left, not an undrawn surface.
TEST(ScreenshotProgramTest, ARunThatQuitsEarlyPicturesTheGameItLeft) {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("brinehulk-shot-" + std::to_string(rd()));
    fs::create_directories(dir);
    const fs::path png = dir / "quit.png";
    const Outcome r = Program("--screenshot '" + png.string() + "' --script quit --seconds 30",
                              "BRINEHULK_DATA_DIR='" + (dir / "home").string() + "' SDL_VIDEODRIVER=");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("30.00 simulated seconds"), std::string::npos) << "it quit early: " << r.output;
    SDL_Surface* loaded = IMG_Load(png.string().c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    SDL_Surface* picture = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(picture, nullptr) << SDL_GetError();
    // A drawn battle screen has many colours; a surface never drawn has one.
    std::set<uint32_t> colours;
    for (int y = 0; y < picture->h; y += 8)
        for (int x = 0; x < picture->w; x += 8)
            colours.insert(static_cast<const uint32_t*>(picture->pixels)[y * (picture->pitch / 4) + x]);
    SDL_FreeSurface(picture);
    EXPECT_GT(colours.size(), 100u) << "a picture of one or a few flat colours was never drawn";
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace bh::test
