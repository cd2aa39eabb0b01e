// The platform's preference store: text and int values under text keys, kept apart from the
// save (its own file, usually PREFERENCES_FILE_NAME in the user data directory) and written through
// at once. Holds installation-level flags such as "Review"; the player's progress belongs to the save.
// Backed by a SaveStore file, so it shares that store's format and its move-aside rule.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/PreferenceStore.h"
#include "platform/SaveStore.h"

namespace bh {

class Preferences final : public PreferenceStore {
public:
    // Null only when not even a fresh file could be created (logged). An unreadable file is moved
    // aside as SaveStore::Open does; OpenError and MovedAside then tell what happened.
    static std::unique_ptr<Preferences> Open(const std::filesystem::path& file);
    static std::unique_ptr<Preferences> InMemory();

    bool HasKey(std::string_view key) const override;
    // The stored value, or `fallback` when the key is absent or holds the other kind of value.
    std::string GetString(std::string_view key, std::string_view fallback = {}) const override;
    int32_t GetInt(std::string_view key, int32_t fallback = 0) const override;
    // Failures are logged; the value then lives on in no file.
    void SetString(std::string_view key, std::string_view value) override;
    void SetInt(std::string_view key, int32_t value) override;
    void DeleteKey(std::string_view key) override;

    const std::string& OpenError() const { return openError; }
    const std::filesystem::path& MovedAside() const { return movedAside; }
    const std::string& LastError() const { return store->LastError(); }

private:
    explicit Preferences(std::unique_ptr<SaveStore> store_) : store(std::move(store_)) {}

    std::unique_ptr<SaveStore> store;
    std::string openError;
    std::filesystem::path movedAside;
};

}  // namespace bh
