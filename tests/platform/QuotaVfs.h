// A small file system for the save store's tests: a SQLite VFS over the default one that refuses
// (SQLITE_FULL, as a full disk does) any write that would make the files of one directory take
// more than a quota of bytes. Registered as the default VFS while it lives, so the store under
// test opens its files through it unchanged. Writes inside a file's present size always succeed,
// as they do on a real disk.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace bh::test {

// Copies the default VFS and replaces only its xOpen. Each file opened through it gets a method
// table whose functions forward to the real file, with Write checking the quota first. SQLite and
// the open files keep pointers into this object, so it must outlive every connection opened
// through it.
class QuotaVfs {
public:
    QuotaVfs(std::filesystem::path directory, int64_t quotaBytes) : dir(std::move(directory)), quota(quotaBytes) {
        // Looked up before registering, while the default is still the real one.
        real = sqlite3_vfs_find(nullptr);
        vfs = *real;
        vfs.zName = "brinehulk-quota";
        // SQLite allocates this many bytes for each file, so there must be room for File and the
        // real VFS's own structure after it.
        vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
        vfs.pAppData = this;
        vfs.xOpen = &Open;
        sqlite3_vfs_register(&vfs, 1);
    }
    // Unregisters before the memory of vfs goes away, then makes the former default the default
    // again.
    ~QuotaVfs() {
        sqlite3_vfs_unregister(&vfs);
        sqlite3_vfs_register(real, 1);
    }
    // A copy would leave pAppData and SQLite's registration pointing at the first object.
    QuotaVfs(const QuotaVfs&) = delete;
    QuotaVfs& operator=(const QuotaVfs&) = delete;

    // Bytes the directory's files take now.
    int64_t Used() const {
        int64_t used = 0;
        std::error_code ec;
        // Counts the files directly in the directory, journals included, but not those in
        // subdirectories. If the directory can't be read the sum is 0.
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
            if (entry.is_regular_file(ec)) used += static_cast<int64_t>(entry.file_size(ec));
        return used;
    }
    void SetQuota(int64_t bytes) { quota = bytes; }
    // The limit is fixed at the moment of the call: with 200,000 bytes used, SetFree(96 * 1024)
    // sets the quota to 298,304. Later growth uses that room up, and shrinking files give it back.
    void SetFree(int64_t bytes) { quota = Used() + bytes; }
    int refusedWrites = 0;

private:
    struct File {
        // Must stay the first member, since SQLite passes a sqlite3_file* that is cast to File*.
        sqlite3_file base;
        QuotaVfs* owner;
        sqlite3_file* real;  // the default VFS's file, right behind this one
    };

    static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static int Open(sqlite3_vfs* self, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        auto* owner = static_cast<QuotaVfs*>(self->pAppData);
        auto* f = reinterpret_cast<File*>(file);
        std::memset(f, 0, sizeof(File));
        f->owner = owner;
        f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(File));
        // Passes the real VFS rather than self, so that its xOpen finds its own pAppData and not
        // this object.
        const int code = owner->real->xOpen(owner->real, name, f->real, flags, outFlags);
        if (code != SQLITE_OK || f->real->pMethods == nullptr) {
            // Null methods tell SQLite that there is nothing to close.
            f->base.pMethods = nullptr;
            return code;
        }
        // One table serves all the open files and is filled again at each open. The forwarding
        // functions go through Real(f)->pMethods, so each file still reaches its own real methods.
        owner->methods = *f->real->pMethods;
        owner->methods.xClose = &Close;
        owner->methods.xWrite = &Write;
        owner->methods.xTruncate = &Truncate;
        owner->methods.xRead = &Read;
        owner->methods.xSync = &Sync;
        owner->methods.xFileSize = &FileSize;
        owner->methods.xLock = &Lock;
        owner->methods.xUnlock = &Unlock;
        owner->methods.xCheckReservedLock = &CheckReservedLock;
        owner->methods.xFileControl = &FileControl;
        owner->methods.xSectorSize = &SectorSize;
        owner->methods.xDeviceCharacteristics = &DeviceCharacteristics;
        // The shared memory methods exist only from version 2 of the table, and xFetch and
        // xUnfetch only from version 3.
        if (owner->methods.iVersion >= 2) {
            owner->methods.xShmMap = &ShmMap;
            owner->methods.xShmLock = &ShmLock;
            owner->methods.xShmBarrier = &ShmBarrier;
            owner->methods.xShmUnmap = &ShmUnmap;
        }
        if (owner->methods.iVersion >= 3) {
            owner->methods.xFetch = &Fetch;
            owner->methods.xUnfetch = &Unfetch;
        }
        f->base.pMethods = &owner->methods;
        return SQLITE_OK;
    }

    static int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
    static int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
        return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
    }
    // Only growth counts against the quota. With a file of 8192 bytes, writing 8192 at offset 4096
    // ends at 12288 and so grows it by 4096; the write is refused if Used() + 4096 exceeds the
    // quota, while reaching it exactly is allowed. A refusal returns before the real write, so no
    // part of the data lands.
    static int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
        QuotaVfs* owner = reinterpret_cast<File*>(f)->owner;
        sqlite3_int64 size = 0;
        if (Real(f)->pMethods->xFileSize(Real(f), &size) != SQLITE_OK) return SQLITE_IOERR_WRITE;
        const sqlite3_int64 end = offset + amount;
        if (end > size && owner->Used() + (end - size) > owner->quota) {
            ++owner->refusedWrites;
            return SQLITE_FULL;
        }
        return Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
    }
    static int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
    static int Sync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
    static int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
    static int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
    static int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
    static int CheckReservedLock(sqlite3_file* f, int* out) {
        return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
    }
    static int FileControl(sqlite3_file* f, int op, void* arg) {
        // Growing a file in advance would pass the quota by.
        if (op == SQLITE_FCNTL_SIZE_HINT || op == SQLITE_FCNTL_CHUNK_SIZE) return SQLITE_NOTFOUND;
        return Real(f)->pMethods->xFileControl(Real(f), op, arg);
    }
    static int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
    static int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
    static int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
    }
    static int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
        return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
    }
    static void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
    static int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }
    static int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
        return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
    }
    static int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
        return Real(f)->pMethods->xUnfetch(Real(f), offset, page);
    }

    std::filesystem::path dir;
    // May be less than Used(): growing writes then fail while those inside a file's size still
    // pass.
    int64_t quota;
    sqlite3_vfs* real = nullptr;
    // SQLite links this very structure into its list of VFSes, so it has to stay at one address
    // while registered.
    sqlite3_vfs vfs{};
    sqlite3_io_methods methods{};
};

}  // namespace bh::test
