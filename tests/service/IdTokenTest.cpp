// ID tokens and their key: a signed token verifies, every way of forging or stretching one is
// refused, and the signing key setting comes from the environment or a private settings file.
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "platform/SaveTestSupport.h"
#include "service/Crypto.h"
#include "service/IdToken.h"

namespace bh::test {
namespace {

constexpr const char* KEY = "id-token-test-key-0123456789abcdef0123";
constexpr int64_t NOW = 1781485200;

std::string Part(const std::string& json) { return Base64UrlEncode(json); }

std::string Signed(const std::string& header, const std::string& payload, const std::string& key = KEY) {
    const std::string input = Part(header) + "." + Part(payload);
    return input + "." + Base64UrlEncode(HmacSha256(key, input));
}

TEST(IdTokenTest, SignedTokenVerifiesWithItsClaims) {
    const std::string token = SignIdToken({"acct.1_x-y", "플레이어", NOW, NOW + 3600}, KEY);
    ASSERT_FALSE(token.empty());
    const IdTokenCheck check = VerifyIdToken(token, KEY, NOW + 10);
    ASSERT_TRUE(check.ok) << check.error;
    EXPECT_EQ(check.claims.subject, "acct.1_x-y");
    EXPECT_EQ(check.claims.name, "플레이어");
    EXPECT_TRUE(SignIdToken({"acct", "n", NOW, NOW + 60}, "short key").empty());
    EXPECT_TRUE(SignIdToken({"bad subject", "n", NOW, NOW + 60}, KEY).empty());
}

TEST(IdTokenTest, ForgedAndStretchedTokensAreRefused) {
    const std::string header = R"({"alg":"HS256","typ":"JWT"})";
    auto claims = [](const std::string& extra) {
        return R"({"iss":"brinehulk-games","aud":"brinehulk-backend","sub":"acct","name":"n",)" + extra + "}";
    };
    const std::string valid = claims(R"("iat":1781485200,"exp":1781488800)");
    const std::string good = Signed(header, valid);
    ASSERT_TRUE(VerifyIdToken(good, KEY, NOW).ok);
    const struct {
        const char* what;
        std::string token;
    } cases[] = {
        {"empty", ""},
        {"two parts", Part(header) + "." + Part(valid)},
        {"four parts", good + ".x"},
        {"alg none, no signature", Part(R"({"alg":"none"})") + "." + Part(valid) + "."},
        {"alg none, signed anyway", Signed(R"({"alg":"none"})", valid)},
        {"other key", Signed(header, valid, "another-key-0123456789abcdef0123456")},
        {"payload swapped", Part(header) + "." + Part(claims(R"("iat":1781485200,"exp":1999999999)")) +
                                good.substr(good.rfind('.'))},
        {"signature not base64url", good.substr(0, good.rfind('.') + 1) + "!!!"},
        {"expired", Signed(header, claims(R"("iat":1781480000,"exp":1781485200)"))},
        {"issued in the future", Signed(header, claims(R"("iat":1781485400,"exp":1781489000)"))},
        {"lives over a day", Signed(header, claims(R"("iat":1781485200,"exp":1781600000)"))},
        {"times as text", Signed(header, claims(R"("iat":"1781485200","exp":"1781488800")"))},
        {"foreign issuer", Signed(header, R"({"iss":"x","aud":"brinehulk-backend","sub":"acct","iat":1781485200,"exp":1781488800})")},
        {"foreign audience", Signed(header, R"({"iss":"brinehulk-games","aud":"x","sub":"acct","iat":1781485200,"exp":1781488800})")},
        {"subject with a blank", Signed(header, R"({"iss":"brinehulk-games","aud":"brinehulk-backend","sub":"a b","iat":1781485200,"exp":1781488800})")},
        {"claims not an object", Signed(header, "[1]")},
        {"a time no double holds", Signed(header, claims(R"("iat":1e999,"exp":1781488800)"))},
        {"times as fractions", Signed(header, claims(R"("iat":1781485200.5,"exp":1781488800.5)"))},
        {"a time beyond 64 bits", Signed(header, claims(R"("iat":1781485200,"exp":18446744073709551615)"))},
        {"claims cut short", Signed(header, valid.substr(0, valid.size() - 3))},
        {"claims not UTF-8", Signed(header, claims("\"iat\":1781485200,\"exp\":1781488800,\"x\":\"\xff\""))},
        {"header no double holds", Signed(R"({"alg":"HS256","typ":1e999})", valid)},
        {"header nests without end", Signed(std::string(2000, '[') + std::string(2000, ']'), valid)},
        {"oversized", std::string(ID_TOKEN_MAX_LENGTH + 1, 'a')},
    };
    for (const auto& c : cases) {
        const IdTokenCheck check = VerifyIdToken(c.token, KEY, NOW);
        EXPECT_FALSE(check.ok) << c.what;
        EXPECT_FALSE(check.error.empty()) << c.what;
    }
    EXPECT_FALSE(VerifyIdToken(good, "", NOW).ok);  // no key configured: nothing verifies
}

TEST(IdTokenTest, SigningKeyFromEnvironmentOrAPrivateSettingsFile) {
    ScratchDir dir;
    unsetenv(ID_TOKEN_KEY_ENV);
    const SigningKeyResult created = LoadSigningKey(dir.path);
    ASSERT_TRUE(created.Ok()) << created.error;
    EXPECT_GE(created.key.size(), ID_TOKEN_MIN_KEY_BYTES);
    struct stat info {};
    ASSERT_EQ(::stat((dir / BACKEND_SETTINGS_FILE_NAME).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(LoadSigningKey(dir.path).key, created.key);  // kept, not remade

    ScratchDir other;
    EXPECT_NE(LoadSigningKey(other.path).key, created.key);  // no built-in key: each install its own

    // A settings file others could read is made private on reading.
    ::chmod((dir / BACKEND_SETTINGS_FILE_NAME).c_str(), 0644);
    EXPECT_EQ(LoadSigningKey(dir.path).key, created.key);
    ASSERT_EQ(::stat((dir / BACKEND_SETTINGS_FILE_NAME).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    WriteBytes(dir / BACKEND_SETTINGS_FILE_NAME, R"({"idTokenSigningKey":"short"})");
    const SigningKeyResult weak = LoadSigningKey(dir.path);
    EXPECT_FALSE(weak.Ok());
    EXPECT_TRUE(weak.key.empty());
    EXPECT_EQ(weak.error.find("short\""), std::string::npos);  // the error never quotes the key

    setenv(ID_TOKEN_KEY_ENV, "environment-key-0123456789abcdef0123", 1);
    EXPECT_EQ(LoadSigningKey(dir.path).key, "environment-key-0123456789abcdef0123");
    setenv(ID_TOKEN_KEY_ENV, "too-short", 1);
    EXPECT_FALSE(LoadSigningKey(dir.path).Ok());
    unsetenv(ID_TOKEN_KEY_ENV);
}

TEST(IdTokenTest, AHostileSettingsFileIsRefusedNamingTheFileAndKeptAsItIs) {
    ScratchDir dir;
    unsetenv(ID_TOKEN_KEY_ENV);
    const std::string key = "settings-key-0123456789abcdef0123456789";
    for (const std::string& text : {std::string(R"({"idTokenSigningKey":1e999})"), std::string("{\"idTokenSigningKey\":\"") + key,
                                    std::string(R"({"idTokenSigningKey":[")") + key + "\"]}", std::string("[\"") + key + "\"]",
                                    std::string("{\"idTokenSigningKey\":\"\xff") + key + "\"}", std::string(100000, '{'),
                                    std::string(), std::string("\0\0\0", 3)}) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
        WriteBytes(dir / BACKEND_SETTINGS_FILE_NAME, text);
        SigningKeyResult result;
        EXPECT_NO_THROW(result = LoadSigningKey(dir.path));
        EXPECT_FALSE(result.Ok());
        EXPECT_TRUE(result.key.empty());
        EXPECT_NE(result.error.find(BACKEND_SETTINGS_FILE_NAME), std::string::npos) << result.error;
        EXPECT_EQ(ReadBytes(dir / BACKEND_SETTINGS_FILE_NAME), text) << "the file is kept for its owner to mend";
    }
}

TEST(IdTokenTest, Base64UrlRoundTripsAndRejectsForeignText) {
    for (const std::string& text : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(Base64UrlDecode(Base64UrlEncode(text)), text);
    for (const char* bad : {"a", "ab=", "a+b/", "Zm9v YQ", "Zh"}) EXPECT_FALSE(Base64UrlDecode(bad)) << bad;
}

}  // namespace
}  // namespace bh::test
