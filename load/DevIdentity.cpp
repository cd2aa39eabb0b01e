#include "load/DevIdentity.h"

#include <chrono>

#include "service/Crypto.h"
#include "service/IdToken.h"

namespace bh::load {

std::optional<DevIdentity> DevIdentity::Create(const std::filesystem::path& dir, std::string& error) {
    DevIdentity identity;
    // The service verifies ID tokens with one shared key for now: the server's file holds that key.
    identity.signingKey = RandomHex(32);
    if (identity.signingKey.empty()) {
        error = "cannot make a key: the random source failed";
        return std::nullopt;
    }
    identity.serverKeyFile = dir / "id_token_key.pem";
    if (!WritePrivateFile(identity.serverKeyFile, identity.signingKey, error)) return std::nullopt;
    return identity;
}

std::optional<DevIdentity> DevIdentity::OpenOrCreate(const std::filesystem::path& dir, std::string& error) {
    DevIdentity identity;
    identity.serverKeyFile = dir / "id_token_key.pem";
    const std::optional<std::string> key = ReadPrivateFile(identity.serverKeyFile, error);
    if (!key) return error.empty() ? Create(dir, error) : std::nullopt;
    identity.signingKey = *key;
    return identity;
}

std::string DevIdentity::Token(const std::string& subject) const {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return SignIdToken(IdTokenClaims{subject, subject, now, now + ID_TOKEN_LIFETIME_SECONDS}, signingKey);
}

}  // namespace bh::load
