// The painted sprite catalog kept on disk, so a start reads the pictures instead of painting them.
// A cache file holds a key (what the pictures were painted from: the art code's version and each
// font's path, size and time) and every sprite's fields and RGBA pixels, closed by a checksum.
// Reading checks all of it and reports a missing, stale or damaged file without touching it;
// writing replaces the file atomically. It paints nothing and decides nothing about when to paint.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "window/art/SpriteCatalog.h"

namespace bh::art {

enum class CacheState { Used, Missing, Stale, Damaged, Off };
const char* CacheStateName(CacheState state);

using NamedArt = std::pair<std::string, SpriteArt>;

struct CacheRead {
    CacheState state = CacheState::Missing;
    std::string problem;        // what is wrong with a damaged or stale file, and where
    std::vector<NamedArt> art;  // when Used: the pictures in their painted order; freed with this
                                // unless taken out of it
    CacheRead() = default;
    CacheRead(CacheRead&&) noexcept = default;
    CacheRead& operator=(CacheRead&&) = delete;
    CacheRead(const CacheRead&) = delete;
    CacheRead& operator=(const CacheRead&) = delete;
    ~CacheRead();
};

// $XDG_CACHE_HOME/brinehulk/sprites.cache (an absolute XDG_CACHE_HOME only), else
// $HOME/.cache/brinehulk/sprites.cache; empty when neither is set.
std::filesystem::path DefaultArtCacheFile();

CacheRead ReadArtCache(const std::filesystem::path& file, const std::string& key);
// Writes through a temporary file in the same directory, renamed over `file`; false with `error`.
bool WriteArtCache(const std::filesystem::path& file, const std::string& key, const std::vector<NamedArt>& art,
                   std::string& error);

// The part of a key that names one file: its path, size and modification time ("missing" when absent).
std::string FileStamp(const std::string& path);

}  // namespace bh::art
