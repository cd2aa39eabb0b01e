#include "server/StoreFiles.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "server/ServerOptions.h"

namespace bh::server {
namespace fs = std::filesystem;

std::string CheckStoreFiles(const fs::path& dataDir) {
    const fs::path store = dataDir / SERVER_DB_FILE_NAME;
    std::error_code ec;
    const fs::file_status status = fs::status(store, ec);
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) return store.string() + " is not a file";
        const auto size = fs::file_size(store, ec);
        if (ec || size > 0) return {};  // a store with content (or unreadable): the open judges it
    }
    // The server's other files: SQLite's journals, a store set aside, the stamp of an earlier start.
    const std::string prefix = std::string(SERVER_DB_FILE_NAME);
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dataDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != prefix && name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    if (found.empty()) return {};
    std::string names;
    for (std::size_t i = 0; i < found.size() && i < 4; ++i) names += (i ? ", " : "") + found[i];
    if (found.size() > 4) names += " and " + std::to_string(found.size() - 4) + " more";
    return store.string() + (fs::exists(status) ? " is empty (0 bytes)" : " is missing") + " while " +
           dataDir.string() + " holds the server's earlier files (" + names +
           "): refusing to start a fresh store over a lost one; put the store back, or move those files away to "
           "start afresh";
}

std::string StampStore(const fs::path& dataDir) {
    const fs::path stamp = dataDir / STORE_STAMP_FILE_NAME;
    std::error_code ec;
    if (fs::exists(stamp, ec)) return {};
    std::ofstream out(stamp, std::ios::binary | std::ios::trunc);
    out << "brinehulk-server keeps its store in server.sqlite here. While this file exists, an empty or missing\n"
           "server.sqlite is taken as a lost store, not a first start. Remove it only to start afresh.\n";
    out.close();
    if (!out) return "cannot write " + stamp.string();
    return {};
}

}  // namespace bh::server
