// The session over TLS against a real Dovecot with a throw-away certificate
// authority, which the socket layer is told to trust for these tests only.
#include "SessionRig.h"
#include "WaitUntil.h"
#include "support/DovecotServer.h"

#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the session with real sockets against a server that has TLS unless a test turns it off.
// Questions about a certificate are answered from Trust and recorded in Asked, so a test can check
// both the outcome and whether the user was asked at all.
class SessionDovecotTlsTest : public ::testing::Test, protected TSessionRigOn<TQtSocketLayer, TQtWaitTimer>
{
protected:
    void SetUp() override
    {
        if (!TDovecotServer::TlsAvailable())
            GTEST_SKIP() << "Dovecot or openssl is not installed";
        QObject::connect(&Timer, &TQtWaitTimer::tick, [this] { Session.TimerTOTimer(); });
        // Trust is read when the question comes, so a test can change the answer between two
        // connections without setting the callback again.
        View.ConfirmCertificate = [this](const TCertificateInfo &certificate, const std::string &, bool changed) {
            Asked.push_back({certificate, changed});
            return Trust;
        };
        View.SetHeadersWanted(false);
        Session.StartWinsock();
        View.SetFieldText(afUser, Server.User());
        View.SetFieldText(afPass, Server.Password());
    }
    void TearDown() override { EXPECT_TRUE(Uncaught.empty()) << "an error box nobody expected: " << Uncaught.front(); }

    void start()
    {
        ASSERT_TRUE(Server.Start()) << Server.ErrorText();
        // A server switched to plain POP3 has no authority to load.
        if (Server.Tls() != TDovecotServer::TTls::Tls)
            return;
        // Has to happen before the first connection; otherwise even a certificate with the right
        // name would be put to the user.
        QFile authority(QString::fromStdString(Server.CaCertificatePath()));
        ASSERT_TRUE(authority.open(QIODevice::ReadOnly));
        Sockets.AddTrustedAuthority(authority.readAll());
    }
    bool waitUntil(const std::function<bool()> &condition, int milliseconds = 15000)
    {
        return WaitUntil(condition, milliseconds);
    }
    void connectAndWaitFor(TSecurity security, uint16_t port, const std::string &status)
    {
        View.SetSecurity(security);
        View.SetFieldText(afServer, "127.0.0.1:" + std::to_string(port));
        Session.ButtonConnClick();
        EXPECT_TRUE(waitUntil([&] { return Session.State() == ssIdle && View.StatusText() == status; }))
            << "status: " << View.StatusText();
    }
    // Counts logins as the server saw them, over its whole log. The count goes on across a
    // restart, so tests compare running totals.
    size_t logins() const
    {
        const std::string log = Server.LogText();
        size_t count = 0;
        for (size_t at = log.find("Login: "); at != std::string::npos; at = log.find("Login: ", at + 1))
            ++count;
        return count;
    }

    struct TAsked
    {
        TCertificateInfo Certificate;
        bool Changed;
    };
    TDovecotServer Server{"alice", "s3cret", TDovecotServer::TTls::Tls};
    std::vector<TAsked> Asked;
    // Refuses by default, so an unexpected question makes the connection fail instead of passing
    // unnoticed.
    bool Trust = false;
};

TEST_F(SessionDovecotTlsTest, logsInAndListsOverImplicitTlsAndOverStartTls)
{
    Server.AddMessage("Subject: one\n\nbody\n");
    start();
    connectAndWaitFor(secTls, Server.TlsPort(), "1 message");
    EXPECT_TRUE(View.Encrypted());
    // Checks the beginning only, so any TLS 1.x version will do.
    EXPECT_EQ(View.EncryptionText().rfind("TLS 1.", 0), 0u) << View.EncryptionText();
    EXPECT_NE(Server.LogText().find(", TLS, session="), std::string::npos) << Server.LogText();
    Session.Disconnect();
    EXPECT_FALSE(View.Encrypted());

    connectAndWaitFor(secStartTls, Server.Port(), "1 message");
    EXPECT_TRUE(View.Encrypted());
    EXPECT_EQ(logins(), 2u);
    // Together with the count above: both logins took place, and neither was logged as one without
    // TLS.
    EXPECT_EQ(Server.LogText().find(", secured, session="), std::string::npos) << "a login in clear";
    EXPECT_TRUE(Asked.empty());
}

// An IPv6 literal is checked against the certificate's IP entries: ::1
// passes, 127.0.0.1 (not named) is put to the user.
TEST_F(SessionDovecotTlsTest, ipv6LiteralIsVerifiedAgainstTheAddress)
{
    // The prefix "IP:" followed by the address "::1", hence three colons in a row. Set before the
    // start, so no restart is needed.
    ASSERT_TRUE(Server.SetCertificateNames({"IP:::1"})) << Server.ErrorText();
    Server.SetListenAddresses({"127.0.0.1", "::1"});
    start();
    View.SetSecurity(secTls);
    // Written out because connectAndWaitFor() would connect to 127.0.0.1.
    View.SetFieldText(afServer, "[::1]:" + std::to_string(Server.TlsPort()));
    Session.ButtonConnClick();
    EXPECT_TRUE(waitUntil([&] { return Session.State() == ssIdle && View.StatusText() == "no messages"; }))
        << "status: " << View.StatusText();
    EXPECT_TRUE(View.Encrypted());
    EXPECT_TRUE(Asked.empty());
    Session.Disconnect();

    // Same server and certificate, but now the address is not named in it. Trust is still false,
    // so the question ends in this error.
    connectAndWaitFor(secTls, Server.TlsPort(),
                      "Error - The server's certificate is not trusted: " +
                          std::string("The host name did not match any of the valid hosts "
                                      "for this certificate"));
    EXPECT_EQ(Asked.size(), 1u);
}

TEST_F(SessionDovecotTlsTest, certificateForAnotherNameIsPutToTheUserAndPinnedOnlyWhenTrusted)
{
    ASSERT_TRUE(Server.SetCertificateNames({"DNS:other.example"})) << Server.ErrorText();
    start();
    connectAndWaitFor(secTls, Server.TlsPort(),
                      "Error - The server's certificate is not trusted: " +
                          std::string("The host name did not match any of the valid hosts "
                                      "for this certificate"));
    ASSERT_EQ(Asked.size(), 1u);
    // Nothing is pinned yet, so the certificate counts as unknown and not as changed.
    EXPECT_FALSE(Asked[0].Changed);
    EXPECT_EQ(Asked[0].Certificate.Subject, "CN=Pelorin test server");
    // 32 pairs of hex digits make 64 characters and the 31 colons between them bring it to 95.
    EXPECT_EQ(Asked[0].Certificate.Sha256.size(), 95u); // 32 pairs and their colons
    EXPECT_EQ(logins(), 0u);                            // Cancel: nothing went out
    EXPECT_FALSE(Session.Connected());

    Trust = true;
    connectAndWaitFor(secTls, Server.TlsPort(), "no messages");
    // Asked a second time, because the refusal before left nothing pinned.
    EXPECT_EQ(Asked.size(), 2u);
    // The pin is kept under host and port together, so the restart below must come back on the
    // same port for the pin to be found.
    EXPECT_EQ(View.PinnedCertificate("127.0.0.1:" + std::to_string(Server.TlsPort())), Asked[1].Certificate.Sha256);
    Session.Disconnect();

    // Pinned: no question. A new certificate: asked again, as changed.
    connectAndWaitFor(secTls, Server.TlsPort(), "no messages");
    EXPECT_EQ(Asked.size(), 2u);
    Session.Disconnect();
    Server.Stop();
    ASSERT_TRUE(Server.RenewCertificate()) << Server.ErrorText();
    ASSERT_TRUE(Server.Start()) << Server.ErrorText();
    // Refuses this time, which shows that the old pin does not let the new certificate through.
    Trust = false;
    connectAndWaitFor(secTls, Server.TlsPort(),
                      "Error - The server's certificate is not trusted: " +
                          std::string("The host name did not match any of the valid hosts "
                                      "for this certificate"));
    ASSERT_EQ(Asked.size(), 3u);
    EXPECT_TRUE(Asked[2].Changed);
    // The two logins are the one after trusting and the one with the pin; both refused connections
    // ended before any login.
    EXPECT_EQ(logins(), 2u);
}

TEST_F(SessionDovecotTlsTest, wrongChoiceForTheServerStopsBeforeTheLogin)
{
    // Must precede start(), which then skips loading the authority.
    Server.SetTls(TDovecotServer::TTls::None);
    start();
    connectAndWaitFor(secStartTls, Server.Port(),
                      "Error - The server does not offer STARTTLS; choose TLS or another server");
    // TLS on the plain port is deliberate: the server greets in clear text where the client
    // expects a handshake, and the session has to turn that into a helpful error.
    connectAndWaitFor(secTls, Server.Port(),
                      "Error - The server did not answer TLS on this port; try STARTTLS or another port");
    EXPECT_EQ(logins(), 0u);
    // The user name is absent from the log too, so not even a failed login was recorded.
    EXPECT_EQ(Server.LogText().find("user=<alice>"), std::string::npos);
}

} // namespace
