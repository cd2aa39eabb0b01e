#include "platform/Preferences.h"

#include "engine/Log.h"

namespace bh {

std::unique_ptr<Preferences> Preferences::Open(const std::filesystem::path& file) {
    SaveStore::OpenResult opened = SaveStore::Open(file);
    if (!opened.store) {
        Log::Error("preferences " + file.string() + " are unavailable: " + opened.error);
        return nullptr;
    }
    std::unique_ptr<Preferences> preferences(new Preferences(std::move(opened.store)));
    // Kept on success too, since a store can be opened and still have something to report, such as
    // a file moved aside.
    preferences->openError = std::move(opened.error);
    preferences->movedAside = std::move(opened.movedAside);
    return preferences;
}

std::unique_ptr<Preferences> Preferences::InMemory() {
    std::unique_ptr<SaveStore> store = SaveStore::OpenInMemory();
    if (!store) return nullptr;
    return std::unique_ptr<Preferences>(new Preferences(std::move(store)));
}

bool Preferences::HasKey(std::string_view key) const {
    return store->HasKey(key);
}

std::string Preferences::GetString(std::string_view key, std::string_view fallback) const {
    // An empty optional from the store becomes the fallback here.
    return store->GetText(key).value_or(std::string(fallback));
}

int32_t Preferences::GetInt(std::string_view key, int32_t fallback) const {
    return store->GetInt(key).value_or(fallback);
}

void Preferences::SetString(std::string_view key, std::string_view value) {
    store->Set(key, SaveValue(std::string(value)));
}

void Preferences::SetInt(std::string_view key, int32_t value) {
    store->Set(key, SaveValue(value));
}

void Preferences::DeleteKey(std::string_view key) {
    store->Remove(key);
}

}  // namespace bh
