#include "kit/Paths.h"

#include <cstdlib>
#include <system_error>

namespace bh {
namespace {

std::string_view Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view{value};
}

bool IsSet(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

DataDirResult ResolveUserDataDir(std::string_view overrideDir) {
    namespace fs = std::filesystem;
    DataDirResult result;
    std::string_view source;
    if (!overrideDir.empty()) {
        result.dir = fs::path(overrideDir);
        source = "the given data directory";
    } else if (IsSet(DATA_DIR_ENV)) {
        // Set to nothing is a mistake in the caller's environment, not a request for the default.
        if (Env(DATA_DIR_ENV).empty()) {
            result.error = std::string(DATA_DIR_ENV) + " is set but empty: name a directory or unset it";
            return result;
        }
        result.dir = fs::path(Env(DATA_DIR_ENV));
        source = DATA_DIR_ENV;
    } else if (std::string_view xdg = Env("XDG_DATA_HOME"); !xdg.empty() && fs::path(xdg).is_absolute()) {
        result.dir = fs::path(xdg) / "brinehulk";
        source = "XDG_DATA_HOME";
    } else if (std::string_view home = Env("HOME"); !home.empty()) {
        result.dir = fs::path(home) / ".local" / "share" / "brinehulk";
        source = "HOME";
    } else {
        result.error =
            std::string("no user data directory: none of ") + DATA_DIR_ENV + ", XDG_DATA_HOME or HOME is set";
        return result;
    }

    std::error_code ec;
    fs::create_directories(result.dir, ec);
    if (ec) {
        result.error = "cannot create user data directory " + result.dir.string() + " (from " +
                       std::string(source) + "): " + ec.message();
        return result;
    }
    if (!fs::is_directory(result.dir, ec)) {
        result.error = "user data directory " + result.dir.string() + " (from " + std::string(source) +
                       ") exists but is not a directory";
    }
    return result;
}

}  // namespace bh
