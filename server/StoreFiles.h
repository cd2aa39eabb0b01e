// Which files of the data directory are the server's SQLite store, and whether an empty or missing
// store may be taken as a first start: only when the directory holds nothing else of the server's
// (no journal, no store that was set aside, no stamp left by an earlier start). Otherwise the store
// was lost, and a fresh one would silently drop every account. The stamp is written once a store
// has opened. Owns no database; the service opens the store itself.
#pragma once

#include <filesystem>
#include <string>

namespace bh::server {

inline constexpr const char* STORE_STAMP_FILE_NAME = "server.sqlite.stamp";

// Empty when the store may be opened (a store with content, or a first start in a directory with
// nothing of the server's); otherwise the one line that says why not and what to do.
std::string CheckStoreFiles(const std::filesystem::path& dataDir);
// Notes in the data directory that a store was made there (kept from then on); the error, if any.
std::string StampStore(const std::filesystem::path& dataDir);

}  // namespace bh::server
