// The brinehulk program: opens the player's data, checks the balance data and runs the game.
#include <iostream>
#include <string>
#include <vector>

#include "app/HeadlessRun.h"
#include "app/Options.h"
#include "app/Session.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bh::ParseOutcome parsed = bh::ParseOptions(args);
    if (!parsed.options) {
        (parsed.exitCode == 0 ? std::cout : std::cerr) << parsed.output << '\n';
        return parsed.exitCode;
    }
    const bh::Options& options = *parsed.options;

    bh::Session session;
    std::string error;
    if (!bh::OpenSession(options.dataDir, bh::DefaultAssetDir(), session, error)) {
        std::cerr << "brinehulk: " << error << '\n';
        return 1;
    }
    bh::Log::SetLevel(bh::LogLevel::Info);
    const bh::HeadlessReport report = bh::RunHeadless(session, options.seconds, options.seed);
    bh::PrintReport(report, session, std::cout);
    return report.error.empty() ? 0 : 1;
}
