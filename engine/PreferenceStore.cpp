#include "engine/PreferenceStore.h"

namespace bh {

bool MemoryPreferences::HasKey(std::string_view key) const { return values.find(key) != values.end(); }

std::string MemoryPreferences::GetString(std::string_view key, std::string_view fallback) const {
    const auto it = values.find(key);
    if (it == values.end() || !std::holds_alternative<std::string>(it->second)) return std::string(fallback);
    return std::get<std::string>(it->second);
}

int32_t MemoryPreferences::GetInt(std::string_view key, int32_t fallback) const {
    const auto it = values.find(key);
    if (it == values.end() || !std::holds_alternative<int32_t>(it->second)) return fallback;
    return std::get<int32_t>(it->second);
}

void MemoryPreferences::SetString(std::string_view key, std::string_view value) {
    values.insert_or_assign(std::string(key), std::string(value));
}

void MemoryPreferences::SetInt(std::string_view key, int32_t value) { values.insert_or_assign(std::string(key), value); }

void MemoryPreferences::DeleteKey(std::string_view key) {
    if (const auto it = values.find(key); it != values.end()) values.erase(it);
}

}  // namespace bh
