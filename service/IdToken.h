// ID tokens of the local games service, the one place where they are signed and verified: a compact
// JWT-shaped text base64url(header).base64url(claims).base64url(HMAC-SHA256 signature) with the
// header {"alg":"HS256","typ":"JWT"}. Also the signing key setting shared by the games service (which
// signs) and the backend service (which verifies). Owns no account or session state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace bh {

inline constexpr const char* ID_TOKEN_KEY_ENV = "BRINEHULK_ID_TOKEN_KEY";
inline constexpr const char* BACKEND_SETTINGS_FILE_NAME = "backend_settings.json";
inline constexpr const char* ID_TOKEN_ISSUER = "brinehulk-games";
inline constexpr const char* ID_TOKEN_AUDIENCE = "brinehulk-backend";
inline constexpr std::size_t ID_TOKEN_MIN_KEY_BYTES = 32;
inline constexpr std::size_t ID_TOKEN_MAX_LENGTH = 4096;
inline constexpr int64_t ID_TOKEN_LIFETIME_SECONDS = 3600;
inline constexpr int64_t ID_TOKEN_CLOCK_SKEW_SECONDS = 60;

struct IdTokenClaims {
    std::string subject;      // the games-service account id: 1..128 of [A-Za-z0-9._-]
    std::string name;         // display name, at most 64 bytes
    int64_t issuedAt = 0;     // Unix seconds
    int64_t expiresAt = 0;    // Unix seconds
};

// The signed token; empty when the key is shorter than ID_TOKEN_MIN_KEY_BYTES or signing failed.
std::string SignIdToken(const IdTokenClaims& claims, std::string_view key);

struct IdTokenCheck {
    bool ok = false;
    std::string error;  // why it was refused; never echoes the token
    IdTokenClaims claims;
};
// Refuses empty, oversized, malformed, unsigned ("alg" other than HS256), wrongly signed, foreign
// (issuer or audience), expired and not-yet-valid tokens.
IdTokenCheck VerifyIdToken(std::string_view token, std::string_view key, int64_t nowSeconds);

struct SigningKeyResult {
    std::string key;
    std::string error;  // empty on success; never holds the key
    bool Ok() const { return error.empty(); }
};
// The signing key: $BRINEHULK_ID_TOKEN_KEY when set (at least ID_TOKEN_MIN_KEY_BYTES), else the
// "idTokenSigningKey" of <dataDir>/backend_settings.json, which is created 0600 with a fresh random
// key on first use. There is no built-in key.
SigningKeyResult LoadSigningKey(const std::filesystem::path& dataDir);

}  // namespace bh
