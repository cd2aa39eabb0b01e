// ID tokens of the games service, the one place where they are signed and verified: a compact
// JWT-shaped text base64url(header).base64url(claims).base64url(Ed25519 signature) with the header
// {"alg":"EdDSA","typ":"JWT"}. The games service signs with its private key; a backend verifies with
// the public key alone and so can never make a token. Also the games service's key file and the
// key pair helpers that tests and tools use. Owns no account or session state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

inline constexpr const char* BACKEND_SETTINGS_FILE_NAME = "backend_settings.json";
// The games service's private signing key (PEM, 0600) in its data directory.
inline constexpr const char* ID_TOKEN_KEY_FILE_NAME = "games_id_token_key.pem";
inline constexpr const char* ID_TOKEN_ISSUER = "brinehulk-games";
inline constexpr const char* ID_TOKEN_AUDIENCE = "brinehulk-backend";
inline constexpr std::size_t ID_TOKEN_MAX_LENGTH = 4096;
inline constexpr std::size_t ID_TOKEN_MAX_KEY_PEM_BYTES = 4096;
inline constexpr int64_t ID_TOKEN_LIFETIME_SECONDS = 3600;
inline constexpr int64_t ID_TOKEN_CLOCK_SKEW_SECONDS = 60;

struct IdTokenClaims {
    std::string subject;      // the games-service account id: 1..128 of [A-Za-z0-9._-]
    std::string name;         // display name, at most 64 bytes
    int64_t issuedAt = 0;     // Unix seconds
    int64_t expiresAt = 0;    // Unix seconds
};

// An Ed25519 key pair as PEM texts (PKCS#8 private key, SubjectPublicKeyInfo public key).
struct IdTokenKeyPair {
    std::string privatePem;
    std::string publicPem;
};
// A fresh pair from OpenSSL's generator; empty optional when OpenSSL failed.
std::optional<IdTokenKeyPair> MakeIdTokenKeyPair();
// The public key of a private key PEM; empty when the text is not an Ed25519 private key.
std::string IdTokenPublicKeyOf(std::string_view privatePem);
// Whether the text is an Ed25519 public key PEM.
bool IsIdTokenPublicKey(std::string_view publicPem);

// The signed token; empty when the key is not an Ed25519 private key, the subject is malformed or
// signing failed.
std::string SignIdToken(const IdTokenClaims& claims, std::string_view privateKeyPem);

struct IdTokenCheck {
    bool ok = false;
    std::string error;  // why it was refused; never echoes the token
    IdTokenClaims claims;
};
// Refuses empty, oversized, malformed, unsigned or otherwise signed ("alg" other than EdDSA),
// wrongly signed, foreign (issuer or audience), expired and not-yet-valid tokens. An empty or
// unreadable public key refuses every token.
IdTokenCheck VerifyIdToken(std::string_view token, std::string_view publicKeyPem, int64_t nowSeconds);

struct IdTokenKeyResult {
    IdTokenKeyPair keys;
    std::string error;  // empty on success; never holds the key
    bool Ok() const { return error.empty(); }
};
// The games service's key pair: the private key of <dataDir>/games_id_token_key.pem, which is
// created 0600 with a fresh key on first use. A file that is not such a key is refused (and left
// in place). There is no built-in key.
IdTokenKeyResult LoadOrCreateIdTokenKey(const std::filesystem::path& dataDir);

}  // namespace bh
