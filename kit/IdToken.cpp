#include "kit/IdToken.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <nlohmann/json.hpp>

#include <memory>

#include "kit/Crypto.h"

namespace bh {
namespace {

constexpr std::string_view HEADER = R"({"alg":"EdDSA","typ":"JWT"})";
constexpr std::size_t ED25519_SIGNATURE_BYTES = 64;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

Bio ReadBio(std::string_view pem) {
    if (pem.empty() || pem.size() > ID_TOKEN_MAX_KEY_PEM_BYTES) return nullptr;
    return Bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}

// Only Ed25519 keys: a key of another kind is no ID-token key, whatever it is.
Pkey Ed25519Only(EVP_PKEY* key) {
    Pkey owned(key);
    if (!owned || EVP_PKEY_id(owned.get()) != EVP_PKEY_ED25519) return nullptr;
    return owned;
}

Pkey ReadPrivate(std::string_view pem) {
    Bio bio = ReadBio(pem);
    if (!bio) return nullptr;
    return Ed25519Only(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Pkey ReadPublic(std::string_view pem) {
    Bio bio = ReadBio(pem);
    if (!bio) return nullptr;
    return Ed25519Only(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 && data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string PublicPem(EVP_PKEY* key) {
    Bio out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PUBKEY(out.get(), key) != 1) return {};
    return BioText(out.get());
}

bool IsSubjectChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

bool ValidSubject(std::string_view subject) {
    if (subject.empty() || subject.size() > 128) return false;
    for (char c : subject)
        if (!IsSubjectChar(c)) return false;
    return true;
}

IdTokenCheck Refuse(std::string why) {
    IdTokenCheck check;
    check.error = std::move(why);
    return check;
}

}  // namespace

std::optional<IdTokenKeyPair> MakeIdTokenKeyPair() {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) return std::nullopt;
    Bio out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    IdTokenKeyPair pair{BioText(out.get()), PublicPem(key.get())};
    if (pair.privatePem.empty() || pair.publicPem.empty()) return std::nullopt;
    return pair;
}

std::string IdTokenPublicKeyOf(std::string_view privatePem) {
    Pkey key = ReadPrivate(privatePem);
    return key ? PublicPem(key.get()) : std::string();
}

bool IsIdTokenPublicKey(std::string_view publicPem) { return ReadPublic(publicPem) != nullptr; }

std::string SignIdToken(const IdTokenClaims& claims, std::string_view privateKeyPem) {
    if (!ValidSubject(claims.subject)) return {};
    Pkey key = ReadPrivate(privateKeyPem);
    if (!key) return {};
    const nlohmann::json payload = {{"iss", ID_TOKEN_ISSUER}, {"aud", ID_TOKEN_AUDIENCE}, {"sub", claims.subject},
                                    {"name", claims.name},    {"iat", claims.issuedAt},   {"exp", claims.expiresAt}};
    const std::string signingInput =
        Base64UrlEncode(HEADER) + "." + Base64UrlEncode(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    MdCtx ctx(EVP_MD_CTX_new());
    unsigned char signature[ED25519_SIGNATURE_BYTES];
    std::size_t size = sizeof signature;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &size, reinterpret_cast<const unsigned char*>(signingInput.data()),
                       signingInput.size()) != 1)
        return {};
    return signingInput + "." + Base64UrlEncode(std::string_view(reinterpret_cast<const char*>(signature), size));
}

IdTokenCheck VerifyIdToken(std::string_view token, std::string_view publicKeyPem, int64_t nowSeconds) {
    if (token.empty()) return Refuse("missing ID token");
    if (token.size() > ID_TOKEN_MAX_LENGTH) return Refuse("ID token too long");
    Pkey key = ReadPublic(publicKeyPem);
    if (!key) return Refuse("no ID token public key configured");
    const std::size_t dot1 = token.find('.');
    const std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos)
        return Refuse("ID token is not three dot-separated parts");
    const std::string_view headerPart = token.substr(0, dot1);
    const std::string_view payloadPart = token.substr(dot1 + 1, dot2 - dot1 - 1);
    const std::string_view signaturePart = token.substr(dot2 + 1);

    const auto header = Base64UrlDecode(headerPart);
    if (!header) return Refuse("ID token header is not base64url");
    const nlohmann::json headerJson = nlohmann::json::parse(*header, nullptr, false);
    if (!headerJson.is_object() || !headerJson.contains("alg") || headerJson["alg"] != "EdDSA")
        return Refuse("ID token is not signed with EdDSA");

    const auto signature = Base64UrlDecode(signaturePart);
    if (!signature || signature->size() != ED25519_SIGNATURE_BYTES) return Refuse("ID token has no signature");
    const std::string_view signed_ = token.substr(0, dot2);
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                         reinterpret_cast<const unsigned char*>(signed_.data()), signed_.size()) != 1)
        return Refuse("ID token signature does not match");

    const auto payload = Base64UrlDecode(payloadPart);
    if (!payload) return Refuse("ID token claims are not base64url");
    const nlohmann::json claims = nlohmann::json::parse(*payload, nullptr, false);
    if (!claims.is_object()) return Refuse("ID token claims are not a JSON object");
    auto text = [&](const char* name) -> std::string {
        auto it = claims.find(name);
        return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto number = [&](const char* name, int64_t& out) {
        auto it = claims.find(name);
        if (it == claims.end() || !it->is_number_integer()) return false;
        if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
        out = it->get<int64_t>();
        return true;
    };
    if (text("iss") != ID_TOKEN_ISSUER) return Refuse("ID token has a foreign issuer");
    if (text("aud") != ID_TOKEN_AUDIENCE) return Refuse("ID token is meant for another audience");
    IdTokenCheck check;
    check.claims.subject = text("sub");
    check.claims.name = text("name");
    if (!ValidSubject(check.claims.subject)) return Refuse("ID token subject is malformed");
    if (check.claims.name.size() > 64) return Refuse("ID token name is too long");
    if (!number("iat", check.claims.issuedAt) || !number("exp", check.claims.expiresAt))
        return Refuse("ID token lacks its times");
    if (check.claims.expiresAt <= nowSeconds) return Refuse("ID token expired");
    if (check.claims.issuedAt > nowSeconds + ID_TOKEN_CLOCK_SKEW_SECONDS) return Refuse("ID token issued in the future");
    // Any two 64-bit times: their difference is taken unsigned, where it cannot overflow.
    constexpr uint64_t MAX_LIFETIME_SECONDS = 24 * 3600;
    if (check.claims.expiresAt > check.claims.issuedAt &&
        static_cast<uint64_t>(check.claims.expiresAt) - static_cast<uint64_t>(check.claims.issuedAt) > MAX_LIFETIME_SECONDS)
        return Refuse("ID token lifetime too long");
    check.ok = true;
    return check;
}

IdTokenKeyResult LoadOrCreateIdTokenKey(const std::filesystem::path& dataDir) {
    IdTokenKeyResult result;
    if (dataDir.empty()) {
        result.error = "no data directory for " + std::string(ID_TOKEN_KEY_FILE_NAME);
        return result;
    }
    const std::filesystem::path file = dataDir / ID_TOKEN_KEY_FILE_NAME;
    std::string error;
    if (auto text = ReadPrivateFile(file, error)) {
        result.keys.publicPem = IdTokenPublicKeyOf(*text);
        if (result.keys.publicPem.empty()) {
            result.keys = {};
            result.error = file.string() + " is not an Ed25519 private key in PEM form";
            return result;
        }
        result.keys.privatePem = std::move(*text);
        return result;
    }
    if (!error.empty()) {
        result.error = error;
        return result;
    }
    auto made = MakeIdTokenKeyPair();
    if (!made) {
        result.error = "OpenSSL could not make an ID token key";
        return result;
    }
    if (!WritePrivateFile(file, made->privatePem, error)) {
        result.error = error;
        return result;
    }
    result.keys = std::move(*made);
    return result;
}

}  // namespace bh
