#include "web/SaveSync.h"

#include <system_error>

extern "C" void BrinehulkSaveSync();

namespace bh::web {

std::string SaveSync::Signature() const {
    std::string signature;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code e;
        const auto size = entry.is_regular_file(e) ? entry.file_size(e) : 0;
        const auto time = static_cast<long long>(entry.last_write_time(e).time_since_epoch().count());
        signature += entry.path().filename().string() + ':' + std::to_string(size) + ':' + std::to_string(time) + ';';
    }
    return signature;
}

void SaveSync::AfterFrame(int32_t savesWritten) {
    const bool saved = savesWritten != lastSaves;
    if (!saved && ++framesSinceCheck < CHECK_FRAMES) return;
    framesSinceCheck = 0;
    lastSaves = savesWritten;
    std::string signature = Signature();
    if (!saved && signature == lastSignature) return;
    lastSignature = std::move(signature);
    ++requests;
    BrinehulkSaveSync();
}

void SaveSync::Now() {
    lastSignature = Signature();
    ++requests;
    BrinehulkSaveSync();
}

}  // namespace bh::web
