// The sign-in methods against a real Dovecot over TLS: which mechanisms
// Dovecot offers is set per test (auth_mechanisms), and its log names the
// one each login used ("method=SCRAM-SHA-256").
#include "SessionRig.h"
#include "WaitUntil.h"
#include "support/DovecotServer.h"

#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class SessionDovecotSaslTest : public ::testing::Test, protected TSessionRigOn<TQtSocketLayer, TQtWaitTimer>
{
protected:
    void SetUp() override
    {
        if (!TDovecotServer::TlsAvailable())
            GTEST_SKIP() << "Dovecot or openssl is not installed";
        QObject::connect(&Timer, &TQtWaitTimer::tick, [this] { Session.TimerTOTimer(); });
        View.SetHeadersWanted(false);
        Session.StartWinsock();
        View.SetFieldText(afUser, Server.User());
        View.SetFieldText(afPass, Server.Password());
        Server.AddMessage("Subject: one\n\nbody\n");
        Server.AddMessage("Subject: two\n\nbody\n");
    }
    void TearDown() override { EXPECT_TRUE(Uncaught.empty()) << "an error box nobody expected: " << Uncaught.front(); }

    // Starts Dovecot offering these mechanisms and trusts its authority.
    void start(const std::string &mechanisms)
    {
        Server.SetMechanisms(mechanisms);
        ASSERT_TRUE(Server.Start()) << Server.ErrorText();
        QFile authority(QString::fromStdString(Server.CaCertificatePath()));
        ASSERT_TRUE(authority.open(QIODevice::ReadOnly));
        Sockets.AddTrustedAuthority(authority.readAll());
    }
    void connectAndWaitFor(TSecurity security, TLoginMethod login, const std::string &status)
    {
        View.SetSecurity(security);
        View.SetLogin(login);
        View.SetFieldText(afServer,
                          "127.0.0.1:" + std::to_string(security == secTls ? Server.TlsPort() : Server.Port()));
        Session.ButtonConnClick();
        EXPECT_TRUE(WaitUntil([&] { return Session.State() == ssIdle && View.StatusText() == status; }, 15000))
            << "status: " << View.StatusText();
    }
    size_t count(const std::string &text) const
    {
        const std::string log = Server.LogText();
        size_t found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++found;
        return found;
    }

    TDovecotServer Server{"alice", "s3cret", TDovecotServer::TTls::Tls};
};

TEST_F(SessionDovecotSaslTest, automaticListsAScramOnlyMailboxWhereUserAndPassAreRefused)
{
    start("scram-sha-256");
    connectAndWaitFor(secTls, TLoginMethod::Automatic, "2 messages");
    EXPECT_EQ(count("method=SCRAM-SHA-256"), 1u) << Server.LogText();
    Session.Disconnect();

    // USER and PASS, as the Password choice sends them here, are refused.
    connectAndWaitFor(secTls, TLoginMethod::Password,
                      "Error - Sign-in refused: check the user name and password (server: [AUTH] Unsupported "
                      "authentication mechanism.)");
    EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::AuthRefused);
    Session.Disconnect();

    // A wrong password: refused, and Enter with the right one signs in on
    // the same connection.
    View.SetFieldText(afPass, "wrong");
    connectAndWaitFor(secStartTls, TLoginMethod::Scram,
                      "Error - Sign-in refused: check the user name and password (server: [AUTH] Authentication "
                      "failed.)");
    EXPECT_TRUE(Session.Connected());
    View.SetFieldText(afPass, Server.Password());
    Session.EditPassKeyPress('\r');
    EXPECT_TRUE(WaitUntil([&] { return Session.State() == ssIdle && View.StatusText() == "2 messages"; }, 15000))
        << "status: " << View.StatusText();
    EXPECT_EQ(count("method=SCRAM-SHA-256"), 2u) << Server.LogText();
}

TEST_F(SessionDovecotSaslTest, plainGoesOnlyOverTlsAndAWrongPasswordIsRefused)
{
    start("plain");
    connectAndWaitFor(secStartTls, TLoginMethod::Automatic, "2 messages");
    EXPECT_EQ(count("method=PLAIN"), 1u) << Server.LogText();
    EXPECT_EQ(count(", TLS, session="), 1u) << "PLAIN inside TLS: " << Server.LogText();
    Session.Disconnect();

    View.SetFieldText(afPass, "wrong");
    connectAndWaitFor(secTls, TLoginMethod::Password,
                      "Error - Sign-in refused: check the user name and password (server: [AUTH] Authentication "
                      "failed.)");
    EXPECT_EQ(Session.LastOutcome().ResponseCode, "AUTH");
}

TEST_F(SessionDovecotSaslTest, aChosenMethodTheServerLacksIsRefusedBeforeAnythingIsSent)
{
    start("plain");
    connectAndWaitFor(secTls, TLoginMethod::Scram,
                      "Error - The server does not offer SCRAM-SHA-256 sign-in (it offers: PLAIN)");
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(count("Login: "), 0u);
    EXPECT_EQ(Server.LogText().find("auth failed"), std::string::npos) << Server.LogText();
}

} // namespace
