// OAuth2 from end to end: the session signs in to a Dovecot that takes only
// tokens, with tokens from the real authorization server through the token
// keeper, whose browser is the stand-in on PATH; Dovecot has each token
// checked by the introspection endpoint.
#include "FakeVault.h"
#include "MockProvider.h"
#include "SessionRig.h"
#include "TokenOnlyMailbox.h"
#include "WaitUntil.h"

#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"
#include "platform/TokenKeeper.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;

class SessionDovecotOAuth2Test : public ::testing::Test, protected TSessionRigOn<TQtSocketLayer, TQtWaitTimer>
{
protected:
    void SetUp() override
    {
        if (!TDovecotServer::TlsAvailable())
            GTEST_SKIP() << "Dovecot or openssl is not installed";
        qunsetenv("PELORIN_BROWSER_STAYS");
        qunsetenv("PELORIN_BROWSER_LOG");
        Presets.AddFile(MockProviderFile(Authorization), "test");
        Keeper.SetPresets(&Presets);
        Keeper.SetClock([this] { return Clock; });
        Session.SetCredentialsSource(&Keeper);
        QObject::connect(&Timer, &TQtWaitTimer::tick, [this] { Session.TimerTOTimer(); });
        View.SetHeadersWanted(false);
        Session.StartWinsock();
        // The authorization server's code flow names every user johndoe.
        View.SetFieldText(afUser, "johndoe");
        View.SetFieldText(afPass, "");
        View.SetProvider("mock", true);
        View.SetLogin(TLoginMethod::Automatic);

        ASSERT_EQ(Mailbox.Start(2), "");
        QFile authority(QString::fromStdString(Dovecot.CaCertificatePath()));
        ASSERT_TRUE(authority.open(QIODevice::ReadOnly));
        Sockets.AddTrustedAuthority(authority.readAll());
        View.SetSecurity(secTls);
        View.SetFieldText(afServer, "127.0.0.1:" + std::to_string(Dovecot.TlsPort()));
    }
    void TearDown() override
    {
        qunsetenv("PELORIN_BROWSER_STAYS");
        EXPECT_TRUE(Uncaught.empty()) << "an error box nobody expected: " << Uncaught.front();
    }

    void ConnectAndWaitFor(const std::string &status)
    {
        Session.ButtonConnClick();
        EXPECT_TRUE(WaitUntil([&] { return Session.State() == ssIdle && View.StatusText() == status; }, 20000))
            << "status: " << View.StatusText();
    }
    // The access token the keeper holds now.
    std::string CurrentToken()
    {
        std::optional<ICredentialsSource::TToken> answer;
        Keeper.RequestToken(Session.Account(), false, [&](const ICredentialsSource::TToken &token) { answer = token; });
        EXPECT_TRUE(WaitUntil([&] { return answer.has_value(); }, 10000));
        return answer && answer->AccessToken ? *answer->AccessToken : std::string();
    }
    size_t Count(const std::string &text) const
    {
        const std::string log = Dovecot.LogText();
        size_t found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++found;
        return found;
    }

    TTokenOnlyMailbox Mailbox{TDovecotServer::TTls::Tls};
    TAuthorizationServer &Authorization = Mailbox.Authorization;
    TIntrospectionServer &Introspection = Mailbox.Introspection;
    TDovecotServer &Dovecot = Mailbox.Dovecot;
    TProviderPresets Presets;
    TNoPasswords Passwords;
    TFakeVault Vault;
    QNetworkAccessManager Network;
    TTokenKeeper Keeper{Passwords, &Vault, Network, &OpenInStandInBrowser};
    std::chrono::steady_clock::time_point Clock{};
};

} // namespace

TEST_F(SessionDovecotOAuth2Test, signsInThroughTheBrowserAndListsAndTheNextConnectNeedsNoBrowser)
{
    ConnectAndWaitFor("2 messages");
    EXPECT_EQ(Count("Login: user=<johndoe>"), 1u) << Dovecot.LogText();
    EXPECT_EQ(Introspection.Answers(), QStringList{QStringLiteral("active johndoe")});
    EXPECT_EQ(Authorization.Grants(), QStringList{QStringLiteral("authorization_code 200")});
    EXPECT_EQ(Vault.Entries.count(QStringLiteral("oauth2:mock:johndoe")), 1u);
    Session.Disconnect();

    ConnectAndWaitFor("2 messages");
    EXPECT_EQ(Count("Login: user=<johndoe>"), 2u);
    EXPECT_EQ(Authorization.Grants().size(), 1) << "the token in memory was used again";
}

TEST_F(SessionDovecotOAuth2Test, anExpiringTokenIsRefreshedBeforeTheLogin)
{
    ASSERT_TRUE(Authorization.Command(QStringLiteral("lifetime 600")));
    ConnectAndWaitFor("2 messages");
    Session.Disconnect();
    Clock += 590s;
    ConnectAndWaitFor("2 messages");
    EXPECT_EQ(Authorization.Grants(),
              (QStringList{QStringLiteral("authorization_code 200"), QStringLiteral("refresh_token 200")}));
    EXPECT_EQ(Introspection.Answers(),
              (QStringList{QStringLiteral("active johndoe"), QStringLiteral("active johndoe")}));
}

TEST_F(SessionDovecotOAuth2Test, aRevokedTokenIsRenewedOnceAndTheLoginGoesOn)
{
    ConnectAndWaitFor("2 messages");
    Session.Disconnect();
    ASSERT_TRUE(Introspection.Revoke(CurrentToken()));

    ConnectAndWaitFor("2 messages");
    EXPECT_EQ(Introspection.Answers(),
              (QStringList{QStringLiteral("active johndoe"), QStringLiteral("inactive revoked"),
                           QStringLiteral("active johndoe")}));
    EXPECT_EQ(Authorization.Grants().back(), QStringLiteral("refresh_token 200"));
}

TEST_F(SessionDovecotOAuth2Test, aRevokedSignInAsksTheBrowserAgain)
{
    ConnectAndWaitFor("2 messages");
    Session.Disconnect();
    // The provider withdrew the whole sign-in: the token and the refresh.
    ASSERT_TRUE(Introspection.Revoke(CurrentToken()));
    ASSERT_TRUE(Authorization.Command(QStringLiteral("refuse-refresh")));

    ConnectAndWaitFor("2 messages");
    EXPECT_EQ(Authorization.Grants(),
              (QStringList{QStringLiteral("authorization_code 200"), QStringLiteral("refresh_token 400"),
                           QStringLiteral("authorization_code 200")}));
}

TEST_F(SessionDovecotOAuth2Test, theUserCancellingTheSignInEndsTheLoginAndLeavesNothing)
{
    qputenv("PELORIN_BROWSER_STAYS", "1");
    Session.ButtonConnClick();
    ASSERT_TRUE(WaitUntil([&] { return Keeper.SigningIn(); }, 15000)) << "status: " << View.StatusText();
    EXPECT_EQ(View.StatusText(), "Waiting for the OAuth2 sign-in...");
    Keeper.CancelSignIn();
    EXPECT_TRUE(WaitUntil([&] { return View.StatusText() == "Error - The sign-in was cancelled"; }, 10000))
        << "status: " << View.StatusText();
    EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::AuthRefused);
    EXPECT_TRUE(Vault.Entries.empty());
    EXPECT_TRUE(Authorization.Grants().isEmpty());
    EXPECT_EQ(Count("Login: user="), 0u);
}

TEST_F(SessionDovecotOAuth2Test, aTokenTooLongForOneAuthLineGoesAfterTheContinuation)
{
    // RFC 5034 section 4: a response that does not fit in 255 octets with
    // the AUTH line waits for the server's "+ ".
    ASSERT_TRUE(Authorization.Command(QStringLiteral("pad 3000")));
    ConnectAndWaitFor("2 messages");
    EXPECT_GT(CurrentToken().size(), 3000u);
    EXPECT_EQ(Count("Login: user=<johndoe>"), 1u) << Dovecot.LogText();
}
