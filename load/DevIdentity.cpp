#include "load/DevIdentity.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "kit/Crypto.h"
#include "kit/IdToken.h"

namespace bh::load {

namespace {
constexpr const char* PUBLIC_FILE = "id_token_key.pem";       // what the server is given
constexpr const char* PRIVATE_FILE = "id_token_private.pem";  // what signs; readable by its owner alone
}  // namespace

std::optional<DevIdentity> DevIdentity::Create(const std::filesystem::path& dir, std::string& error) {
    const auto pair = MakeIdTokenKeyPair();
    if (!pair) {
        error = "cannot make an Ed25519 key pair";
        return std::nullopt;
    }
    DevIdentity identity;
    identity.signingKey = pair->privatePem;
    identity.serverKeyFile = dir / PUBLIC_FILE;
    // The private file goes first, so a failure here leaves no new public file without its key.
    if (!WritePrivateFile(dir / PRIVATE_FILE, pair->privatePem, error)) return std::nullopt;
    if (!WritePrivateFile(identity.serverKeyFile, pair->publicPem, error)) return std::nullopt;
    return identity;
}

std::optional<DevIdentity> DevIdentity::OpenOrCreate(const std::filesystem::path& dir, std::string& error) {
    std::error_code made;
    if (std::filesystem::create_directories(dir, made)) {
        // A new folder holds a private key: its owner's alone.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, made);
    }
    if (made) {
        error = "cannot make the identity folder " + dir.string() + ": " + made.message();
        return std::nullopt;
    }
    const std::optional<std::string> key = ReadPrivateFile(dir / PRIVATE_FILE, error);
    if (!key) return error.empty() ? Create(dir, error) : std::nullopt;
    const std::string publicPem = IdTokenPublicKeyOf(*key);
    if (publicPem.empty()) {
        error = (dir / PRIVATE_FILE).string() + " is not an Ed25519 private key";
        return std::nullopt;
    }
    DevIdentity identity;
    identity.signingKey = *key;
    identity.serverKeyFile = dir / PUBLIC_FILE;
    if (!WritePrivateFile(identity.serverKeyFile, publicPem, error)) return std::nullopt;
    return identity;
}

std::string DevIdentity::Token(const std::string& subject) const {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return SignIdToken(IdTokenClaims{subject, subject, now, now + ID_TOKEN_LIFETIME_SECONDS}, signingKey);
}

}  // namespace bh::load
