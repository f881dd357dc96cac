#include "session/ProviderPresets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using namespace std::literals;

const char *const Good = "# presets\n"
                         "[example]\n"
                         "name = Example Mail\n"
                         "domains = example.com, Example.ORG\n"
                         "server = pop.example.com:995\n"
                         "security = STARTTLS\n"
                         "login = OAuth2 Password\n"
                         "authorization = https://auth.example.com/authorize\n"
                         "token = http://127.0.0.1:8080/token\n"
                         "scope = mail offline_access\n"
                         "notes = Switch POP on first.\n";

struct TBadFile
{
    const char *Name;
    std::string_view Text;
    const char *Error; // the start of the one error listed
};

const TBadFile BadFiles[] = {
    {"KeyBeforeSection", "name = X\n", "f:1: \"name = X\" stands before the first"},
    {"NoEquals", "[a]\nname = A\nserver a:1\n", "f:3: \"server a:1\" is not key = value; [a] is skipped"},
    {"UnknownKey", "[a]\nname = A\nserver = a:1\nhost = b\n", "f:4: unknown key \"host\"; [a] is skipped"},
    {"BadSectionName", "[A b]\nname = A\n", "f:1: \"[A b]\" is no section name"},
    {"NoName", "[a]\nserver = a:1\n", "f:1: [a] is skipped: it has no name"},
    {"NoPort", "[a]\nname = A\nserver = pop.a\n", "f:1: [a] is skipped: its server \"pop.a\" is not host:port"},
    {"PortTooLarge", "[a]\nname = A\nserver = pop.a:70000\n", "f:1: [a] is skipped: its server"},
    {"BadSecurity", "[a]\nname = A\nserver = a:1\nsecurity = SSL\n", "f:1: [a] is skipped: its security \"SSL\""},
    {"BadLogin", "[a]\nname = A\nserver = a:1\nlogin = Password NTLM\n", "f:1: [a] is skipped: its login \"NTLM\""},
    {"BadPop3", "[a]\nname = A\npop3 = maybe\n", "f:1: [a] is skipped: pop3 is \"maybe\""},
    {"PlainHttpEndpoint",
     "[a]\nname = A\nserver = a:1\nlogin = OAuth2\nauthorization = http://auth.a/x\ntoken = https://a/t\n",
     "f:1: [a] is skipped: its authorization endpoint \"http://auth.a/x\" is not https"},
    {"LoopbackLookalike",
     "[a]\nname = A\nserver = a:1\nlogin = OAuth2\nauthorization = https://a/x\ntoken = "
     "http://127.0.0.1.evil.example/t\n",
     "f:1: [a] is skipped: its token endpoint"},
    {"NoEndpoints", "[a]\nname = A\nserver = a:1\nlogin = OAuth2\n", "f:1: [a] is skipped: its authorization endpoint"},
    {"NulByte", "[a]\nname = A\0\nserver = a:1\n"sv, "f:2: the line holds a NUL byte"},
};

class BadPresetFile : public testing::TestWithParam<TBadFile>
{
};

} // namespace

TEST(ProviderPresets, ReadsEveryKeyOfAPreset)
{
    TProviderPresets presets;
    presets.AddFile(Good, "f");
    ASSERT_TRUE(presets.Errors().empty()) << presets.Errors().front();
    ASSERT_EQ(presets.Presets().size(), 1u);
    const TProviderPreset &preset = presets.Presets().front();
    EXPECT_EQ(preset.Id, "example");
    EXPECT_EQ(preset.Name, "Example Mail");
    EXPECT_EQ(preset.Domains, (std::vector<std::string>{"example.com", "example.org"}));
    EXPECT_EQ(preset.Server, "pop.example.com:995");
    EXPECT_EQ(preset.Security, secStartTls);
    EXPECT_EQ(preset.Logins, (std::vector{TLoginMethod::OAuth2, TLoginMethod::Password}));
    EXPECT_EQ(preset.TokenUrl, "http://127.0.0.1:8080/token");
    EXPECT_EQ(preset.Scope, "mail offline_access");
    EXPECT_EQ(preset.Notes, "Switch POP on first.");
    // OAuth2 first, but without a client id the password is what works.
    EXPECT_FALSE(preset.WantsOAuth2());
    EXPECT_EQ(preset.PreferredLogin(), TLoginMethod::Password);
    EXPECT_EQ(presets.ForUser("Someone@EXAMPLE.org"), &preset);
    EXPECT_EQ(presets.ForUser("someone@example.net"), nullptr);
    EXPECT_EQ(presets.ForUser("example.com"), nullptr);
}

TEST(ProviderPresets, LaterFileChangesOnlyTheKeysItGives)
{
    TProviderPresets presets;
    presets.AddFile(Good, "installed");
    presets.AddFile("[example]\nclient_id = pelorin-123\n\n[own]\nname = Own\nserver = [::1]:1100\n", "user");
    ASSERT_TRUE(presets.Errors().empty()) << presets.Errors().front();
    const TProviderPreset *example = presets.Find("example");
    ASSERT_NE(example, nullptr);
    EXPECT_EQ(example->ClientId, "pelorin-123");
    EXPECT_EQ(example->Server, "pop.example.com:995");
    EXPECT_TRUE(example->WantsOAuth2());
    EXPECT_EQ(example->PreferredLogin(), TLoginMethod::OAuth2);
    ASSERT_NE(presets.Find("own"), nullptr);
    EXPECT_EQ(presets.Find("own")->Logins, std::vector{TLoginMethod::Password});
    EXPECT_EQ(presets.Find("own")->Security, secTls);

    // A change that breaks the preset is refused and the earlier form stays.
    presets.AddFile("[example]\nserver = nowhere\n", "broken");
    ASSERT_EQ(presets.Errors().size(), 1u);
    EXPECT_EQ(presets.Find("example")->Server, "pop.example.com:995");
}

TEST(ProviderPresets, ProviderWithoutPop3NeedsNoServer)
{
    TProviderPresets presets;
    presets.AddFile("[cloud]\nname = Cloud\ndomains = cloud.example\npop3 = no\nnotes = No POP3 here.\n", "f");
    ASSERT_TRUE(presets.Errors().empty()) << presets.Errors().front();
    const TProviderPreset *cloud = presets.ForUser("a@cloud.example");
    ASSERT_NE(cloud, nullptr);
    EXPECT_FALSE(cloud->OffersPop3);
    EXPECT_FALSE(cloud->WantsOAuth2());
}

TEST_P(BadPresetFile, IsSkippedWithAClearError)
{
    const TBadFile &bad = GetParam();
    TProviderPresets presets;
    // The good preset after the bad one is still read.
    presets.AddFile(std::string(bad.Text) + "\n[good]\nname = Good\nserver = pop.good:995\n", "f");
    ASSERT_EQ(presets.Errors().size(), 1u);
    EXPECT_EQ(presets.Errors().front().rfind(bad.Error, 0), 0u) << presets.Errors().front();
    EXPECT_EQ(presets.Find("a"), nullptr);
    EXPECT_NE(presets.Find("good"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, BadPresetFile, testing::ValuesIn(BadFiles),
                         [](const testing::TestParamInfo<TBadFile> &row) { return std::string(row.param.Name); });

TEST(ProviderPresets, AllowedEndpoints)
{
    for (const char *url : {"https://login.example.com/token", "http://127.0.0.1:9000/token", "http://127.0.0.1/t",
                            "http://[::1]:80/t", "HTTPS://Example.com"})
        EXPECT_TRUE(IsAllowedEndpoint(url)) << url;
    for (const char *url : {"", "http://example.com/token", "http://localhost:9000/t", "http://127.0.0.1.example/t",
                            "http://127.0.0.1@example.com/t", "ftp://example.com", "https://", "https:///x",
                            "https://a b/x", "javascript:alert(1)", "http://127.0.0.1:80@example.com/t",
                            "http://[::1]:@example.com/t", "http://127.0.0.1:9000@example.com"})
        EXPECT_FALSE(IsAllowedEndpoint(url)) << url;
}

TEST(ProviderPresets, InstalledFileReadsWithoutErrors)
{
    std::ifstream file(PELORIN_PROVIDERS_FILE, std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream text;
    text << file.rdbuf();
    TProviderPresets presets;
    presets.AddFile(text.str(), "providers.ini");
    ASSERT_TRUE(presets.Errors().empty()) << presets.Errors().front();
    for (const char *id : {"gmail", "microsoft", "yahoo", "aol", "gmx", "webde", "mailcom", "fastmail", "zoho",
                           "yandex", "icloud", "proton"}) {
        const TProviderPreset *preset = presets.Find(id);
        ASSERT_NE(preset, nullptr) << id;
        EXPECT_FALSE(preset->Notes.empty()) << id;
        EXPECT_TRUE(preset->ClientId.empty()) << id << ": no client id is shipped";
    }
    EXPECT_EQ(presets.ForUser("someone@hotmail.com")->Id, "microsoft");
    EXPECT_TRUE(presets.Find("microsoft")->WantsOAuth2());
    EXPECT_FALSE(presets.Find("icloud")->OffersPop3);
}
