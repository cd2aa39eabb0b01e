#include "app/SaveTransfer.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DefineConst.h"
#include "core/SaveRecord.h"
#include "online/CloudData.h"
#include "platform/DataDirLock.h"
#include "kit/Paths.h"
#include "platform/PlayerSave.h"
#include "platform/SaveBackups.h"
#include "platform/SaveStore.h"
#include "kit/JsonText.h"

namespace bh {
namespace {

namespace fs = std::filesystem;

// A text larger than this is no save.
constexpr std::uintmax_t MAX_IMPORT_BYTES = 1 << 20;

// Both ends are included. The same test filters an export and checks an import, so the two agree
// on which monsters exist.
bool IsMonster(int32_t index) { return index >= 0 && index <= DefineConst::MAX_MONSTER_INDEX; }

// The data directory, locked, and its save store; or the line that says why not.
struct OpenedSave {
    fs::path dir;
    std::unique_ptr<DataDirLock> lock;  // first, so that it is let go last
    std::unique_ptr<SaveStore> store;
    std::string error;
    std::string note;  // a damaged save restored from a backup, or kept aside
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
    PlayerSaveResult store = OpenPlayerSave(opened.dir / SAVE_FILE_NAME, SAVE_MARKER_KEY);
    if (!store.store) {
        opened.error = store.error;
        return opened;
    }
    opened.note = store.note;
    opened.store = std::move(store.store);
    return opened;
}

// The keys an import must hold: every key the export writes, each once, and no other; empty when
// the text keeps that (or is no JSON object, which the reading of its values reports), else the
// first fault. A member repeated inside the two dictionaries is refused as well: the reader would
// keep only its last value.
std::string KeysFault(std::string_view text, const std::vector<std::string>& expected) {
    using nlohmann::json;
    // A text that is no JSON, or nests too deep to take apart safely, is reported by the reading
    // of its values.
    if (std::string why; !jsontext::Parse(text, why)) return {};
    std::vector<std::set<std::string>> seen;  // the member names of each open object
    std::string duplicate;
    std::string where;
    const json root = json::parse(
        text,
        [&](int depth, json::parse_event_t event, json& parsed) {
            if (event == json::parse_event_t::object_start) seen.emplace_back();
            if (event == json::parse_event_t::object_end && !seen.empty()) seen.pop_back();
            if (event == json::parse_event_t::key && !seen.empty() && duplicate.empty()) {
                std::string name = parsed.is_string() ? parsed.get<std::string>() : std::string();
                if (depth == 1) where = name;
                if (!seen.back().insert(name).second)
                    duplicate = depth == 1 ? "key " + jsontext::Brief(json(name), 48) + " appears twice"
                                           : "key " + jsontext::Brief(json(where), 48) + " holds the member " +
                                                 jsontext::Brief(json(name), 48) + " twice";
            }
            return true;
        },
        false);
    if (!duplicate.empty()) return duplicate;
    if (!root.is_object()) return {};
    for (const std::string& key : expected)
        if (!root.contains(key)) return "key \"" + key + "\" is missing (an import holds every key of an export)";
    for (const auto& [key, value] : root.items())
        if (std::find(expected.begin(), expected.end(), key) == expected.end())
            return "key " + jsontext::Brief(json(key), 48) + " is not a key of the save";
    return {};
}

// The keys of an exported save, in the order the export writes them.
std::vector<std::string> ExportKeys() {
    std::vector<std::string> keys;
    const nlohmann::json exported = nlohmann::json::parse(DataInfoToJson(DataInfo{}), nullptr, false);
    for (const auto& [key, value] : exported.items()) keys.push_back(key);
    return keys;
}

// Writes `text` to `file` whole or not at all: into a temporary file beside it, then renamed.
std::string WriteWhole(const fs::path& file, const std::string& text) {
    // It lies in the target's own directory, so the rename stays within one file system and needs
    // no copying.
    const fs::path partial = fs::path(file.string() + ".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) return "cannot write " + partial.string();
        out << text << '\n';
        // Output is buffered, so a full disk may show only at this point. Flushing and testing
        // again catches that before the rename replaces a good file; the end of the block then
        // closes the stream.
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
    if (!opened.note.empty()) out << "note: " << opened.note << '\n';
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
        fault = KeysFault(text, ExportKeys());
        if (fault.empty()) fault = DataInfoFromJson(text, IsMonster, info);
        if (fault.empty()) fault = GameRuleFault(info, std::chrono::system_clock::now());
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
    if (!opened.note.empty()) out << "note: " << opened.note << '\n';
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
