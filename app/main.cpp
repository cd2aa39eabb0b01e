// The brinehulk program: opens the player's data, checks the balance data and runs the game in its
// window (the default), headless (--headless) or offscreen into a picture (--screenshot).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "app/Options.h"
#include "app/SaveTransfer.h"
#include "app/Session.h"
#include "app/Settings.h"
#include "app/WindowGame.h"
#include "engine/Log.h"
#include "platform/Restart.h"
#include "sim/HeadlessRun.h"
#include "window/ArtLoader.h"
#include "window/ErrorBox.h"

namespace {

// A picture is made for a fresh player in a directory of its own unless --data-dir names one: it
// must not play on the player's real save.
std::filesystem::path PictureDataDir() {
    std::random_device rd;
    return std::filesystem::temp_directory_path() / ("brinehulk-picture-" + std::to_string(rd()));
}

}  // namespace

int main(int argc, char** argv) {
    const auto programStart = std::chrono::steady_clock::now();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bh::ParseOutcome parsed = bh::ParseOptions(args);
    if (!parsed.options) {
        (parsed.exitCode == 0 ? std::cout : std::cerr) << parsed.output << '\n';
        return parsed.exitCode;
    }
    const bh::Options& options = *parsed.options;
    const bh::ProgramSettings settings = bh::ReadProgramSettings([](const char* name) { return std::getenv(name); });
    // The two save commands answer in one line each; the store's own log lines would repeat it.
    if (!options.exportFile.empty() || !options.importFile.empty()) bh::Log::SetQuiet(true);
    if (!options.exportFile.empty()) return bh::ExportSave(options.dataDir, options.exportFile, std::cout, std::cerr);
    if (!options.importFile.empty()) return bh::ImportSave(options.dataDir, options.importFile, std::cout, std::cerr);
    const bool picture = !options.screenshot.empty();

    std::string dataDir = options.dataDir;
    std::filesystem::path scratch;
    if (picture && dataDir.empty()) dataDir = (scratch = PictureDataDir()).string();

    int status = 0;
    // The window's art is read (or painted) from now on, while the save and the services open.
    std::unique_ptr<bh::window::ArtLoader> art;
    if (!options.headless && !picture) art = std::make_unique<bh::window::ArtLoader>();
    {
        bh::Session session;
        session.env.settings = settings.game;  // the session fills in the rest of the scenes' environment
        std::string error;
        if (!bh::OpenSession(dataDir, bh::DefaultAssetDir(), session, error, {options.server, options.serverCa})) {
            std::cerr << "brinehulk: " << error << '\n';
            // A game started from a desktop has no terminal to read the line in.
            if (session.dataDirInUse && !options.headless && !picture) bh::window::ShowErrorBox("brinehulk: " + error);
            status = 1;
        } else if (options.headless) {
            bh::Log::SetLevel(bh::LogLevel::Info);
            const bh::HeadlessReport report =
                bh::RunHeadless(session.prefs, session.env, options.seconds, options.seed, session.serverUrl);
            bh::PrintReport(report, session.save->File(), session.notes, std::cout);
            status = report.error.empty() && report.saveFailures == 0 ? 0 : 1;
        } else {
            bh::Log::SetLevel(std::getenv("BRINEHULK_DEBUG_LOG") ? bh::LogLevel::Debug : bh::LogLevel::Warning);
            bh::window::WindowOptions w;
            w.windowed = options.windowed;
            w.seed = options.seed;
            w.screenshot = options.screenshot;
            w.figures = options.figures;
            w.programStart = programStart;
            w.art = art.get();
            w.seconds = options.secondsGiven ? options.seconds : (picture ? 10 : 0);
            for (const std::string& note : session.notes) std::cout << "note: " << note << '\n';
            if (!picture) {  // restoring a cloud copy restarts the game the player is playing
                bh::SetRestartMode(bh::RestartMode::Exec);
                bh::SetRestartCommand(std::vector<std::string>(argv, argv + argc));
            }
            status = picture ? bh::RunScreenshot(session, w, options.script, settings.scenario, std::cout, std::cerr)
                             : bh::RunGameWindow(session, w, options.script, settings.scenario, std::cout, std::cerr);
        }
    }
    if (!scratch.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    return status;
}
