#include "app/SaveTransfer.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "core/DefineConst.h"
#include "core/SaveRecord.h"
#include "online/CloudData.h"
#include "platform/DataDirLock.h"
#include "kit/Paths.h"
#include "platform/SaveBackups.h"
#include "platform/SaveStore.h"

namespace bh {
namespace {

namespace fs = std::filesystem;

// A text larger than this is no save.
constexpr std::uintmax_t MAX_IMPORT_BYTES = 1 << 20;

bool IsMonster(int32_t index) { return index >= 0 && index <= DefineConst::MAX_MONSTER_INDEX; }

// The data directory, locked, and its save store; or the line that says why not.
struct OpenedSave {
    fs::path dir;
    std::unique_ptr<DataDirLock> lock;  // first, so that it is let go last
    std::unique_ptr<SaveStore> store;
    std::string error;
};

OpenedSave OpenSave(const std::string& dataDirOverride) {
    OpenedSave opened;
    const DataDirResult dir = ResolveUserDataDir(dataDirOverride);
    if (!dir.Ok()) {
        opened.error = dir.error;
        return opened;
    }
    opened.dir = dir.dir;
    DataDirLock::Result locked = DataDirLock::Acquire(opened.dir);
    if (!locked.lock) {
        opened.error = locked.error;
        return opened;
    }
    opened.lock = std::move(locked.lock);
    SaveStore::OpenResult store = SaveStore::Open(opened.dir / SAVE_FILE_NAME);
    if (!store.store) {
        opened.error = store.error;
        return opened;
    }
    if (!store.movedAside.empty()) {
        opened.error = "the save in " + opened.dir.string() + " could not be read and was kept as " +
                       store.movedAside.string();
        return opened;
    }
    opened.store = std::move(store.store);
    return opened;
}

// Writes `text` to `file` whole or not at all: into a temporary file beside it, then renamed.
std::string WriteWhole(const fs::path& file, const std::string& text) {
    const fs::path partial = fs::path(file.string() + ".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) return "cannot write " + partial.string();
        out << text << '\n';
        out.flush();
        if (!out) return "cannot write " + partial.string();
    }
    std::error_code ec;
    fs::rename(partial, file, ec);
    if (ec) {
        fs::remove(partial, ec);
        return "cannot write " + file.string() + ": " + ec.message();
    }
    return {};
}

}  // namespace

int ExportSave(const std::string& dataDirOverride, const std::string& file, std::ostream& out, std::ostream& err) {
    OpenedSave opened = OpenSave(dataDirOverride);
    if (!opened.store) {
        err << "brinehulk: " << opened.error << '\n';
        return 1;
    }
    if (!HasSave(*opened.store)) {
        err << "brinehulk: there is no save in " << opened.dir.string() << " to export\n";
        return 1;
    }
    DataInfo info = ReadSave(*opened.store);
    // What the game would drop when it loads the save, so that the text imports again.
    std::erase_if(info.haveMonsterDic, [](const auto& entry) { return !IsMonster(entry.first); });
    std::erase_if(info.monsterSpiritStoneDic, [](const auto& entry) { return !IsMonster(entry.first); });
    if (info.haveMonsterDic.empty()) info.haveMonsterDic.emplace(0, 0);
    if (!info.haveMonsterDic.contains(info.monsterIndex)) info.monsterIndex = 0;

    if (std::string failure = WriteWhole(file, DataInfoToJson(info)); !failure.empty()) {
        err << "brinehulk: " << failure << '\n';
        return 1;
    }
    out << "exported the save in " << opened.dir.string() << " to " << file << '\n';
    return 0;
}

int ImportSave(const std::string& dataDirOverride, const std::string& file, std::ostream& out, std::ostream& err) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) {
        err << "brinehulk: cannot read " << file << ": " << ec.message() << "; nothing changed\n";
        return 1;
    }
    if (size > MAX_IMPORT_BYTES) {
        err << "brinehulk: " << file << " is " << size << " bytes, too large for a save; nothing changed\n";
        return 1;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        err << "brinehulk: cannot read " << file << "; nothing changed\n";
        return 1;
    }
    DataInfo info;
    std::string fault;
    try {
        fault = DataInfoFromJson(text, IsMonster, info);
    } catch (const std::exception& e) {
        fault = std::string("not readable: ") + e.what();
    }
    if (!fault.empty()) {
        err << "brinehulk: " << file << ": " << fault << "; nothing changed\n";
        return 1;
    }

    OpenedSave opened = OpenSave(dataDirOverride);
    if (!opened.store) {
        err << "brinehulk: " << opened.error << "; nothing changed\n";
        return 1;
    }
    std::string backedUp;
    if (HasSave(*opened.store)) {
        const BackupResult backup = BackUpSave(*opened.store, std::chrono::system_clock::now());
        if (backup.file.empty()) {
            err << "brinehulk: " << backup.error << "; nothing changed\n";
            return 1;
        }
        backedUp = backup.file.string();
    }
    if (!opened.store->SetMany(ToSaveEntries(info))) {
        err << "brinehulk: " << opened.store->LastError() << "; nothing changed\n";
        return 1;
    }
    out << "imported " << file << " into " << opened.dir.string()
        << (backedUp.empty() ? std::string(" (there was no save before)") : "; the save before is kept as " + backedUp)
        << '\n';
    return 0;
}

}  // namespace bh
