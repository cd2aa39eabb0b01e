// Keeping a service database file that SQLite cannot read out of the way, so that a fresh one can
// take its place: a file that is not a database, or whose pages fail SQLite's quick integrity
// check, is renamed to "<name>.unreadable-YYYYMMDD-HHMMSS[-n]" (local time) together with its
// -wal, -shm and -journal siblings, never deleted. A file that cannot be read for another reason
// (locked, no permission, an I/O error) is left where it is: it is not known to be damaged. Owns no
// schema; opening the fresh database is the caller's.
#pragma once

#include <filesystem>
#include <string>

namespace bh {

struct DatabaseAside {
    std::filesystem::path movedTo;  // where the unreadable file went; empty when it stayed
    std::string reason;             // why it was judged unreadable, when it was
    std::string error;              // the file is unreadable but could not be moved (it stays)
};

// Checks `file` (nothing to do when it does not exist) and moves it aside when it is unreadable.
DatabaseAside SetAsideUnreadableDatabase(const std::filesystem::path& file);

}  // namespace bh
