// The stand-in identity provider of the load program and the server tests: an Ed25519 key pair made
// in a directory of theirs (the private half in id_token_private.pem, 0600), the public file a server
// is started with (--id-token-public-key DIR/id_token_key.pem), and ID tokens for
// any account id, so simulated players can sign in (federated login, then the device token) without
// a games service. A server that trusts this file trusts whoever holds it: for tests and load runs on
// loopback only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace bh::load {

class DevIdentity {
public:
    // Makes the key files in `dir` (created 0600); empty with `error` set on failure.
    static std::optional<DevIdentity> Create(const std::filesystem::path& dir, std::string& error);
    // The key files already in `dir`, or new ones when there are none (`dir` made when missing).
    static std::optional<DevIdentity> OpenOrCreate(const std::filesystem::path& dir, std::string& error);

    const std::filesystem::path& ServerKeyFile() const { return serverKeyFile; }
    // An ID token for `subject` valid for an hour from now.
    std::string Token(const std::string& subject) const;

private:
    std::filesystem::path serverKeyFile;
    std::string signingKey;  // the private key (PEM)
};

}  // namespace bh::load
