// Which backend a session plays on: the embedded service by default; a server named by the option,
// else by BRINEHULK_SERVER, else by "server" in backend_settings.json; and a settings file or an
// address that cannot be used stops start-up with a line that names the file, the key or the address.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/Session.h"
#include "platform/SaveTestSupport.h"
#include "kit/IdToken.h"

namespace bh::test {
namespace {

struct Opened {
    bool ok = false;
    std::string error;
    std::string serverUrl;
    bool embedded = false;
};

Opened Open(const std::filesystem::path& dir, const OnlineChoice& choice = {}) {
    Session session;
    Opened out;
    out.ok = OpenSession(dir.string(), DefaultAssetDir(), session, out.error, choice);
    out.serverUrl = session.serverUrl;
    out.embedded = session.backend && session.embedded != nullptr;
    return out;
}

TEST(OnlineChoiceTest, TheOptionThenTheEnvironmentThenTheSettingsFileElseTheEmbeddedService) {
    unsetenv("BRINEHULK_SERVER");
    unsetenv("BRINEHULK_SERVER_CA");
    ScratchDir dir;
    const Opened plain = Open(dir.path);
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_TRUE(plain.embedded);
    EXPECT_TRUE(plain.serverUrl.empty());

    WriteBytes(dir / BACKEND_SETTINGS_FILE_NAME, R"({"server": "http://127.0.0.1:9"})");
    EXPECT_EQ(Open(dir.path).serverUrl, "http://127.0.0.1:9");
    EXPECT_FALSE(Open(dir.path).embedded);
    setenv("BRINEHULK_SERVER", "http://[::1]:9", 1);
    EXPECT_EQ(Open(dir.path).serverUrl, "http://[::1]:9");
    EXPECT_EQ(Open(dir.path, {"http://localhost:9", ""}).serverUrl, "http://localhost:9");
    unsetenv("BRINEHULK_SERVER");
}

TEST(OnlineChoiceTest, UnusableSettingsAndAddressesStopWithWhatAndWhere) {
    unsetenv("BRINEHULK_SERVER");
    unsetenv("BRINEHULK_SERVER_CA");
    const struct {
        const char* settings;
        OnlineChoice choice;
        const char* named;  // what the error must name
    } cases[] = {
        {"not json", {}, BACKEND_SETTINGS_FILE_NAME},
        {R"(["server"])", {}, BACKEND_SETTINGS_FILE_NAME},
        {R"({"server": 8470})", {}, "\"server\""},
        {R"({"serverCa": true})", {}, "\"serverCa\""},
        // Hostile texts are refused like any other fault, never by an exception.
        {R"({"server": 1e999})", {}, BACKEND_SETTINGS_FILE_NAME},
        {"{\"server\": \"http://127.0.0.1:8470", {}, BACKEND_SETTINGS_FILE_NAME},
        {"{\"server\": \"\xff\"}", {}, BACKEND_SETTINGS_FILE_NAME},
        {nullptr, {"http://10.1.2.3:8470", ""}, "10.1.2.3"},  // plain http off this machine
        {nullptr, {"gopher://127.0.0.1", ""}, "gopher://127.0.0.1"},
        {nullptr, {"https://127.0.0.1:8470", "/no/such/ca.pem"}, "/no/such/ca.pem"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        if (c.settings) WriteBytes(dir / BACKEND_SETTINGS_FILE_NAME, c.settings);
        const Opened opened = Open(dir.path, c.choice);
        EXPECT_FALSE(opened.ok) << (c.settings ? c.settings : c.choice.server);
        EXPECT_NE(opened.error.find(c.named), std::string::npos) << opened.error;
        if (c.settings) {
            EXPECT_EQ(ReadBytes(dir / BACKEND_SETTINGS_FILE_NAME), c.settings) << "the file is left as it was";
        }
    }
}

}  // namespace
}  // namespace bh::test
