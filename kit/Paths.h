// Where the game keeps the player's files on this machine: the user data directory and the
// names of the files in it. Owns only the lookup order and creating the directory; what goes
// into the files belongs to the save store and the preference store.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bh {

inline constexpr const char* SAVE_FILE_NAME = "save.sqlite";
inline constexpr const char* PREFERENCES_FILE_NAME = "preferences.sqlite";
inline constexpr const char* DATA_DIR_ENV = "BRINEHULK_DATA_DIR";

struct DataDirResult {
    std::filesystem::path dir;  // the chosen directory, also set when it could not be created
    std::string error;          // empty on success
    bool Ok() const { return error.empty(); }
};

// The user data directory, first found of: `overrideDir` if non-empty, $BRINEHULK_DATA_DIR,
// $XDG_DATA_HOME/brinehulk (only an absolute XDG_DATA_HOME counts), $HOME/.local/share/brinehulk.
// $BRINEHULK_DATA_DIR set to the empty text is an error; empty XDG_DATA_HOME and HOME count as
// unset (as the XDG rules have it). The directory is created with its parents if
// missing; `error` names the directory and the reason when it cannot be created or is not a directory.
DataDirResult ResolveUserDataDir(std::string_view overrideDir);

}  // namespace bh
