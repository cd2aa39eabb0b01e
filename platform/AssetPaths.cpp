/*
 * Finds the folder of the running executable and, starting from it, the game's data directory.
 * FindAssetDir tries the installed layout, the environment variable and the marker file in turn
 * and returns at the first that answers. Only the installed directory is checked on disk; the
 * other two are passed on as named. When none answers, the result carries a text listing the
 * places tried.
 */
#include "platform/AssetPaths.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace bh {

namespace fs = std::filesystem;

fs::path ExecutableDir() {
    std::array<char, 4096> buffer{};
    // readlink writes no terminating zero, so the path is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    return fs::path(std::string(buffer.data(), static_cast<size_t>(n))).parent_path();
}

namespace {

// The directory a build-tree marker names, or empty when there is no readable marker.
fs::path ReadMarker(const fs::path& marker) {
    std::ifstream in(marker);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return {};
    // A relative line counts from the marker's folder: `../data` in a marker under /b/bin gives
    // /b/bin/../data, which FindAssetDir shortens to /b/data.
    const fs::path named(line);
    return named.is_absolute() ? named : marker.parent_path() / named;
}

}  // namespace

AssetDirResult FindAssetDir(const fs::path& exeDir) {
    AssetDirResult result;
    std::error_code ec;
    // For /opt/game/bin this gives /opt/game/share/brinehulk. The shortening works on the text
    // alone.
    const fs::path installed = exeDir.empty() ? fs::path() : (exeDir / INSTALLED_ASSETS).lexically_normal();
    // The error_code overload reports a failed query as false instead of throwing, and the search
    // goes on.
    if (!installed.empty() && fs::is_directory(installed, ec)) {
        result.dir = installed;
        result.from = "installed";
        return result;
    }
    if (const char* env = std::getenv(ASSETS_ENV); env && *env) {
        result.dir = env;
        result.from = ASSETS_ENV;
        return result;
    }
    const fs::path marker = exeDir.empty() ? fs::path() : exeDir / BUILD_TREE_MARKER;
    if (!marker.empty()) {
        if (fs::path named = ReadMarker(marker); !named.empty()) {
            result.dir = named.lexically_normal();
            result.from = "build tree";
            return result;
        }
    }
    result.error = "no game data found: looked in " +
                   (installed.empty() ? std::string("the program's own directory (unknown)") : installed.string()) +
                   ", $" + ASSETS_ENV + " (not set) and " +
                   (marker.empty() ? std::string("a build tree") : marker.string()) +
                   " (absent); install the game or set " + ASSETS_ENV + " to its data directory";
    return result;
}

}  // namespace bh
