#include "SocketLayerTestSupport.h"
#include "platform/QtSocketLayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace Winsock;
using namespace SocketLayerTest;

namespace {

constexpr TInetAddress Loopback = TInetAddress::FromIPv4(0x7F000001);

// A certificate a test server presents, with its key and the fingerprint
// the openssl command gives for it.
struct TIdentity
{
    QSslCertificate Certificate;
    QSslKey Key;
    // Upper-case hex pairs with colons between them. The tests compare it as text with what the
    // layer reports and also hand it over as a pin, so the form matters as much as the digits.
    std::string Sha256;
};

// A throw-away certificate authority and the server certificates the tests
// present, made with the openssl command into a temporary folder.
class TTestCertificates
{
public:
    // Each step that fails leaves its reason in Failure and returns, so a half-made set never
    // counts as ready. The authority has to come first, because Issue signs with ca.pem and
    // ca.key.
    TTestCertificates()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
            Failure = "the openssl command is missing";
            return;
        }
        if (!Dir.isValid()) {
            Failure = "no temporary folder";
            return;
        }
        // With -nodes the private keys are written without a passphrase: openssl has nothing to
        // prompt for, and Load can read the keys as they are.
        const QStringList newKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        if (!Run(QStringList{"req", "-x509"} + newKey +
                 QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                             "/O=Pelorin Tests/CN=Pelorin Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                             "-addext", "keyUsage=critical,keyCertSign"}))
            return;
        // The two certificates share an issuer, so they need different serial numbers: issuer and
        // serial together identify a certificate.
        if (!Issue("localhost", "localhost", 1, Localhost) || !Issue("other", "mail.other.example", 2, OtherName))
            return;
        // Its own issuer, known to nobody.
        if (!Run(QStringList{"req", "-x509"} + newKey +
                 QStringList{"-keyout", "self.key", "-out", "self.pem", "-days", "2", "-subj", "/CN=localhost",
                             "-addext", "subjectAltName=DNS:localhost"}) ||
            !Load("self", SelfSigned))
            return;
        // Set as the very last step, since Ready takes a path here to mean that all the
        // certificates exist and were loaded.
        AuthorityPath = Dir.filePath(QStringLiteral("ca.pem"));
    }

    bool Ready() const { return !AuthorityPath.isEmpty(); }

    std::string Failure;
    QString AuthorityPath;
    TIdentity Localhost;  // CN=localhost, signed by the authority
    TIdentity OtherName;  // CN=mail.other.example, signed by the authority
    TIdentity SelfSigned; // CN=localhost, signed by itself

private:
    // Runs openssl in the temporary folder, which is why the callers can use bare file names. On
    // failure the command line and its error output go to Failure; output is filled only on
    // success and may be null.
    bool Run(const QStringList &arguments, QByteArray *output = nullptr)
    {
        QProcess openssl;
        openssl.setWorkingDirectory(Dir.path());
        openssl.start(QStringLiteral("openssl"), arguments);
        // A command that cannot start or takes longer than 20 seconds makes waitForFinished return
        // false. The exit status is asked before the exit code because the code means something
        // only after a normal exit.
        if (!openssl.waitForFinished(20000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0) {
            Failure = "openssl " + arguments.join(' ').toStdString() +
                      " failed: " + openssl.readAllStandardError().toStdString();
            return false;
        }
        if (output)
            *output = openssl.readAllStandardOutput();
        return true;
    }

    // A certificate for host, signed by the authority.
    bool Issue(const QString &name, const QString &host, int serial, TIdentity &identity)
    {
        // The x509 command takes the certificate's extensions from this file. For the name "other"
        // it holds subjectAltName=DNS:mail.other.example, which is the host name the client will
        // compare with "localhost".
        QFile extensions(Dir.filePath(name + ".ext"));
        if (!extensions.open(QIODevice::WriteOnly) ||
            extensions.write("subjectAltName=DNS:" + host.toUtf8() + "\n") < 0) {
            Failure = "cannot write " + extensions.fileName().toStdString();
            return false;
        }
        // Closing writes out what QFile still buffers; the openssl process started below would
        // otherwise find an empty or partial file.
        extensions.close();
        // Makes key and request, signs the request with the authority, then loads the result. The
        // && chain stops at the first failure, so Failure keeps the reason of the step that broke.
        return Run(QStringList{"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                               "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + host}) &&
               Run({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial",
                    QString::number(serial), "-days", "2", "-extfile", name + ".ext", "-out", name + ".pem"}) &&
               Load(name, identity);
    }

    // Reads name.pem and name.key back into Qt's types. The fingerprint comes from openssl and not
    // from Qt, so the tests hold the layer's value against an independently computed one.
    bool Load(const QString &name, TIdentity &identity)
    {
        QFile certificate(Dir.filePath(name + ".pem"));
        QFile key(Dir.filePath(name + ".key"));
        QByteArray fingerprint;
        if (!Run({"x509", "-in", name + ".pem", "-noout", "-fingerprint", "-sha256"}, &fingerprint))
            return false;
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
            Failure = "cannot read " + name.toStdString();
            return false;
        }
        identity.Certificate = QSslCertificate(certificate.readAll(), QSsl::Pem);
        identity.Key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
        // "sha256 Fingerprint=AB:CD:..."
        identity.Sha256 = fingerprint.mid(fingerprint.indexOf('=') + 1).trimmed().toStdString();
        // A SHA-256 fingerprint has 32 bytes: 64 hex digits and 31 colons make 95 characters. If
        // the output has no '=', indexOf gives -1 and the whole text is kept, which this length
        // check is there to catch.
        if (identity.Certificate.isNull() || identity.Key.isNull() || identity.Sha256.size() != 95) {
            Failure = "cannot read back " + name.toStdString();
            return false;
        }
        return true;
    }

    // Removes the folder with its keys when the object goes, so AuthorityPath can be opened only
    // as long as the object lives. As a member it exists before the constructor's body runs.
    QTemporaryDir Dir;
};

enum class TServerMode {
    ImplicitTls, // TLS from the first byte
    StartTls,    // plain until STLS, then TLS; its +OK carries a forged reply
    PlainText,   // says +OK to STLS but never speaks TLS
};

// A POP3-like server for one connection. Once its handshake is done it
// greets at once, and it answers every line over TLS with "+OK got <line>".
class TTlsServer : public QTcpServer
{
public:
    TTlsServer(TServerMode mode, const TIdentity &identity, QSsl::SslProtocol protocol = QSsl::SecureProtocols)
        : Mode(mode), Identity(identity), Protocol(protocol)
    {}

    // Decrypted bytes, kept from the first one on; DataArrived finds its lines in here by offset,
    // so nothing may be removed from the front.
    QByteArray Received; // what came over TLS

    // Writes data over TLS to the client connected last.
    void Send(const QByteArray &data) { Peer->write(data); }

protected:
    // Takes the raw descriptor itself because the connection has to be a QSslSocket, whereas
    // QTcpServer would by default wrap it in a plain QTcpSocket.
    void incomingConnection(qintptr descriptor) override
    {
        auto *peer = new QSslSocket(this);
        if (!peer->setSocketDescriptor(descriptor)) {
            delete peer;
            return;
        }
        Peer = peer;
        // Certificate, key and protocol have to be in place before startServerEncryption, be it
        // called below or later after STLS.
        peer->setLocalCertificate(Identity.Certificate);
        peer->setPrivateKey(Identity.Key);
        peer->setProtocol(Protocol);
        // The handlers act on Peer, the latest connection, whichever socket raised the signal. The
        // certificate test connects twice to one server, and closes its first socket before it
        // opens the second.
        connect(peer, &QSslSocket::readyRead, this, [this] { DataArrived(); });
        connect(peer, &QSslSocket::encrypted, this, [this] { Peer->write("+OK TLS greeting\r\n"); });
        if (Mode == TServerMode::ImplicitTls)
            peer->startServerEncryption();
        else
            peer->write("+OK POP3 ready\r\n");
    }

private:
    // Before encryption the whole chunk is compared with "STLS\r\n", so a command that came in
    // pieces, or together with another, would get the -ERR. Over TLS the data is collected and cut
    // into lines instead.
    void DataArrived()
    {
        const QByteArray data = Peer->readAll();
        if (Peer->isEncrypted()) {
            Received += data;
            qsizetype end;
            // Answers each complete line and leaves an unfinished one for the next call. With
            // "USER alice\r\nPASS wire-secret\r\n" the first end is 10 and Answered becomes 12;
            // the second end is 28 and Answered becomes 30, where no further line end is found.
            while ((end = Received.indexOf("\r\n", Answered)) >= 0) {
                Peer->write("+OK got " + Received.mid(Answered, end - Answered) + "\r\n");
                Answered = end + 2;
            }
        } else if (data == "STLS\r\n" && Mode == TServerMode::StartTls) {
            // The forged reply comes in the same segment as the +OK.
            Peer->write("+OK begin TLS\r\n+OK injected\r\n");
            // Hands the plain text reply to the system before the socket changes over to TLS, so
            // that both lines leave unencrypted and ahead of any handshake data.
            Peer->flush();
            Peer->startServerEncryption();
        } else if (data == "STLS\r\n") {
            Peer->write("+OK begin TLS\r\n");
        } else {
            // In PlainText mode the client's opening handshake message ends up here too. This
            // readable line is then what the client's TLS engine gets where it expects the
            // server's part of the handshake.
            Peer->write("-ERR unknown command\r\n");
        }
    }

    TServerMode Mode;
    TIdentity Identity;
    QSsl::SslProtocol Protocol;
    QSslSocket *Peer = nullptr;
    // Offset in Received of the first byte that has not been answered yet.
    qsizetype Answered = 0;
};

// A plain TCP relay to the server that keeps every byte the client sent, as
// anyone on the path would see it.
class TWireTap : public QTcpServer
{
public:
    explicit TWireTap(quint16 serverPort)
    {
        connect(this, &QTcpServer::newConnection, this, [this, serverPort] {
            // The socket belongs to the tap as its server, and the one to the real server is given
            // the tap as parent, so both go when the tap is destroyed.
            QTcpSocket *client = nextPendingConnection();
            auto *server = new QTcpSocket(this);
            server->connectToHost(QHostAddress::LocalHost, serverPort); // writes wait for the connection
            // Records the client's bytes before passing them on unchanged. The opposite direction
            // is relayed without being kept, since the test asks only what the client gave away.
            auto relayUp = [this, client, server] {
                const QByteArray data = client->readAll();
                FromClient += data;
                server->write(data);
            };
            connect(client, &QTcpSocket::readyRead, this, relayUp);
            connect(server, &QTcpSocket::readyRead, this, [client, server] { client->write(server->readAll()); });
            // Bytes that came before readyRead was connected raise no new signal for this handler,
            // so they are fetched by hand once. With nothing there, the call adds and sends
            // nothing.
            relayUp();
        });
    }

    QByteArray FromClient;
};

enum class TClientMode { ImplicitTls, StartTls };

// Gives the server that can complete the handshake the client wants. PlainText is never chosen
// here; the test for failing handshakes asks for it directly.
TServerMode ServerFor(TClientMode mode)
{
    return mode == TClientMode::ImplicitTls ? TServerMode::ImplicitTls : TServerMode::StartTls;
}

class QtSocketLayerTlsTest : public testing::Test
{
protected:
    // Making the certificates starts a whole row of openssl processes, so it is done once for the
    // suite. Layer and Sink, in contrast, are new for each test, as GoogleTest builds a fresh
    // fixture every time.
    static void SetUpTestSuite() { Certificates = new TTestCertificates; }

    static void TearDownTestSuite()
    {
        delete Certificates;
        Certificates = nullptr;
    }

    void SetUp() override
    {
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "Qt has no TLS backend here";
        if (!Certificates->Ready())
            GTEST_SKIP() << Certificates->Failure;
        ASSERT_EQ(Layer.Startup(), 0);
        // The test authority must be trusted before a socket connects; without it even the
        // localhost certificate would come from an unknown issuer. The argument is a path here,
        // but PEM text is accepted as well.
        ASSERT_TRUE(Layer.AddTrustedAuthority(Certificates->AuthorityPath.toLocal8Bit()));
    }

    // GoogleTest calls this after a skipped SetUp too, when Startup was not reached.
    void TearDown() override { Layer.Cleanup(); }

    // Waits for the next such message and gives its error; -1 when none comes.
    int AwaitEvent(int message, int event)
    {
        // Only a message recorded after this point counts. The caller must therefore not let the
        // event loop run between starting an operation and calling this, or the awaited message is
        // already in the count and the wait ends with -1.
        const int before = Sink.Count(message, event);
        if (!WaitUntil([&] { return Sink.Count(message, event) > before; }))
            return -1;
        // Searched from the newest message backwards, because Sink still holds matching ones from
        // earlier connections in the same test.
        for (auto it = Sink.Messages.rbegin(); it != Sink.Messages.rend(); ++it) {
            if (it->Message == message && it->Event() == event)
                return it->Error();
        }
        return -1;
    }

    // One line, read a byte at a time so that nothing after it is taken.
    std::string ReceiveLine(TSocket sock)
    {
        // Lives outside the lambda so that a line arriving in parts grows from one poll to the
        // next. If the end never comes, the caller gets the part received so far and the failed
        // comparison shows it.
        std::string line;
        WaitUntil([&] {
            char byte = 0;
            // Any result but 1, be it no data yet, an error or the end of the connection, goes
            // back to waiting until WaitUntil gives up.
            while (Layer.Receive(sock, &byte, 1) == 1) {
                line += byte;
                if (byte == '\n')
                    return true;
            }
            return false;
        });
        return line;
    }

    bool SendLine(TSocket sock, const std::string &line)
    {
        // A line that the layer takes only in part counts as a failure; the rest is not sent
        // again.
        return Layer.Send(sock, line.data(), static_cast<int>(line.size())) == static_cast<int>(line.size());
    }

    // Connects and runs the handshake the way the session does: implicit TLS
    // ends with FD_CONNECT, STARTTLS with FD_TLS, whose error is returned.
    int Handshake(TSocket sock, TClientMode mode, quint16 port, const std::string &pinnedSha256 = {})
    {
        // The checks in here are EXPECT and not ASSERT, because a failing ASSERT returns without a
        // value and so does not compile in a function that returns int.
        EXPECT_EQ(Layer.AsyncSelect(sock, &Sink, WM_CONNECTEVENT, FD_CONNECT), 0);
        if (mode == TClientMode::ImplicitTls) {
            EXPECT_EQ(Layer.EnableTls(sock, "localhost", pinnedSha256), 0);
        }
        // Connect does not wait: SOCKET_ERROR is the normal answer even when all goes well, and
        // the real outcome comes with FD_CONNECT.
        EXPECT_EQ(Layer.Connect(sock, Loopback, port), SOCKET_ERROR);
        const int connected = AwaitEvent(WM_CONNECTEVENT, FD_CONNECT);
        // With implicit TLS this error already covers the TLS handshake. With STARTTLS a zero
        // means only that the plain connection stands, and the dialogue goes on below.
        if (connected != 0 || mode == TClientMode::ImplicitTls)
            return connected;

        // Moves the socket to the message used for reads. FD_TLS is not in the mask, yet its
        // outcome is expected under this same message.
        EXPECT_EQ(Layer.AsyncSelect(sock, &Sink, WM_SOCKETEVENT, FD_READ | FD_CLOSE), 0);
        EXPECT_EQ(ReceiveLine(sock), "+OK POP3 ready\r\n");
        EXPECT_TRUE(SendLine(sock, "STLS\r\n"));
        // Must stop at the end of this line: the forged "+OK injected" behind it has to be still
        // unread when StartTls is called, or the test would take it itself instead of seeing it
        // dropped.
        EXPECT_EQ(ReceiveLine(sock), "+OK begin TLS\r\n");
        const int before = Sink.Count(WM_SOCKETEVENT, FD_TLS);
        // Index of the first message recorded after StartTls. It equals the number of messages as
        // long as none has followed, so a test has to check it against the size before using it.
        StartTlsAt = Sink.Messages.size();
        EXPECT_EQ(Layer.StartTls(sock, "localhost", pinnedSha256), 0);
        EXPECT_EQ(Sink.Count(WM_SOCKETEVENT, FD_TLS), before) << "the outcome comes later, from the event loop";
        return AwaitEvent(WM_SOCKETEVENT, FD_TLS);
    }

    static TTestCertificates *Certificates;
    TQtSocketLayer Layer;
    TRecordingSink Sink;
    size_t StartTlsAt = 0; // messages before the last StartTls
};

TTestCertificates *QtSocketLayerTlsTest::Certificates = nullptr;

// Compares the whole text exactly, but lets other problems stand beside the one looked for, since
// one certificate can fail verification in several ways.
bool HasProblem(const TCertificateInfo &info, const std::string &problem)
{
    return std::find(info.Problems.begin(), info.Problems.end(), problem) != info.Problems.end();
}

TEST_F(QtSocketLayerTlsTest, ImplicitTlsCarriesLinesBothWaysAndDescribesTheSession)
{
    TTlsServer server(TServerMode::ImplicitTls, Certificates->Localhost);
    // Port 0 lets the system pick a free port, which serverPort then tells; a fixed number could
    // clash with another program.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const TSocket sock = Layer.CreateSocket();
    EXPECT_EQ(Layer.TlsDescription(sock), "");

    ASSERT_EQ(Handshake(sock, TClientMode::ImplicitTls, server.serverPort()), 0);
    // Protocol version, comma and cipher name, as in "TLS 1.3, TLS_AES_256_GCM_SHA384". The hyphen
    // is allowed because TLS 1.2 cipher names contain it.
    EXPECT_TRUE(QRegularExpression("^TLS 1\\.[23], [A-Z0-9_-]+$")
                    .match(QString::fromStdString(Layer.TlsDescription(sock)))
                    .hasMatch())
        << Layer.TlsDescription(sock);
    const TCertificateInfo info = Layer.PeerCertificate(sock);
    EXPECT_EQ(info.Subject, "CN=localhost");
    // The authority was made with O before CN, while the layer's text puts CN first, so the
    // expected order is the layer's and not the certificate's.
    EXPECT_EQ(info.Issuer, "CN=Pelorin Test CA, O=Pelorin Tests");
    EXPECT_EQ(info.Sha256, Certificates->Localhost.Sha256);
    const QRegularExpression isoUtc("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$");
    EXPECT_TRUE(isoUtc.match(QString::fromStdString(info.ValidFrom)).hasMatch()) << info.ValidFrom;
    EXPECT_TRUE(isoUtc.match(QString::fromStdString(info.ValidTo)).hasMatch()) << info.ValidTo;
    // Comparing as text works because both are in UTC and have the same fixed width from year down
    // to second, so alphabetical order is order in time.
    EXPECT_LT(info.ValidFrom, info.ValidTo);
    EXPECT_TRUE(info.Problems.empty());

    // Reads are selected only now, although the server greets as soon as its handshake is done. A
    // greeting that is already here must still be readable.
    ASSERT_EQ(Layer.AsyncSelect(sock, &Sink, WM_SOCKETEVENT, FD_READ | FD_CLOSE), 0);
    EXPECT_EQ(ReceiveLine(sock), "+OK TLS greeting\r\n");
    EXPECT_TRUE(SendLine(sock, "NOOP\r\n"));
    EXPECT_EQ(ReceiveLine(sock), "+OK got NOOP\r\n");
    EXPECT_EQ(server.Received, "NOOP\r\n");
}

// Decrypted bytes wait in the socket's read buffer too: it stays bounded
// while a fast server sends more than the receiver takes, and every byte
// still arrives.
TEST_F(QtSocketLayerTlsTest, DecryptedBytesStayWithinTheReadBuffer)
{
    TTlsServer server(TServerMode::ImplicitTls, Certificates->Localhost);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const TSocket sock = Layer.CreateSocket();
    ASSERT_EQ(Handshake(sock, TClientMode::ImplicitTls, server.serverPort()), 0);
    auto *socket = Layer.findChild<QSslSocket *>();
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->readBufferSize(), TQtSocketLayer::ReadBufferSize);

    QByteArray sent = "+OK TLS greeting\r\n";
    QByteArray body;
    for (int i = 0; body.size() < 8 * 1024 * 1024; i++)
        body += QByteArray::number(i) + " filler filler filler filler filler filler\r\n";
    sent += body;
    std::string received;
    qint64 mostBuffered = 0;
    Sink.OnMessage = [&](const TMessage &m) {
        if (m.Event() != FD_READ)
            return;
        mostBuffered = std::max(mostBuffered, socket->bytesAvailable());
        char chunk[4098];
        const int count = Layer.Receive(sock, chunk, sizeof chunk);
        if (count > 0)
            received.append(chunk, static_cast<size_t>(count));
    };
    ASSERT_EQ(Layer.AsyncSelect(sock, &Sink, WM_SOCKETEVENT, FD_READ | FD_CLOSE), 0);
    server.Send(body);

    ASSERT_TRUE(WaitUntil([&] { return received.size() == static_cast<size_t>(sent.size()); }, 60000))
        << received.size();
    EXPECT_TRUE(received == sent.toStdString());
    EXPECT_LE(mostBuffered, TQtSocketLayer::ReadBufferSize + 16 * 1024);
}

// The server's reply to STLS arrives with a forged reply behind it in the
// same segment: the forgery is dropped unannounced, and only what came over
// TLS is read afterwards. With TLS 1.2 the server's greeting comes in the
// same segment as the end of the handshake: it is announced after FD_TLS.
TEST_F(QtSocketLayerTlsTest, StartTlsDropsWhatCameBeforeTheHandshake)
{
    // The versions end differently: in a full TLS 1.2 handshake the server sends the last message
    // and its greeting can ride along, while in TLS 1.3 the client finishes last.
    for (QSsl::SslProtocol protocol : {QSsl::TlsV1_3, QSsl::TlsV1_2}) {
        const std::string version = protocol == QSsl::TlsV1_3 ? "TLS 1.3" : "TLS 1.2";
        SCOPED_TRACE(version);
        TTlsServer server(TServerMode::StartTls, Certificates->Localhost, protocol);
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        const TSocket sock = Layer.CreateSocket();

        ASSERT_EQ(Handshake(sock, TClientMode::StartTls, server.serverPort()), 0);
        ASSERT_LT(StartTlsAt, Sink.Messages.size());
        EXPECT_EQ(Sink.Messages[StartTlsAt].Event(), FD_TLS) << "no read notification for the dropped bytes";
        EXPECT_EQ(Sink.Messages[StartTlsAt].Message, WM_SOCKETEVENT) << "FD_TLS comes with the message for reads";
        // The version has 7 characters, and the comma and blank bring it to 9, so the first 9 are
        // compared with, say, "TLS 1.3, " and the cipher is left open.
        EXPECT_EQ(Layer.TlsDescription(sock).substr(0, version.size() + 2), version + ", ");
        EXPECT_TRUE(Layer.PeerCertificate(sock).Problems.empty());

        // Had the forged reply survived the change to TLS, it would be the first line read here.
        EXPECT_EQ(ReceiveLine(sock), "+OK TLS greeting\r\n");
        EXPECT_TRUE(SendLine(sock, "CAPA\r\n"));
        EXPECT_EQ(ReceiveLine(sock), "+OK got CAPA\r\n");
        DrainPosted();
        char byte = 0;
        // After the last expected line nothing may be left over, so a single byte more would show
        // that dropped data had come back. WSAEWOULDBLOCK also tells that the connection is still
        // open.
        EXPECT_EQ(Layer.Receive(sock, &byte, 1), SOCKET_ERROR);
        EXPECT_EQ(Layer.LastError(), WSAEWOULDBLOCK);
        EXPECT_EQ(Layer.CloseSocket(sock), 0);
    }
}

struct TCertificateCase
{
    const char *Name;
    TClientMode Mode;
    // A pointer to member, because the table names one of the identities while the object that
    // holds them is reached only through Certificates when the case runs.
    TIdentity TTestCertificates::*Presented;
    const char *Problem; // in Qt's words
};

// A certificate that fails verification ends the handshake, and tells why;
// pinning its fingerprint (and only its) lets the next connection through.
TEST_F(QtSocketLayerTlsTest, CertificateThatFailsVerificationIsRefusedUnlessPinned)
{
    const TCertificateCase cases[] = {
        {"another host's name", TClientMode::ImplicitTls, &TTestCertificates::OtherName,
         "The host name did not match any of the valid hosts for this certificate"},
        {"self-signed", TClientMode::ImplicitTls, &TTestCertificates::SelfSigned,
         "The certificate is self-signed, and untrusted"},
        {"another host's name, STARTTLS", TClientMode::StartTls, &TTestCertificates::OtherName,
         "The host name did not match any of the valid hosts for this certificate"},
    };
    for (const TCertificateCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TIdentity &presented = Certificates->*c.Presented;
        TTlsServer server(ServerFor(c.Mode), presented);
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));

        // Pinning another certificate changes nothing.
        const TSocket refused = Layer.CreateSocket();
        // The pin given here belongs to a certificate the authority did sign, but not to the one
        // presented, so it must not help.
        EXPECT_EQ(Handshake(refused, c.Mode, server.serverPort(), Certificates->Localhost.Sha256), WSA_TLS_CERTIFICATE);
        // The certificate stays readable after the refusal. Its fingerprint, taken from here and
        // not from openssl, is what the second connection pins.
        const TCertificateInfo info = Layer.PeerCertificate(refused);
        EXPECT_EQ(info.Sha256, presented.Sha256);
        EXPECT_TRUE(HasProblem(info, c.Problem)) << (info.Problems.empty() ? "no problem" : info.Problems[0]);
        EXPECT_NE(info.Subject, "");
        EXPECT_EQ(Layer.TlsDescription(refused), "");
        if (c.Mode == TClientMode::StartTls) {
            // FD_TLS stands for the end of the connection.
            char byte = 0;
            // The reason of the failure stays with the socket: reading gives the certificate error
            // again, not WSAEWOULDBLOCK, which would tell the caller to keep waiting.
            EXPECT_EQ(Layer.Receive(refused, &byte, 1), SOCKET_ERROR);
            EXPECT_EQ(Layer.LastError(), WSA_TLS_CERTIFICATE);
            EXPECT_FALSE(SendLine(refused, "CAPA\r\n"));
            DrainPosted();
            // Counts over the whole test, so it also requires that the earlier cases, whose pinned
            // sockets asked for FD_CLOSE, have recorded none.
            EXPECT_EQ(Sink.Count(WM_SOCKETEVENT, FD_CLOSE), 0);
        }
        EXPECT_EQ(Layer.CloseSocket(refused), 0);

        const TSocket pinned = Layer.CreateSocket();
        ASSERT_EQ(Handshake(pinned, c.Mode, server.serverPort(), info.Sha256), 0);
        EXPECT_EQ(Layer.PeerCertificate(pinned).Sha256, presented.Sha256);
        EXPECT_TRUE(HasProblem(Layer.PeerCertificate(pinned), c.Problem)) << "it still says why it needed the pin";
        // Needed for implicit TLS, where Handshake selected only FD_CONNECT; for STARTTLS it
        // repeats the selection already made.
        ASSERT_EQ(Layer.AsyncSelect(pinned, &Sink, WM_SOCKETEVENT, FD_READ | FD_CLOSE), 0);
        EXPECT_EQ(ReceiveLine(pinned), "+OK TLS greeting\r\n");
        EXPECT_TRUE(SendLine(pinned, "NOOP\r\n"));
        EXPECT_EQ(ReceiveLine(pinned), "+OK got NOOP\r\n");
        EXPECT_EQ(Layer.CloseSocket(pinned), 0);
    }
}

struct TFailureCase
{
    const char *Name;
    TClientMode Mode;
    bool Listening;
    // What Handshake returns: the error of FD_CONNECT for implicit TLS, of FD_TLS for STARTTLS.
    int Expected;
};

// A server that speaks no TLS fails the handshake as soon as its plain
// text arrives, not when some time-out runs out; a refused connect stays a
// refused connect.
TEST_F(QtSocketLayerTlsTest, HandshakeWithAServerThatSpeaksNoTlsFailsPromptly)
{
    const TFailureCase cases[] = {
        {"implicit TLS, plain text server", TClientMode::ImplicitTls, true, WSA_TLS_HANDSHAKE},
        {"STARTTLS answered in plain text", TClientMode::StartTls, true, WSA_TLS_HANDSHAKE},
        {"implicit TLS, nobody listening", TClientMode::ImplicitTls, false, WSAECONNREFUSED},
    };
    for (const TFailureCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TTlsServer server(TServerMode::PlainText, Certificates->Localhost);
        // Listens even in the case where nobody should, because that is how a port number is
        // obtained; closing the server then leaves the port without a listener and the connect is
        // refused.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        if (!c.Listening)
            server.close();
        const TSocket sock = Layer.CreateSocket();
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(Handshake(sock, c.Mode, port), c.Expected);
        // In milliseconds, over the whole exchange including the plain text dialogue before
        // STARTTLS. A handshake that merely waited for a reply would run past it.
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(Layer.TlsDescription(sock), "");
        EXPECT_EQ(Layer.CloseSocket(sock), 0);
    }
}

// Everything the client sends once the handshake is done passes the TLS
// engine: short commands sent at once (a password among them) never reach
// the wire in clear.
TEST_F(QtSocketLayerTlsTest, NoCommandLeavesInClearOverTls)
{
    for (TClientMode mode : {TClientMode::ImplicitTls, TClientMode::StartTls}) {
        SCOPED_TRACE(mode == TClientMode::ImplicitTls ? "implicit TLS" : "STARTTLS");
        TTlsServer server(ServerFor(mode), Certificates->Localhost);
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        // Made after the server listens, as it needs the server's port. The client connects to the
        // tap, and verification still succeeds since the certificate is checked against the name
        // "localhost", not the port.
        TWireTap tap(server.serverPort());
        ASSERT_TRUE(tap.listen(QHostAddress::LocalHost, 0));
        const TSocket sock = Layer.CreateSocket();

        ASSERT_EQ(Handshake(sock, mode, tap.serverPort()), 0);
        // Both lines go out with no wait between them, so the second is sent while the first may
        // still be on its way.
        EXPECT_TRUE(SendLine(sock, "USER alice\r\n"));
        EXPECT_TRUE(SendLine(sock, "PASS wire-secret\r\n"));
        // Until the server has both, or the password is seen in clear.
        WaitUntil([&] { return server.Received.contains("wire-secret") || tap.FromClient.contains("wire-secret"); });
        EXPECT_FALSE(tap.FromClient.contains("alice"));
        EXPECT_FALSE(tap.FromClient.contains("wire-secret"));
        // Exact equality shows that both commands arrived whole and in order; the checks above
        // would also pass if nothing had been sent.
        EXPECT_EQ(server.Received, "USER alice\r\nPASS wire-secret\r\n");
        // Proves that the tap does record: in the STARTTLS case the one command sent before
        // encryption has to show up, and with implicit TLS not even that.
        EXPECT_EQ(tap.FromClient.contains("STLS\r\n"), mode == TClientMode::StartTls) << "the tap sees plain text";
        EXPECT_EQ(Layer.CloseSocket(sock), 0);
    }
}

TEST_F(QtSocketLayerTlsTest, TlsCallsCheckTheSocketAndItsState)
{
    // This test has not created a socket yet, so the number names none.
    EXPECT_EQ(Layer.EnableTls(12345, "localhost", ""), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), WSAENOTSOCK);
    EXPECT_EQ(Layer.StartTls(12345, "localhost", ""), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), WSAENOTSOCK);
    EXPECT_EQ(Layer.PeerCertificate(12345).Sha256, "");
    EXPECT_FALSE(Layer.AddTrustedAuthority("no certificate here"));
    QFile authority(Certificates->AuthorityPath);
    ASSERT_TRUE(authority.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Layer.AddTrustedAuthority(authority.readAll())) << "PEM text as well as a path";

    const TSocket idle = Layer.CreateSocket();
    // Tried before EnableTls, while the socket is neither connected nor set up for TLS, so the
    // missing connection is the only reason to refuse.
    EXPECT_EQ(Layer.StartTls(idle, "localhost", ""), SOCKET_ERROR) << "STARTTLS needs a connection";
    EXPECT_EQ(Layer.LastError(), WSAENOTCONN);
    EXPECT_EQ(Layer.EnableTls(idle, "localhost", ""), 0);
    EXPECT_EQ(Layer.EnableTls(idle, "localhost", ""), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), 10022) << "once is enough";

    TTlsServer server(TServerMode::StartTls, Certificates->Localhost);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const TSocket plain = Layer.CreateSocket();
    // Leaves the socket connected and encrypted, so both calls below must be refused: EnableTls
    // with 10056 because it comes after Connect, StartTls with 10022, the same error as for a
    // repeated EnableTls.
    ASSERT_EQ(Handshake(plain, TClientMode::StartTls, server.serverPort()), 0);
    EXPECT_EQ(Layer.EnableTls(plain, "localhost", ""), SOCKET_ERROR) << "implicit TLS is chosen before Connect";
    EXPECT_EQ(Layer.LastError(), 10056);
    EXPECT_EQ(Layer.StartTls(plain, "localhost", ""), SOCKET_ERROR) << "one handshake per connection";
    EXPECT_EQ(Layer.LastError(), 10022);
}

} // namespace
