// The harness of the end-to-end OAuth2 tests on its own: a Dovecot that
// takes only tokens, checked by the introspection endpoint against the
// authorization server's keys, spoken to line by line.
#include "TokenOnlyMailbox.h"
#include "WaitUntil.h"

#include "platform/OAuth2Grant.h"

#include <QNetworkAccessManager>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A token for johndoe, as the code flow gives it, without the browser.
std::string TokenFrom(TAuthorizationServer &server)
{
    QNetworkAccessManager network;
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), QStringLiteral("any"));
    form.addQueryItem(QStringLiteral("client_id"), QStringLiteral("pelorin-test"));
    std::optional<TOAuth2Grant> grant;
    QObject context;
    RequestGrant(network, QUrl(server.Url(QStringLiteral("/token"))), form, &context,
                 [&grant](const TOAuth2Grant &answer) { grant = answer; });
    EXPECT_TRUE(WaitUntil([&] { return grant.has_value(); }, 10000));
    EXPECT_TRUE(grant && grant->Ok) << (grant ? grant->Error : "no answer");
    return grant ? grant->AccessToken : std::string();
}

// A POP3 client of one line at a time.
class TLines
{
public:
    explicit TLines(uint16_t port)
    {
        Socket.connectToHost(QHostAddress::LocalHost, port);
        Socket.waitForConnected(5000);
    }
    std::string Read()
    {
        WaitUntil([this] { return Socket.canReadLine() || Socket.state() != QAbstractSocket::ConnectedState; }, 10000);
        return Socket.readLine().trimmed().toStdString();
    }
    std::string Say(const std::string &line)
    {
        Socket.write(QByteArray::fromStdString(line + "\r\n"));
        return Read();
    }
    // The lines up to the dot of a multi-line answer.
    std::string ReadUntilDot()
    {
        std::string all;
        for (std::string line = Read(); line != "." && !line.empty(); line = Read())
            all += line + "\n";
        return all;
    }

private:
    QTcpSocket Socket;
};

std::string XOAuth2(const std::string &user, const std::string &token)
{
    // RFC 7628 section 3.1 in Google's XOAUTH2 form.
    return QByteArray::fromStdString("user=" + user + "\x01" + "auth=Bearer " + token + "\x01\x01")
        .toBase64()
        .toStdString();
}

} // namespace

TEST(DovecotOAuth2Harness, takesOnlyTokensThatTheIntrospectionEndpointFindsActive)
{
    if (!TDovecotServer::Available())
        GTEST_SKIP() << "Dovecot is not installed";
    TTokenOnlyMailbox mailbox;
    const std::string error = mailbox.Start(1);
    ASSERT_EQ(error, "");
    TAuthorizationServer &authorization = mailbox.Authorization;
    TIntrospectionServer &introspection = mailbox.Introspection;
    TDovecotServer &dovecot = mailbox.Dovecot;

    const std::string token = TokenFrom(authorization);
    {
        TLines pop(dovecot.Port());
        EXPECT_EQ(pop.Read().substr(0, 3), "+OK");
        EXPECT_EQ(pop.Say("CAPA").substr(0, 3), "+OK");
        EXPECT_NE(pop.ReadUntilDot().find("SASL XOAUTH2 OAUTHBEARER"), std::string::npos);
        EXPECT_EQ(pop.Say("AUTH XOAUTH2"), "+");
        EXPECT_EQ(pop.Say(XOAuth2("johndoe", token)).substr(0, 3), "+OK");
        EXPECT_EQ(pop.Say("STAT").substr(0, 5), "+OK 1");
    }
    EXPECT_EQ(introspection.Answers(), QStringList{QStringLiteral("active johndoe")});

    // Revoked: Dovecot answers with the mechanism's JSON error first.
    ASSERT_TRUE(introspection.Revoke(token));
    TLines pop(dovecot.Port());
    pop.Read();
    EXPECT_EQ(pop.Say("AUTH XOAUTH2"), "+");
    const std::string challenge = pop.Say(XOAuth2("johndoe", token));
    ASSERT_EQ(challenge.substr(0, 2), "+ ");
    EXPECT_NE(QByteArray::fromBase64(QByteArray::fromStdString(challenge.substr(2))).toStdString().find("\"status\""),
              std::string::npos);
    EXPECT_EQ(pop.Say("").substr(0, 4), "-ERR");
    EXPECT_EQ(introspection.Answers().back(), QStringLiteral("inactive revoked"));
}
