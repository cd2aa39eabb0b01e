// The real window on an X display: Xvfb is started by the test when there is no display (skipped,
// with a message, when Xvfb is not installed). The program opens its window, its scripted player
// clicks through the title with mouse events in the window's own queue; a first run closes after
// its seconds, a later one quits through the back key and the quit question, and each leaves its
// state saved for the next start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

namespace bh::test {
namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string output;
};

Result RunCommand(const std::string& command) {
    Result r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) r.output += buffer.data();
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// The number printed right after `label`, or -1 when the label is not there.
double NumberAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string FindProgram(const char* name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const fs::path p = fs::path(dir) / name;
        if (fs::exists(p)) return p.string();
    }
    return {};
}

// An X server of our own for the test's lifetime, or the display the test was given.
class Display {
public:
    Display() {
        if (const char* d = std::getenv("DISPLAY"); d && *d) {
            name = d;
            return;
        }
        const std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty()) {
            skipReason = "Xvfb is not installed (Debian package xvfb) and there is no DISPLAY";
            return;
        }
        for (int n = 90 + static_cast<int>(getpid() % 50); n < 200; ++n)
            if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
                !fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                number = n;
                break;
            }
        name = ":" + std::to_string(number);
        server = fork();
        if (server == 0) {
            execl(xvfb.c_str(), "Xvfb", name.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
        for (int i = 0; i < 100 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(socket)) skipReason = "Xvfb did not start on " + name;
    }
    ~Display() {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
    std::string name;
    std::string skipReason;

private:
    pid_t server = -1;
    int number = 99;
};

TEST(XvfbWindowTest, TheWindowOpensClicksThroughTheTitleAndQuitsWithTheStateSaved) {
    Display display;
    if (!display.skipReason.empty()) GTEST_SKIP() << display.skipReason;
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("brinehulk-xvfb-" + std::to_string(rd()));
    const std::string program = std::string(BRINEHULK_BINARY_DIR) + "/brinehulk";
    // Under the sanitizers the child's leak check is off: what it finds there belongs to the display's
    // own libraries (D-Bus, a GL driver SDL loads and unloads); the window's code is leak-checked in
    // process by the offscreen tests.
    const std::string env = "DISPLAY=" + display.name + " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 ";
    const std::string data = " --data-dir '" + dir.string() + "'";

    // A first start: the title is clicked through and the story begins; the window closes after 7 s.
    const Result first = RunCommand(env + "'" + program + "' --windowed --script story --seconds 7" + data);
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("the window closed after"), std::string::npos) << first.output;
    // Its only word is the closing line: no display, renderer, font, art or sound trouble.
    EXPECT_EQ(Count(first.output, "brinehulk: "), 1) << first.output;
    EXPECT_EQ(Count(first.output, "renderer: "), 1) << "the renderer is named once: " << first.output;
    EXPECT_GE(NumberAfter(first.output, "saves written: "), 1) << first.output;

    // A later start quits by itself through the back key and the yes of the quit question.
    const Result later = RunCommand(env + "'" + program + "' --windowed --script quit --seconds 120" + data);
    EXPECT_EQ(later.status, 0) << later.output;
    const double closedAfter = NumberAfter(later.output, "the window closed after ");
    ASSERT_GT(closedAfter, 0) << later.output;
    // A loaded machine slows the real-time window down (a frame's time is clamped), so the limit
    // is far beyond the ten seconds the quit takes on a quiet one.
    EXPECT_LT(closedAfter, 115) << "it quit through the game, not at the time limit";
    EXPECT_GE(NumberAfter(later.output, "saves written: "), 1) << later.output;

    const Result check = RunCommand("'" + program + "' --headless --seconds 6" + data);
    EXPECT_NE(check.output.find("player state: loaded from the save"), std::string::npos) << check.output;
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace bh::test
