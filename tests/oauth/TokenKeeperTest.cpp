#include "platform/TokenKeeper.h"
#include "platform/OAuth2Grant.h"
#include "platform/OAuth2Pkce.h"

#include "FakeVault.h"
#include "MockProvider.h"
#include "SupportService.h"
#include "WaitUntil.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;

// The keeper against the real authorization server, with the browser
// stand-in opened through PATH, a keyring in memory and a clock the test moves.
class TokenKeeperTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Server.Port(), 0) << Server.Error().toStdString();
        ASSERT_TRUE(Log.isValid());
        qputenv("PELORIN_BROWSER_LOG", Log.filePath(QStringLiteral("browser.log")).toUtf8());
        qunsetenv("PELORIN_BROWSER_STAYS");
        Presets.AddFile(MockProviderFile(Server), "test");
        ASSERT_TRUE(Presets.Errors().empty()) << Presets.Errors().front();
        Keeper.SetPresets(&Presets);
        Keeper.SetClock([this] { return Clock; });
        QObject::connect(&Keeper, &TTokenKeeper::logLine,
                         [this](const std::string &line) { LogLines.push_back(line); });
        Account.Server = "127.0.0.1:110";
        Account.User = "johndoe@mock.example";
        Account.Provider = "mock";
        Account.Login = TLoginMethod::OAuth2;
    }
    void TearDown() override { qunsetenv("PELORIN_BROWSER_STAYS"); }

    // Asks for a token and waits for the answer.
    ICredentialsSource::TToken Token(bool renew = false)
    {
        std::optional<ICredentialsSource::TToken> answer;
        Keeper.RequestToken(Account, renew, [&answer](const ICredentialsSource::TToken &token) { answer = token; });
        EXPECT_TRUE(WaitUntil([&] { return answer.has_value(); }, 20000));
        return answer.value_or(ICredentialsSource::TToken{});
    }

    QStringList BrowserUrls() const
    {
        QFile file(Log.filePath(QStringLiteral("browser.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static const QString Key;
    TAuthorizationServer Server;
    QTemporaryDir Log;
    TProviderPresets Presets;
    TNoPasswords Passwords;
    TFakeVault Vault;
    QNetworkAccessManager Network;
    TTokenKeeper Keeper{Passwords, &Vault, Network, &OpenInStandInBrowser};
    std::chrono::steady_clock::time_point Clock{};
    TAccount Account;
    std::vector<std::string> LogLines;
};

const QString TokenKeeperTest::Key = QStringLiteral("oauth2:mock:johndoe@mock.example");

} // namespace

TEST_F(TokenKeeperTest, SignsInInTheBrowserAndKeepsOnlyTheRefreshTokenInTheKeyring)
{
    QSignalSpy started(&Keeper, &TTokenKeeper::signInStarted);
    QSignalSpy ended(&Keeper, &TTokenKeeper::signInEnded);
    const ICredentialsSource::TToken token = Token();
    ASSERT_TRUE(token.AccessToken) << token.Error;
    EXPECT_EQ(std::count(token.AccessToken->begin(), token.AccessToken->end(), '.'), 2) << "a signed JWT";
    EXPECT_EQ(Server.Grants(), QStringList{QStringLiteral("authorization_code 200")});
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(started.front().front().toString(), QStringLiteral("Mock Mail"));
    EXPECT_EQ(ended.count(), 1);

    // What the browser was sent to: the code flow with an S256 challenge,
    // back to a port on 127.0.0.1.
    ASSERT_EQ(BrowserUrls().size(), 1);
    const QUrlQuery query{QUrl(BrowserUrls().front())};
    EXPECT_EQ(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), QStringLiteral("pelorin-test"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
    EXPECT_GE(query.queryItemValue(QStringLiteral("state")).size(), 22);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
              QStringLiteral("openid offline_access"));
    const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    EXPECT_GT(redirect.port(), 0);

    // The refresh token is in the keyring under its own key; the access token is not.
    ASSERT_EQ(Vault.Entries.count(Key), 1u);
    EXPECT_FALSE(Vault.Entries[Key].empty());
    EXPECT_NE(Vault.Entries[Key], *token.AccessToken);

    // The listener has closed.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(redirect.port()));
    EXPECT_FALSE(probe.waitForConnected(2000));

    // A second request while the token is fresh costs nothing.
    EXPECT_EQ(Token().AccessToken, token.AccessToken);
    EXPECT_EQ(Server.Grants().size(), 1);
    for (const std::string &line : LogLines)
        EXPECT_EQ(line.find(*token.AccessToken), std::string::npos) << line;
}

TEST_F(TokenKeeperTest, RefreshesBeforeExpiryAndOnceAfterARefusal)
{
    ASSERT_TRUE(Server.Command(QStringLiteral("lifetime 600")));
    const ICredentialsSource::TToken first = Token();
    ASSERT_TRUE(first.AccessToken) << first.Error;

    // Less than a minute left: refreshed before it is given out.
    Clock += 550s;
    const ICredentialsSource::TToken second = Token();
    ASSERT_TRUE(second.AccessToken) << second.Error;
    EXPECT_EQ(Server.Grants(),
              (QStringList{QStringLiteral("authorization_code 200"), QStringLiteral("refresh_token 200")}));

    // The server refused it: renewed although its time is not up. (The
    // mock's tokens of one second are alike, so the grants tell.)
    const ICredentialsSource::TToken third = Token(true);
    ASSERT_TRUE(third.AccessToken) << third.Error;
    EXPECT_EQ(Server.Grants().size(), 3);
    EXPECT_EQ(BrowserUrls().size(), 1) << "no second sign-in";
}

TEST_F(TokenKeeperTest, ARefreshTokenInTheKeyringSignsInWithoutTheBrowser)
{
    ASSERT_TRUE(Token().AccessToken);
    // The next run of the program: a keeper that knows only the keyring.
    TTokenKeeper later(Passwords, &Vault, Network, [](const QUrl &) { return false; });
    later.SetPresets(&Presets);
    std::optional<ICredentialsSource::TToken> answer;
    later.RequestToken(Account, false, [&answer](const ICredentialsSource::TToken &token) { answer = token; });
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }, 20000));
    EXPECT_TRUE(answer->AccessToken) << answer->Error;
    EXPECT_EQ(Server.Grants().back(), QStringLiteral("refresh_token 200"));
    EXPECT_EQ(BrowserUrls().size(), 1);
}

// A background check asks quietly: the keyring's refresh token serves,
// and where only the browser could give a token, none comes and no
// browser opens.
TEST_F(TokenKeeperTest, AQuietRequestNeverOpensTheBrowser)
{
    QSignalSpy started(&Keeper, &TTokenKeeper::signInStarted);
    const auto quietly = [this](TTokenKeeper &keeper, bool renew) {
        std::optional<ICredentialsSource::TToken> answer;
        keeper.RequestTokenQuietly(Account, renew,
                                   [&answer](const ICredentialsSource::TToken &token) { answer = token; });
        EXPECT_TRUE(WaitUntil([&] { return answer.has_value(); }, 20000));
        return answer.value_or(ICredentialsSource::TToken{});
    };
    ICredentialsSource::TToken none = quietly(Keeper, false);
    EXPECT_FALSE(none.AccessToken);
    EXPECT_TRUE(none.NeedsUser);
    EXPECT_EQ(none.Error, "Sign in to Mock Mail in Pelorin's window");
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(BrowserUrls().empty());

    ASSERT_TRUE(Token().AccessToken);
    TTokenKeeper later(Passwords, &Vault, Network, [](const QUrl &) { return false; });
    later.SetPresets(&Presets);
    const ICredentialsSource::TToken refreshed = quietly(later, false);
    EXPECT_TRUE(refreshed.AccessToken) << refreshed.Error;
    EXPECT_EQ(Server.Grants().back(), QStringLiteral("refresh_token 200"));

    ASSERT_TRUE(Server.Command(QStringLiteral("refuse-refresh")));
    none = quietly(later, true);
    EXPECT_FALSE(none.AccessToken);
    EXPECT_TRUE(none.NeedsUser);
    EXPECT_EQ(Server.Grants().back(), QStringLiteral("refresh_token 400"));
    EXPECT_EQ(BrowserUrls().size(), 1) << "only the sign-in the user asked for";

    // The user's sign-in in the browser for one account is not ended by a
    // check of another: that one is told to ask again later.
    qputenv("PELORIN_BROWSER_STAYS", "1");
    Keeper.SignIn(Account);
    ASSERT_TRUE(WaitUntil([&] { return BrowserUrls().size() == 2; }, 10000));
    TAccount other = Account;
    other.User = "janedoe@mock.example";
    std::optional<ICredentialsSource::TToken> busy;
    Keeper.RequestTokenQuietly(other, false, [&busy](const ICredentialsSource::TToken &token) { busy = token; });
    ASSERT_TRUE(busy);
    EXPECT_FALSE(busy->AccessToken);
    EXPECT_FALSE(busy->NeedsUser);
    EXPECT_TRUE(Keeper.SigningIn());
    Keeper.CancelSignIn();
}

// The token opens the mailbox at the provider's server and nowhere else:
// an account that names another server gets none, asked either way, and
// the sign-in stays for the provider's server.
TEST_F(TokenKeeperTest, ATokenGoesOnlyToTheServerItsProviderNames)
{
    Presets.AddFile("[mock]\nserver = Pop.Mock.Example:995\n", "moved");
    ASSERT_TRUE(Presets.Errors().empty()) << Presets.Errors().front();
    QSignalSpy started(&Keeper, &TTokenKeeper::signInStarted);
    Account.Server = "pop.mock.example:995";
    const ICredentialsSource::TToken token = Token();
    ASSERT_TRUE(token.AccessToken) << token.Error;

    struct TCase
    {
        const char *Server;
        const char *Error; // nullptr: the kept token is given
    };
    const TCase cases[] = {
        {"pop.mock.example", nullptr},
        {"POP.Mock.EXAMPLE:110", nullptr},
        {"mail.example.org:995", "The OAuth2 sign-in of Mock Mail is for Pop.Mock.Example, not for mail.example.org"},
        {"pop.mock.example.example.org",
         "The OAuth2 sign-in of Mock Mail is for Pop.Mock.Example, not for pop.mock.example.example.org"},
        {"xpop.mock.example:995", "The OAuth2 sign-in of Mock Mail is for Pop.Mock.Example, not for xpop.mock.example"},
        {"[::1]:995", "The OAuth2 sign-in of Mock Mail is for Pop.Mock.Example, not for ::1"},
        {"", "The OAuth2 sign-in of Mock Mail is for Pop.Mock.Example, not for an account without a server"},
    };
    for (const TCase &entry : cases) {
        SCOPED_TRACE(entry.Server);
        Account.Server = entry.Server;
        for (const bool quietly : {false, true}) {
            std::optional<ICredentialsSource::TToken> answer;
            const auto answered = [&answer](const ICredentialsSource::TToken &given) { answer = given; };
            if (quietly)
                Keeper.RequestTokenQuietly(Account, false, answered);
            else
                Keeper.RequestToken(Account, false, answered);
            ASSERT_TRUE(answer) << "answered at once";
            if (!entry.Error) {
                EXPECT_EQ(answer->AccessToken, token.AccessToken) << answer->Error;
                continue;
            }
            EXPECT_FALSE(answer->AccessToken);
            EXPECT_EQ(answer->Error, entry.Error);
            EXPECT_TRUE(answer->NeedsUser);
        }
    }
    // A renewal for another server starts nothing either.
    Account.Server = "mail.example.org";
    std::optional<ICredentialsSource::TToken> renewed;
    Keeper.RequestToken(Account, true, [&renewed](const ICredentialsSource::TToken &given) { renewed = given; });
    ASSERT_TRUE(renewed);
    EXPECT_FALSE(renewed->AccessToken);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(BrowserUrls().size(), 1);
    EXPECT_EQ(Server.Grants(), QStringList{QStringLiteral("authorization_code 200")});
    // The provider's own server still gets the kept token.
    Account.Server = "pop.mock.example:995";
    EXPECT_EQ(Token().AccessToken, token.AccessToken);
}

TEST_F(TokenKeeperTest, ARevokedRefreshTokenAsksForANewSignIn)
{
    const ICredentialsSource::TToken first = Token();
    ASSERT_TRUE(first.AccessToken) << first.Error;
    const std::string firstRefresh = Vault.Entries[Key];
    ASSERT_TRUE(Server.Command(QStringLiteral("refuse-refresh")));

    const ICredentialsSource::TToken second = Token(true);
    ASSERT_TRUE(second.AccessToken) << second.Error;
    EXPECT_EQ(Server.Grants(),
              (QStringList{QStringLiteral("authorization_code 200"), QStringLiteral("refresh_token 400"),
                           QStringLiteral("authorization_code 200")}));
    EXPECT_EQ(BrowserUrls().size(), 2);
    ASSERT_TRUE(WaitUntil([&] { return Vault.Entries.count(Key) && Vault.Entries[Key] != firstRefresh; }, 5000));
    EXPECT_NE(std::find(LogLines.begin(), LogLines.end(),
                        "The OAuth2 sign-in has ended at the provider: sign in again in the browser"),
              LogLines.end());
}

TEST_F(TokenKeeperTest, ACancelledSignInLeavesNothingBehind)
{
    qputenv("PELORIN_BROWSER_STAYS", "1");
    QSignalSpy started(&Keeper, &TTokenKeeper::signInStarted);
    std::optional<ICredentialsSource::TToken> answer;
    Keeper.RequestToken(Account, false, [&answer](const ICredentialsSource::TToken &token) { answer = token; });
    ASSERT_TRUE(WaitUntil([&] { return BrowserUrls().size() == 1; }, 10000));
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(Keeper.SigningIn());
    EXPECT_FALSE(answer);

    Keeper.CancelSignIn();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->AccessToken);
    EXPECT_EQ(answer->Error, "The sign-in was cancelled");
    EXPECT_FALSE(Keeper.SigningIn());

    // The provider's late redirect finds no listener; nothing was stored.
    const QUrl redirect(
        QUrlQuery(QUrl(BrowserUrls().front())).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(redirect.port()));
    EXPECT_FALSE(probe.waitForConnected(2000));
    WaitUntil([] { return false; }, 100);
    EXPECT_TRUE(Vault.Entries.empty());
    EXPECT_TRUE(Vault.Jobs.size() <= 1u) << "at most the read of the keyring";
    EXPECT_TRUE(Server.Grants().isEmpty());
}

TEST_F(TokenKeeperTest, ARedirectWithAnotherStateIsRefused)
{
    qputenv("PELORIN_BROWSER_STAYS", "1");
    std::optional<ICredentialsSource::TToken> answer;
    Keeper.RequestToken(Account, false, [&answer](const ICredentialsSource::TToken &token) { answer = token; });
    ASSERT_TRUE(WaitUntil([&] { return BrowserUrls().size() == 1; }, 10000));
    QUrl redirect(
        QUrlQuery(QUrl(BrowserUrls().front())).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    redirect.setQuery(QStringLiteral("code=stolen&state=guessed"));

    QNetworkAccessManager browser;
    QNetworkReply *page = browser.get(QNetworkRequest(redirect));
    ASSERT_TRUE(WaitUntil([&] { return page->isFinished(); }, 10000));
    const QByteArray body = page->readAll();
    EXPECT_TRUE(body.contains("it was not the one it began"))
        << body.toStdString() << page->errorString().toStdString();
    page->deleteLater();
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }, 10000));
    EXPECT_FALSE(answer->AccessToken);
    EXPECT_NE(answer->Error.find("state"), std::string::npos) << answer->Error;
    EXPECT_TRUE(Server.Grants().isEmpty());
    EXPECT_TRUE(Vault.Entries.empty());
}

TEST_F(TokenKeeperTest, SignOutRemovesTheRefreshToken)
{
    ASSERT_TRUE(Token().AccessToken);
    ASSERT_EQ(Vault.Entries.count(Key), 1u);
    Keeper.SignOut(Account);
    ASSERT_TRUE(WaitUntil([&] { return Vault.Entries.empty(); }, 5000));
    // The next token needs the browser again.
    ASSERT_TRUE(Token().AccessToken);
    EXPECT_EQ(BrowserUrls().size(), 2);
}

TEST_F(TokenKeeperTest, WithoutAClientIdTheAccountSaysWhatIsNeeded)
{
    Presets.AddFile("[bare]\nname = Bare Mail\nserver = pop.bare:995\nlogin = OAuth2\n"
                    "authorization = https://bare/a\ntoken = https://bare/t\n",
                    "test");
    Account.Provider = "bare";
    const ICredentialsSource::TToken token = Token();
    EXPECT_FALSE(token.AccessToken);
    EXPECT_EQ(token.Error, "Bare Mail signs in with OAuth2 only with a client id, and none is set: register Pelorin "
                           "with Bare Mail as a desktop application and put its id as client_id under [bare] in a "
                           "file in ~/.config/Pelorin/providers/");
    EXPECT_TRUE(BrowserUrls().isEmpty());
}

TEST(OAuth2Pkce, ChallengeOfTheRfcVerifierAndFreshRandomValues)
{
    // RFC 7636 appendix B.
    EXPECT_EQ(CodeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const std::string verifier = RandomUrlSafeText(32);
    EXPECT_EQ(verifier.size(), 43u);
    EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_NE(RandomUrlSafeText(32), verifier);
}

TEST(OAuth2Grant, ReadsTheTokenEndpointsAnswers)
{
    struct TRow
    {
        int Status;
        const char *Body;
        bool Ok;
        bool Refused;
        const char *Error;
    };
    const TRow rows[] = {
        {200, R"({"access_token":"a","token_type":"Bearer","expires_in":60,"refresh_token":"r"})", true, false, ""},
        {200, R"({"access_token":"a","token_type":"bearer"})", true, false, ""},
        {200, R"({"access_token":"a","token_type":"mac"})", false, false,
         "The token endpoint gave a token of type \"mac\", not Bearer"},
        {200, R"({"token_type":"Bearer"})", false, false, "The token endpoint's answer holds no access token"},
        {200, "<html>", false, false, "The token endpoint's answer is no JSON object"},
        {400, R"({"error":"invalid_grant","error_description":"revoked"})", false, true,
         "The token endpoint refused (HTTP 400): invalid_grant (revoked)"},
        {401, R"({"error":"invalid_client"})", false, false, "The token endpoint refused (HTTP 401): invalid_client"},
        {503, "", false, false, "The token endpoint refused (HTTP 503)"},
    };
    for (const TRow &row : rows) {
        const TOAuth2Grant grant = ReadGrant(row.Status, row.Body);
        EXPECT_EQ(grant.Ok, row.Ok) << row.Body;
        EXPECT_EQ(grant.Refused, row.Refused) << row.Body;
        EXPECT_EQ(grant.Error, row.Error) << row.Body;
    }
    const TOAuth2Grant full = ReadGrant(200, rows[0].Body);
    EXPECT_EQ(full.ExpiresIn, std::chrono::seconds(60));
    EXPECT_EQ(full.RefreshToken, "r");
    EXPECT_EQ(ReadGrant(200, rows[1].Body).ExpiresIn, std::chrono::seconds(3600));
}
