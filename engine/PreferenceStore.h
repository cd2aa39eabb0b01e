// The engine's view of a preference store: text and int values under text keys, written through at
// once. The world holds one (Prefs()); the platform's file-backed Preferences is the one a program
// lends it, and MemoryPreferences, kept in memory only, is the world's own until one is lent.
// Owns no file and no format: those belong to whoever implements it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace bh {

class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual bool HasKey(std::string_view key) const = 0;
    // The stored value, or `fallback` when the key is absent or holds the other kind of value.
    virtual std::string GetString(std::string_view key, std::string_view fallback = {}) const = 0;
    virtual int32_t GetInt(std::string_view key, int32_t fallback = 0) const = 0;
    virtual void SetString(std::string_view key, std::string_view value) = 0;
    virtual void SetInt(std::string_view key, int32_t value) = 0;
    virtual void DeleteKey(std::string_view key) = 0;
};

class MemoryPreferences final : public PreferenceStore {
public:
    bool HasKey(std::string_view key) const override;
    std::string GetString(std::string_view key, std::string_view fallback = {}) const override;
    int32_t GetInt(std::string_view key, int32_t fallback = 0) const override;
    void SetString(std::string_view key, std::string_view value) override;
    void SetInt(std::string_view key, int32_t value) override;
    void DeleteKey(std::string_view key) override;

private:
    std::map<std::string, std::variant<std::string, int32_t>, std::less<>> values;
};

}  // namespace bh
