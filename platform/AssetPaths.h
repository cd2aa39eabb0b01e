// Where the programs find their read-only data: the balance tables at the top of one directory and
// the sound clips under its Audio/ folder. Owns only the lookup order, which makes an installed
// copy relocatable and keeps build paths out of the binaries; reading and checking the files
// belongs to the asset loader and the audio. The fonts are not looked up here: they come from the
// system's font packages.
#pragma once

#include <filesystem>
#include <string>

namespace bh {

inline constexpr const char* ASSETS_ENV = "BRINEHULK_ASSETS";
// A one-line file beside a build tree's programs naming that build's data directory (relative to
// the file's own directory, or absolute). The build writes it; nothing installs it.
inline constexpr const char* BUILD_TREE_MARKER = "brinehulk-assets.path";
// The data directory of an installed program, relative to the directory of its executable.
inline constexpr const char* INSTALLED_ASSETS = "../share/brinehulk";

struct AssetDirResult {
    std::filesystem::path dir;  // empty when no place holds the data
    std::string from;           // which rule chose it: "installed", ASSETS_ENV or "build tree"
    std::string error;          // when `dir` is empty: the places looked in
    bool Ok() const { return !dir.empty(); }
};

// The directory of the running program's executable (/proc/self/exe, links resolved); empty when
// it cannot be read.
std::filesystem::path ExecutableDir();

// The data directory, the first of:
// 1. `<exeDir>/../share/brinehulk`, when it is a directory: an installed program, wherever its
//    prefix was moved;
// 2. $BRINEHULK_ASSETS when set and not empty, taken as given (a wrong one is reported by the
//    loader, naming the file it lacks);
// 3. the directory named by `<exeDir>/brinehulk-assets.path`: a build tree.
AssetDirResult FindAssetDir(const std::filesystem::path& exeDir);
inline AssetDirResult FindAssetDir() { return FindAssetDir(ExecutableDir()); }

}  // namespace bh
