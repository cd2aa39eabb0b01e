// One game per data directory: an advisory lock (flock) on the lock file in the directory, held
// for as long as the object lives. The system drops it when the process ends, so a crash never
// leaves a stale lock; the descriptor is closed on exec, so a restart of the game takes it anew.
// Owns only the lock; what the directory holds is the save store's and the preferences' business.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace bh {

inline constexpr const char* LOCK_FILE_NAME = "brinehulk.lock";

class DataDirLock {
public:
    struct Result {
        std::unique_ptr<DataDirLock> lock;  // null when the lock could not be had
        bool inUse = false;                 // another process holds it
        std::string error;                  // one line naming the directory, empty on success
    };

    // Takes the lock of `dir` (which must exist) without waiting.
    static Result Acquire(const std::filesystem::path& dir);

    ~DataDirLock();
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

    const std::filesystem::path& Dir() const { return dir; }

private:
    DataDirLock(std::filesystem::path lockedDir, int lockFd) : dir(std::move(lockedDir)), fd(lockFd) {}

    std::filesystem::path dir;
    int fd;
};

}  // namespace bh
