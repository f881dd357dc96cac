// The test Dovecot with TLS: a client trusting only the harness's throw-away
// certificate authority gets a verified handshake on the POP3S port and
// after STLS on the plain one; without TLS the server offers no STLS.
#include "support/DovecotServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
// Limit in milliseconds for each single wait, such as a connect, a handshake, one reply line or
// one log search. A test with several steps can take a multiple of it.
constexpr int WaitMs = 5000;

// A blocking POP3 client over QSslSocket that trusts the harness's CA.
class TTlsClient
{
public:
    // An empty path leaves the socket on Qt's default configuration, which is enough for a client
    // that stays on the plain port.
    explicit TTlsClient(const std::string &caPath = {})
    {
        if (caPath.empty())
            return;
        // The authority goes into a copy of the default configuration that is set on this socket
        // alone, so other sockets in the process do not start to trust it. It has to be in place
        // before the handshake.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(configuration.addCaCertificates(QString::fromStdString(caPath)));
        Socket.setSslConfiguration(configuration);
    }

    // Connects with TLS from the first byte, checking the certificate
    // against peerName; true once the handshake is done and verified.
    bool ConnectEncrypted(uint16_t port, const QString &peerName)
    {
        // Address and name are separate on purpose: the connection goes to the loopback without a
        // lookup, while the certificate is compared with peerName.
        Socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port, peerName);
        // Covers the TCP connect as well as the handshake. Nothing here ignores certificate
        // errors, so a failed check ends in false and the errors stay readable in Socket.
        return Socket.waitForEncrypted(WaitMs);
    }

    // The greeting is left unread; take it with Line() before the first Ask(), or each reply would
    // be one line behind its command.
    bool ConnectPlain(uint16_t port)
    {
        Socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return Socket.waitForConnected(WaitMs);
    }

    // Call it after the +OK to STLS has been read, because the handshake starts at once. No second
    // greeting follows, so the next step is a command.
    bool StartTls()
    {
        Socket.startClientEncryption();
        return Socket.waitForEncrypted(WaitMs);
    }

    // The next line without CR LF; empty when none comes in time.
    std::string Line()
    {
        // One deadline for the whole line, so data arriving in small pieces cannot stretch the
        // wait.
        const QDeadlineTimer deadline(WaitMs);
        while (!Socket.canReadLine()) {
            if (deadline.hasExpired() || !Socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return {};
        }
        // readLine() keeps the line ending, so "+OK\r\n" is cut to "+OK". A blank line therefore
        // looks the same to the caller as a timeout.
        std::string line = Socket.readLine().toStdString();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        return line;
    }

    // Returns just the first line of the reply; the rest of a multi-line reply has to be read by
    // the caller, as Capabilities() does.
    std::string Ask(const std::string &command)
    {
        Socket.write(QByteArray::fromStdString(command + "\r\n"));
        return Line();
    }

    // CAPA's capability lines; empty when it is refused.
    Strings Capabilities()
    {
        Strings lines;
        if (Ask("CAPA").rfind("+OK", 0) != 0)
            return lines;
        // Reads up to and including the closing ".", so that the next Ask() does not pick up a
        // leftover line. A timeout gives an empty line and ends the loop too, with the lines read
        // so far.
        for (std::string line = Line(); !line.empty() && line != "."; line = Line())
            lines.push_back(line);
        return lines;
    }

    QSslSocket Socket;
};

// Compares whole lines, so a capability listed with arguments is not found by its first word.
bool Offers(const Strings &capabilities, const std::string &name)
{
    return std::find(capabilities.begin(), capabilities.end(), name) != capabilities.end();
}

// Waits for Dovecot's log to hold text.
bool LogShows(const TDovecotServer &server, const std::string &text)
{
    // The server writes its log in its own time, possibly after the client has its reply, hence
    // polling. The whole log is searched, so an entry from an earlier login counts as well.
    const QDeadlineTimer deadline(WaitMs);
    while (server.LogText().find(text) == std::string::npos) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Each test gets its own fixture and so its own server, which the test starts itself. A skip in
// SetUp() keeps the test body from running.
class DovecotTlsHarnessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!TDovecotServer::TlsAvailable())
            GTEST_SKIP() << "Dovecot or openssl is not installed";
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "Qt has no TLS backend";
    }

    // The tests send "USER x" and "PASS y" literally, so these two arguments must match them.
    TDovecotServer Server{"x", "y", TDovecotServer::TTls::Tls};
};

TEST_F(DovecotTlsHarnessTest, Pop3sPortGivesAVerifiedHandshakeAndATlsLogin)
{
    ASSERT_TRUE(Server.Start()) << Server.ErrorText();
    ASSERT_NE(Server.TlsPort(), 0);
    ASSERT_NE(Server.TlsPort(), Server.Port());

    TTlsClient client(Server.CaCertificatePath());
    ASSERT_TRUE(client.ConnectEncrypted(Server.TlsPort(), QStringLiteral("localhost")))
        << client.Socket.errorString().toStdString();
    EXPECT_TRUE(client.Socket.sslHandshakeErrors().isEmpty());
    // value(0) yields a null certificate when the file cannot be read, so the comparison fails
    // instead of indexing an empty list.
    EXPECT_EQ(client.Socket.peerCertificate(),
              QSslCertificate::fromPath(QString::fromStdString(Server.ServerCertificatePath())).value(0));
    EXPECT_EQ(client.Line().substr(0, 3), "+OK");
    EXPECT_FALSE(Offers(client.Capabilities(), "STLS")) << "no STLS inside TLS";
    EXPECT_EQ(client.Ask("USER x").substr(0, 3), "+OK");
    EXPECT_EQ(client.Ask("PASS y"), "+OK Logged in.");
    EXPECT_EQ(client.Ask("QUIT").substr(0, 3), "+OK");
    // Waits for the login entry first; the check for the TLS mark below then looks at the log
    // once.
    EXPECT_TRUE(LogShows(Server, "Login: user=<x>, method=PLAIN")) << Server.LogText();
    EXPECT_NE(Server.LogText().find(", TLS, session="), std::string::npos) << Server.LogText();
}

TEST_F(DovecotTlsHarnessTest, PlainPortOffersStlsAndStillTakesAPasswordInClear)
{
    ASSERT_TRUE(Server.Start()) << Server.ErrorText();

    TTlsClient clear(Server.CaCertificatePath());
    ASSERT_TRUE(clear.ConnectPlain(Server.Port()));
    EXPECT_EQ(clear.Line().substr(0, 3), "+OK");
    EXPECT_TRUE(Offers(clear.Capabilities(), "STLS"));
    EXPECT_EQ(clear.Ask("USER x").substr(0, 3), "+OK");
    EXPECT_EQ(clear.Ask("PASS y"), "+OK Logged in.");
    EXPECT_EQ(clear.Ask("QUIT").substr(0, 3), "+OK");
    // Even a password sent in clear over the loopback is logged as "secured", so the mark that
    // tells the two kinds of login apart is ", TLS,".
    EXPECT_TRUE(LogShows(Server, ", secured, session=")) << "a login in clear: " << Server.LogText();

    // STLS, then the certificate checked against the address (IP:127.0.0.1).
    TTlsClient upgraded(Server.CaCertificatePath());
    ASSERT_TRUE(upgraded.ConnectPlain(Server.Port()));
    EXPECT_EQ(upgraded.Line().substr(0, 3), "+OK");
    EXPECT_EQ(upgraded.Ask("STLS").substr(0, 3), "+OK");
    ASSERT_TRUE(upgraded.StartTls()) << upgraded.Socket.errorString().toStdString();
    EXPECT_EQ(upgraded.Ask("USER x").substr(0, 3), "+OK");
    EXPECT_EQ(upgraded.Ask("PASS y"), "+OK Logged in.");
    // The first client logged in without TLS, so this mark can come only from the upgraded one.
    EXPECT_TRUE(LogShows(Server, ", TLS, session=")) << Server.LogText();
}

TEST_F(DovecotTlsHarnessTest, ReissuedCertificatesTakeEffectAtARestartOnTheSamePorts)
{
    ASSERT_TRUE(Server.Start()) << Server.ErrorText();
    const uint16_t port = Server.Port();
    const uint16_t tlsPort = Server.TlsPort();
    // Reads the file anew at each call, so after a renewal it returns the new certificate while
    // first keeps the old one.
    const auto serverCertificate = [this] {
        return QSslCertificate::fromPath(QString::fromStdString(Server.ServerCertificatePath())).value(0);
    };
    const QSslCertificate first = serverCertificate();

    // A new key for the same names: trusted as before, another fingerprint.
    ASSERT_TRUE(Server.RenewCertificate()) << Server.ErrorText();
    Server.Stop();
    ASSERT_TRUE(Server.Start()) << Server.ErrorText();
    EXPECT_EQ(Server.Port(), port);
    EXPECT_EQ(Server.TlsPort(), tlsPort);
    {
        TTlsClient client(Server.CaCertificatePath());
        ASSERT_TRUE(client.ConnectEncrypted(Server.TlsPort(), QStringLiteral("localhost")))
            << client.Socket.errorString().toStdString();
        // The two checks belong together: the server presents what is now in the file, and that
        // differs from what it had before the restart.
        EXPECT_EQ(client.Socket.peerCertificate(), serverCertificate());
        EXPECT_NE(client.Socket.peerCertificate().digest(QCryptographicHash::Sha256),
                  first.digest(QCryptographicHash::Sha256));
    }

    // A certificate for another host: the chain is still trusted, the name is not.
    ASSERT_TRUE(Server.SetCertificateNames({"DNS:other.example"})) << Server.ErrorText();
    Server.Stop();
    ASSERT_TRUE(Server.Start()) << Server.ErrorText();
    TTlsClient client(Server.CaCertificatePath());
    EXPECT_FALSE(client.ConnectEncrypted(Server.TlsPort(), QStringLiteral("localhost")));
    const QList<QSslError> errors = client.Socket.sslHandshakeErrors();
    // Exactly one error shows that the authority was still accepted; an untrusted chain would have
    // added its own.
    ASSERT_EQ(errors.size(), 1) << client.Socket.errorString().toStdString();
    EXPECT_EQ(errors.front().error(), QSslError::HostNameMismatch);

    EXPECT_FALSE(Server.SetCertificateNames({"localhost"})) << "a name must say DNS: or IP:";
}

// Stands apart from the fixture, which would skip without openssl and starts its server with TLS.
TEST(DovecotWithoutTlsTest, OffersNoStlsAndNoPop3sPort)
{
    if (!TDovecotServer::Available())
        GTEST_SKIP() << "Dovecot is not installed";
    TDovecotServer server;
    ASSERT_TRUE(server.Start()) << server.ErrorText();
    EXPECT_EQ(server.TlsPort(), 0);

    TTlsClient client;
    ASSERT_TRUE(client.ConnectPlain(server.Port()));
    EXPECT_EQ(client.Line().substr(0, 3), "+OK");
    const Strings capabilities = client.Capabilities();
    // Finding USER proves that the list was really read; otherwise an empty list would let the
    // STLS check below pass.
    EXPECT_TRUE(Offers(capabilities, "USER"));
    EXPECT_FALSE(Offers(capabilities, "STLS"));
    EXPECT_EQ(client.Ask("STLS").substr(0, 4), "-ERR");
}

} // namespace
