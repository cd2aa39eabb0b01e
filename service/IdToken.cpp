#include "service/IdToken.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "service/Crypto.h"

namespace bh {
namespace {

constexpr std::string_view HEADER = R"({"alg":"HS256","typ":"JWT"})";

bool IsSubjectChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Applied both before signing and after verifying, so a change here also decides which tokens
// already handed out are still accepted.
bool ValidSubject(std::string_view subject) {
    if (subject.empty() || subject.size() > 128) return false;
    for (char c : subject)
        if (!IsSubjectChar(c)) return false;
    return true;
}

// Starts from a fresh result, so a refusal carries no claims even when some had been read already.
IdTokenCheck Refuse(std::string why) {
    IdTokenCheck check;
    check.error = std::move(why);
    return check;
}

}  // namespace

std::string SignIdToken(const IdTokenClaims& claims, std::string_view key) {
    if (key.size() < ID_TOKEN_MIN_KEY_BYTES || !ValidSubject(claims.subject)) return {};
    const nlohmann::json payload = {{"iss", ID_TOKEN_ISSUER}, {"aud", ID_TOKEN_AUDIENCE}, {"sub", claims.subject},
                                    {"name", claims.name},    {"iat", claims.issuedAt},   {"exp", claims.expiresAt}};
    const std::string signingInput =
        Base64UrlEncode(HEADER) + "." + Base64UrlEncode(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    const std::string mac = HmacSha256(key, signingInput);
    if (mac.empty()) return {};
    return signingInput + "." + Base64UrlEncode(mac);
}

IdTokenCheck VerifyIdToken(std::string_view token, std::string_view key, int64_t nowSeconds) {
    if (token.empty()) return Refuse("missing ID token");
    if (token.size() > ID_TOKEN_MAX_LENGTH) return Refuse("ID token too long");
    if (key.size() < ID_TOKEN_MIN_KEY_BYTES) return Refuse("no signing key configured");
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
    if (!headerJson.is_object() || !headerJson.contains("alg") || headerJson["alg"] != "HS256")
        return Refuse("ID token is not signed with HS256");

    const auto signature = Base64UrlDecode(signaturePart);
    if (!signature || signature->empty()) return Refuse("ID token has no signature");
    const std::string expected = HmacSha256(key, token.substr(0, dot2));
    if (expected.empty() || !ConstantTimeEquals(*signature, expected)) return Refuse("ID token signature does not match");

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
    if (check.claims.expiresAt - check.claims.issuedAt > 24 * 3600) return Refuse("ID token lifetime too long");
    check.ok = true;
    return check;
}

SigningKeyResult LoadSigningKey(const std::filesystem::path& dataDir) {
    SigningKeyResult result;
    if (const char* env = std::getenv(ID_TOKEN_KEY_ENV); env != nullptr && *env != '\0') {
        result.key = env;
        if (result.key.size() < ID_TOKEN_MIN_KEY_BYTES) {
            result.key.clear();
            result.error = std::string(ID_TOKEN_KEY_ENV) + " is shorter than " + std::to_string(ID_TOKEN_MIN_KEY_BYTES) +
                           " characters";
        }
        return result;
    }
    if (dataDir.empty()) {
        result.error = "no data directory for " + std::string(BACKEND_SETTINGS_FILE_NAME) + " and " + ID_TOKEN_KEY_ENV +
                       " is not set";
        return result;
    }
    const std::filesystem::path file = dataDir / BACKEND_SETTINGS_FILE_NAME;
    std::string error;
    if (auto text = ReadPrivateFile(file, error)) {
        const nlohmann::json settings = nlohmann::json::parse(*text, nullptr, false);
        if (settings.is_object() && settings.contains("idTokenSigningKey") && settings["idTokenSigningKey"].is_string()) {
            result.key = settings["idTokenSigningKey"].get<std::string>();
            if (result.key.size() >= ID_TOKEN_MIN_KEY_BYTES) return result;
        }
        result.key.clear();
        result.error = file.string() + ": \"idTokenSigningKey\" missing or shorter than " +
                       std::to_string(ID_TOKEN_MIN_KEY_BYTES) + " characters";
        return result;
    }
    if (!error.empty()) {
        result.error = error;
        return result;
    }
    const std::string key = RandomHex(32);
    if (key.empty()) {
        result.error = "no random source for a new signing key";
        return result;
    }
    const nlohmann::json settings = {{"idTokenSigningKey", key}};
    if (!WritePrivateFile(file, settings.dump(2) + "\n", error)) {
        result.error = error;
        return result;
    }
    result.key = key;
    return result;
}

}  // namespace bh
