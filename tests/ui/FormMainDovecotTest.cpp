#include "DovecotWindowTest.h"

#include <QAccessible>
#include <QCheckBox>
#include <QPushButton>

#include <utility>

namespace {

class FormMainDovecotTest : public TDovecotWindowTest
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, and a skip raised there also keeps the test body
        // from running.
        if (!TDovecotServer::Available())
            GTEST_SKIP() << "Dovecot is not installed";
        Server.AddMessage(First);
        Server.AddMessage(Second);
        StartWindow();
    }

    // The subject is folded over two lines, one word in base64 and one in quoted-printable. White
    // space between neighbouring encoded words is dropped when decoding, so the space in the
    // result comes from the underscore in the second word.
    const std::string First = "From: Alice <alice@example.org>\r\n"
                              "Subject: =?KOI8-R?B?8NLJ18XU?=\r\n"
                              " =?KOI8-R?Q?_=CD=C9=D2?=\r\n"
                              "Date: Tue, 14 Nov 2000 10:30:00 +0000\r\n"
                              "\r\n"
                              "first\r\n";
    // Without a Date header this message covers the placeholder in the date cell.
    const std::string Second = "From: bob@example.org\r\n"
                               "Subject: second one\r\n"
                               "\r\n"
                               "second body\r\n";
};

TEST_F(FormMainDovecotTest, enterConnectsListsAndFetchesTheHeaders)
{
    // Ticked before connecting, because the From, Subject and Date cells checked below are filled
    // from fetched headers.
    Control<QCheckBox>("CheckBoxHdr")->setChecked(true);
    ConnectPlain();

    ASSERT_TRUE(QTest::qWaitFor([this] { return Status() == "2 messages"; }, 10000)) << Status().toStdString();
    const TMessageList &messages = Form->Messages();
    ASSERT_EQ(messages.Count(), 2);
    EXPECT_EQ(messages.CellText(0, mcCaption), "1");
    EXPECT_EQ(messages.CellText(1, mcCaption), "2");
    // POP3 counts a message in octets, CRLF pairs included, so the listed size equals the length
    // of the stored string.
    EXPECT_EQ(messages.CellText(0, mcSize), std::to_string(First.size()));
    EXPECT_EQ(messages.CellText(1, mcSize), std::to_string(Second.size()));
    EXPECT_EQ(messages.CellText(0, mcFrom), "Alice <alice@example.org>");
    EXPECT_EQ(messages.data(messages.index(0, mcSubject), Qt::DisplayRole).toString(), QString::fromUtf8("Привет мир"));
    EXPECT_NE(messages.CellText(0, mcDate), "-");
    EXPECT_EQ(messages.CellText(1, mcSubject), "second one");
    EXPECT_EQ(messages.CellText(1, mcDate), "-") << "no Date header";
    EXPECT_TRUE(Control<QPushButton>("ButtonRead")->isEnabled());
    EXPECT_TRUE(Script.Errors.empty());

    EXPECT_TRUE(Form->close());
    EXPECT_EQ(Status(), "Disconnected");
}

// A Dovecot that takes only SCRAM-SHA-256 (USER and PASS refused): with the
// login choice left on Automatic the window signs in with SCRAM and lists.
TEST_F(FormMainDovecotTest, automaticListsAScramOnlyMailbox)
{
    Server.Stop();
    Server.SetMechanisms("scram-sha-256");
    ASSERT_TRUE(Server.Start()) << Server.ErrorText();
    EXPECT_EQ(Control<QComboBox>("ComboBoxLogin")->currentText(), "Automatic");
    ConnectPlain();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Status() == "2 messages"; }, 10000)) << Status().toStdString();
    EXPECT_NE(Server.LogText().find("method=SCRAM-SHA-256"), std::string::npos) << Server.LogText();
    EXPECT_TRUE(Script.Errors.empty());
    EXPECT_TRUE(Form->close());
}

// Over TLS and over STARTTLS, a certificate from an authority the system
// does not know is put to the user once; trusted, it is kept for that server
// and port, the login goes over the encrypted connection and the sign says so.
TEST_F(FormMainDovecotTest, aCertificateTheUserTrustsCarriesTheLoginEncrypted)
{
    if (!TDovecotServer::TlsAvailable())
        GTEST_SKIP() << "openssl is not installed";
    // The TLS mode is set between Stop and Start, and the ports are read once the server is up
    // again.
    Server.Stop();
    Server.SetTls(TDovecotServer::TTls::Tls);
    ASSERT_TRUE(Server.Start()) << Server.ErrorText();
    auto *security = Control<QComboBox>("ComboBoxSecurity");
    auto *server = Control<QLineEdit>("EditServer");
    TypeLogin();

    // STARTTLS begins in clear on the ordinary port and upgrades there, so it is paired with Port
    // and not with TlsPort.
    const std::pair<const char *, uint16_t> cases[] = {{"TLS", Server.TlsPort()}, {"STARTTLS", Server.Port()}};
    for (const auto &[caption, port] : cases) {
        const size_t asked = Script.Certificates.size();
        Script.CertificateAnswers.push_back(true);
        security->setCurrentIndex(security->findText(QLatin1String(caption)));
        server->setText(QStringLiteral("127.0.0.1:%1").arg(port));
        QTest::keyClick(server, Qt::Key_Return);

        ASSERT_TRUE(QTest::qWaitFor([this] { return Status() == "2 messages"; }, 10000))
            << caption << ": " << Status().toStdString();
        // The second round asks again although the first was trusted, since a pin belongs to one
        // host and port.
        ASSERT_EQ(Script.Certificates.size(), asked + 1) << caption;
        const QString question = Script.Certificates.back();
        EXPECT_TRUE(
            question.startsWith(QStringLiteral("The certificate of 127.0.0.1:%1 could not be verified:\n").arg(port)))
            << question.toStdString();
        EXPECT_FALSE(question.contains("has changed")) << caption;
        const std::string hostPort = "127.0.0.1:" + std::to_string(port);
        const std::string pinned = Form->View().PinnedCertificate(hostPort);
        // 32 bytes as two hex digits make 64 characters, and 31 colons between them bring it to
        // 95.
        EXPECT_EQ(pinned.size(), 95u) << caption;
        EXPECT_TRUE(question.contains(QString::fromStdString("SHA-256 fingerprint: " + pinned))) << caption;

        QAccessibleInterface *sign = QAccessible::queryAccessibleInterface(Control<QLabel>("LabelEncryption"));
        ASSERT_NE(sign, nullptr);
        EXPECT_TRUE(sign->text(QAccessible::Description).startsWith("Encrypted: TLS")) << caption;
        QTest::keyClick(server, Qt::Key_Escape);
        // Without this wait the next round could take the "2 messages" left from this login for
        // its own.
        ASSERT_TRUE(QTest::qWaitFor([this] { return Status() == "Disconnected"; }, 10000)) << Status().toStdString();
        EXPECT_EQ(sign->text(QAccessible::Description), "Not encrypted");
    }
    EXPECT_TRUE(Script.Errors.empty());
    EXPECT_TRUE(Script.CertificateAnswers.empty());

    // Every login went over TLS; none in clear.
    const std::string log = Server.LogText();
    size_t logins = 0;
    for (size_t at = log.find("Login: user=<alice>"); at != std::string::npos;
         at = log.find("Login: user=<alice>", at + 1)) {
        // On a last line without a newline, find gives npos and substr cuts the huge count down to
        // the end of the text.
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find(", TLS"), std::string::npos) << line;
        ++logins;
    }
    // The count keeps the loop above from passing merely because the log had no login lines.
    EXPECT_EQ(logins, 2u) << log;

    // A trusted certificate is asked about no more.
    const size_t asked = Script.Certificates.size();
    security->setCurrentIndex(security->findText(QStringLiteral("TLS")));
    server->setText(QStringLiteral("127.0.0.1:%1").arg(Server.TlsPort()));
    QTest::keyClick(server, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Status() == "2 messages"; }, 10000)) << Status().toStdString();
    EXPECT_EQ(Script.Certificates.size(), asked);
}

} // namespace
