// The backend's small cryptographic and private-file helpers over OpenSSL: random tokens, SHA-256
// digests, HMAC-SHA256, base64url, constant-time comparison, and files readable by their owner
// alone. Owns no policy (lifetimes, which tokens exist); the service and the ID-token code decide.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

// `bytes` random bytes from OpenSSL's generator as lowercase hex; empty when it failed.
std::string RandomHex(std::size_t bytes);
// Lowercase hex SHA-256 of `data`.
std::string Sha256Hex(std::string_view data);
// Raw 32-byte HMAC-SHA256 of `data` under `key`; empty when OpenSSL failed.
std::string HmacSha256(std::string_view key, std::string_view data);
std::string Base64UrlEncode(std::string_view data);  // no padding
std::optional<std::string> Base64UrlDecode(std::string_view text);  // rejects padding and foreign characters
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// Writes `content` to `path` through a temporary file created 0600 and renamed over it, so the file
// is never readable by others and never half written. `error` names the file and the reason.
bool WritePrivateFile(const std::filesystem::path& path, std::string_view content, std::string& error);
// Reads a whole file; empty optional when it does not exist or cannot be read (`error` says which,
// empty when it just does not exist). A file that others can read is tightened to 0600 first.
std::optional<std::string> ReadPrivateFile(const std::filesystem::path& path, std::string& error);

}  // namespace bh
