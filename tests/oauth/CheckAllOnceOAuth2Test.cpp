// "pelorin --check" of an OAuth2 account: its token comes from the refresh
// token the keyring keeps, through the real authorization server, to a
// Dovecot that takes only tokens; no browser is ever opened for it.
#include "FakeVault.h"
#include "MockProvider.h"
#include "RawFile.h"
#include "TokenOnlyMailbox.h"
#include "WaitUntil.h"

#include "platform/CheckAllOnce.h"
#include "platform/TokenKeeper.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

class CheckAllOnceOAuth2Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TDovecotServer::Available())
            GTEST_SKIP() << "Dovecot is not installed";
        ASSERT_TRUE(Home.isValid());
        qputenv("PELORIN_BROWSER_LOG", Home.filePath(QStringLiteral("browser.log")).toUtf8());
        qunsetenv("PELORIN_BROWSER_STAYS");
        ASSERT_EQ(Mailbox.Start(2), "");
        Presets.AddFile(MockProviderFile(Mailbox.Authorization), "test");
        ASSERT_TRUE(Presets.Errors().empty()) << Presets.Errors().front();
        // Automatic: the provider's wish for OAuth2 picks the method.
        ASSERT_TRUE(WriteRawFile(
            Home.filePath(QStringLiteral("Pelorin.ini")),
            "[account.1]\nname=Mock\nusername=johndoe\nserver=127.0.0.1:" + std::to_string(Mailbox.Dovecot.Port()) +
                "\nsecurity=None\nlogin=automatic\nprovider=mock\n"));
    }

    // The user's sign-in in the window, long before: the refresh token in the keyring.
    void SignInOnce()
    {
        TNoPasswords passwords;
        TTokenKeeper keeper(passwords, &Vault, Network, &OpenInStandInBrowser);
        keeper.SetPresets(&Presets);
        TAccount account;
        account.User = "johndoe";
        account.Server = "127.0.0.1:" + std::to_string(Mailbox.Dovecot.Port());
        account.Provider = "mock";
        std::optional<ICredentialsSource::TToken> answer;
        keeper.RequestToken(account, false, [&answer](const ICredentialsSource::TToken &token) { answer = token; });
        ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }, 20000));
        ASSERT_TRUE(answer->AccessToken) << answer->Error;
    }

    // Runs the check; its lines on out.
    int Check(std::string &out)
    {
        std::FILE *lines = std::tmpfile();
        std::FILE *errors = std::tmpfile();
        const int status = CheckAllOnce(Home.filePath(QStringLiteral("Pelorin.ini")),
                                        Home.filePath(QStringLiteral("seen")), Presets, &Vault, lines, errors);
        std::rewind(lines);
        char buffer[4096];
        out.clear();
        while (const size_t read = std::fread(buffer, 1, sizeof buffer, lines))
            out.append(buffer, read);
        std::fclose(lines);
        std::fclose(errors);
        return status;
    }

    int BrowserOpenings() const
    {
        QFile file(Home.filePath(QStringLiteral("browser.log")));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return static_cast<int>(file.readAll().count('\n'));
    }

    QTemporaryDir Home;
    TTokenOnlyMailbox Mailbox;
    TProviderPresets Presets;
    TFakeVault Vault;
    QNetworkAccessManager Network;
};

} // namespace

TEST_F(CheckAllOnceOAuth2Test, theKeyringsRefreshTokenSignsTheCheckInWithoutTheBrowser)
{
    SignInOnce();
    ASSERT_EQ(BrowserOpenings(), 1);
    std::string out;
    EXPECT_EQ(Check(out), 0) << out;
    EXPECT_EQ(out.rfind("Mock\t2\t0\t", 0), 0u) << out;
    EXPECT_EQ(Mailbox.Authorization.Grants().back(), QStringLiteral("refresh_token 200"));
    EXPECT_EQ(BrowserOpenings(), 1) << "the check never opens the browser";
}

TEST_F(CheckAllOnceOAuth2Test, withoutARefreshTokenTheAccountNeedsTheUserAndNoBrowserOpens)
{
    std::string out;
    EXPECT_EQ(Check(out), 1) << out;
    EXPECT_EQ(out.rfind("Mock\t-\t0\t", 0), 0u) << out;
    EXPECT_EQ(out.find("No OAuth2 sign-in is set up"), std::string::npos) << out;
    EXPECT_EQ(BrowserOpenings(), 0);
    EXPECT_TRUE(Mailbox.Authorization.Grants().isEmpty());
}
