// ID tokens and their keys: a token signed with the private key verifies with the public key alone,
// every way of forging or stretching one is refused (another key, another algorithm, the public key
// used as an HMAC secret), and the games service's key file is private, kept and checked.
#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <vector>

#include "platform/SaveTestSupport.h"
#include "kit/Crypto.h"
#include "kit/IdToken.h"
#include "tests/service/TestKeys.h"

namespace bh::test {
namespace {

constexpr int64_t NOW = 1781485200;

std::string Part(const std::string& json) { return Base64UrlEncode(json); }

// A token with any header and claims, signed by `privatePem` (Ed25519) whatever the header says.
std::string Signed(const std::string& header, const std::string& payload,
                   const std::string& privatePem = TrustedKeys().privatePem) {
    const std::string input = Part(header) + "." + Part(payload);
    BIO* bio = BIO_new_mem_buf(privatePem.data(), static_cast<int>(privatePem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, signature, &size, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return input + "." + Base64UrlEncode(std::string(reinterpret_cast<const char*>(signature), size));
}

TEST(IdTokenTest, SignedTokenVerifiesWithThePublicKeyAlone) {
    const std::string token = SignIdToken({"acct.1_x-y", "플레이어", NOW, NOW + 3600}, TrustedKeys().privatePem);
    ASSERT_FALSE(token.empty());
    const IdTokenCheck check = VerifyIdToken(token, TrustedKeys().publicPem, NOW + 10);
    ASSERT_TRUE(check.ok) << check.error;
    EXPECT_EQ(check.claims.subject, "acct.1_x-y");
    EXPECT_EQ(check.claims.name, "플레이어");
    EXPECT_EQ(IdTokenPublicKeyOf(TrustedKeys().privatePem), TrustedKeys().publicPem);
    EXPECT_TRUE(IsIdTokenPublicKey(TrustedKeys().publicPem));
    // What cannot sign: a public key, no key, a malformed subject.
    EXPECT_TRUE(SignIdToken({"acct", "n", NOW, NOW + 60}, TrustedKeys().publicPem).empty());
    EXPECT_TRUE(SignIdToken({"acct", "n", NOW, NOW + 60}, "").empty());
    EXPECT_TRUE(SignIdToken({"bad subject", "n", NOW, NOW + 60}, TrustedKeys().privatePem).empty());
    // A private key is no verifying key, nor is another algorithm's key.
    EXPECT_FALSE(VerifyIdToken(token, TrustedKeys().privatePem, NOW).ok);
    EVP_PKEY* rsa = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    ASSERT_NE(rsa, nullptr);
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(out, rsa);
    char* data = nullptr;
    const std::string rsaPem(data, static_cast<std::size_t>(BIO_get_mem_data(out, &data)));
    BIO_free(out);
    EVP_PKEY_free(rsa);
    EXPECT_FALSE(IsIdTokenPublicKey(rsaPem));
    EXPECT_FALSE(VerifyIdToken(token, rsaPem, NOW).ok);
}

TEST(IdTokenTest, ForgedAndStretchedTokensAreRefused) {
    const std::string header = R"({"alg":"EdDSA","typ":"JWT"})";
    auto claims = [](const std::string& extra) {
        return R"({"iss":"brinehulk-games","aud":"brinehulk-backend","sub":"acct","name":"n",)" + extra + "}";
    };
    const std::string valid = claims(R"("iat":1781485200,"exp":1781488800)");
    const std::string good = Signed(header, valid);
    ASSERT_TRUE(VerifyIdToken(good, TrustedKeys().publicPem, NOW).ok);
    // The classic confusion: HS256 with the public key text as the HMAC secret.
    const std::string hsInput = Part(R"({"alg":"HS256","typ":"JWT"})") + "." + Part(valid);
    const std::string hmacWithPublicKey = hsInput + "." + Base64UrlEncode(HmacSha256(TrustedKeys().publicPem, hsInput));
    const struct {
        const char* what;
        std::string token;
    } cases[] = {
        {"empty", ""},
        {"two parts", Part(header) + "." + Part(valid)},
        {"four parts", good + ".x"},
        {"alg none, no signature", Part(R"({"alg":"none"})") + "." + Part(valid) + "."},
        {"alg none, signed anyway", Signed(R"({"alg":"none"})", valid)},
        {"HS256 keyed with the public key", hmacWithPublicKey},
        {"other key", Signed(header, valid, StrangerKeys().privatePem)},
        {"payload swapped", Part(header) + "." + Part(claims(R"("iat":1781485200,"exp":1999999999)")) +
                                good.substr(good.rfind('.'))},
        {"signature cut short", good.substr(0, good.size() - 4)},
        {"signature not base64url", good.substr(0, good.rfind('.') + 1) + "!!!"},
        {"expired", Signed(header, claims(R"("iat":1781480000,"exp":1781485200)"))},
        {"issued in the future", Signed(header, claims(R"("iat":1781485400,"exp":1781489000)"))},
        {"lives over a day", Signed(header, claims(R"("iat":1781485200,"exp":1781600000)"))},
        {"times too far apart to subtract", Signed(header, claims(R"("iat":-9000000000000000000,"exp":900000000000000000)"))},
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
        const IdTokenCheck check = VerifyIdToken(c.token, TrustedKeys().publicPem, NOW);
        EXPECT_FALSE(check.ok) << c.what;
        EXPECT_FALSE(check.error.empty()) << c.what;
    }
    EXPECT_FALSE(VerifyIdToken(good, "", NOW).ok);  // no key configured: nothing verifies
    EXPECT_FALSE(VerifyIdToken(good, StrangerKeys().publicPem, NOW).ok);
}

TEST(IdTokenTest, TheGamesServiceKeyFileIsPrivateKeptAndChecked) {
    ScratchDir dir;
    const IdTokenKeyResult created = LoadOrCreateIdTokenKey(dir.path);
    ASSERT_TRUE(created.Ok()) << created.error;
    EXPECT_TRUE(IsIdTokenPublicKey(created.keys.publicPem));
    struct stat info {};
    ASSERT_EQ(::stat((dir / ID_TOKEN_KEY_FILE_NAME).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(LoadOrCreateIdTokenKey(dir.path).keys.privatePem, created.keys.privatePem);  // kept, not remade

    ScratchDir other;
    EXPECT_NE(LoadOrCreateIdTokenKey(other.path).keys.publicPem, created.keys.publicPem);  // each install its own

    // A key file others could read is made private on reading.
    ::chmod((dir / ID_TOKEN_KEY_FILE_NAME).c_str(), 0644);
    EXPECT_EQ(LoadOrCreateIdTokenKey(dir.path).keys.privatePem, created.keys.privatePem);
    ASSERT_EQ(::stat((dir / ID_TOKEN_KEY_FILE_NAME).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A file that is no private key (a public key, garbage) is refused and left where it is.
    for (const std::string& bad : {TrustedKeys().publicPem, std::string("not a key")}) {
        WriteBytes(dir / ID_TOKEN_KEY_FILE_NAME, bad);
        const IdTokenKeyResult refused = LoadOrCreateIdTokenKey(dir.path);
        EXPECT_FALSE(refused.Ok());
        EXPECT_TRUE(refused.keys.privatePem.empty());
        EXPECT_EQ(ReadBytes(dir / ID_TOKEN_KEY_FILE_NAME), bad);
    }
    EXPECT_FALSE(LoadOrCreateIdTokenKey({}).Ok());
}

TEST(IdTokenTest, Base64UrlRoundTripsAndRejectsForeignText) {
    for (const std::string& text : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(Base64UrlDecode(Base64UrlEncode(text)), text);
    for (const char* bad : {"a", "ab=", "a+b/", "Zm9v YQ", "Zh"}) EXPECT_FALSE(Base64UrlDecode(bad)) << bad;
}

}  // namespace
}  // namespace bh::test
