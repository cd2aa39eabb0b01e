#include "platform/DataDirLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace bh {
namespace {

// The process id the holder wrote into the lock file, or empty.
std::string HolderOf(int fd) {
    char buffer[32] = {};
    const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0) return {};
    std::string text(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
    return text;
}

}  // namespace

DataDirLock::Result DataDirLock::Acquire(const std::filesystem::path& dir) {
    Result result;
    const std::filesystem::path file = dir / LOCK_FILE_NAME;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A directory the game may not write still locks through a lock file that is there; the save
    // store then says why saving fails.
    const bool readOnly = fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM);
    if (readOnly) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = "cannot lock the data directory " + dir.string() + ": " + std::strerror(errno);
        return result;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        if (cause == EWOULDBLOCK) {
            const std::string holder = HolderOf(fd);
            result.inUse = true;
            result.error = "the data directory " + dir.string() + " is in use by another game" +
                           (holder.empty() ? std::string() : " (process " + holder + ")");
        } else {
            result.error = "cannot lock the data directory " + dir.string() + ": " + std::strerror(cause);
        }
        ::close(fd);
        return result;
    }
    // Who holds it, for the message of a second game; the lock does not depend on it.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (!readOnly && ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // An unwritten holder only makes a second game's message shorter.
    }
    result.lock.reset(new DataDirLock(dir, fd));
    return result;
}

DataDirLock::~DataDirLock() { ::close(fd); }

}  // namespace bh
