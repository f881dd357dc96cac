/*
 * Builds one multipart message from a generated byte pattern, hands it to the test server before
 * the window starts, then connects, opens the message and compares what the viewer shows and saves
 * with the source data. The fixture's byte string is both the input to the encoded message and the
 * reference for the saved file. Network steps are polled for up to ten seconds.
 */
#include "DovecotWindowTest.h"

#include "ui/FormRead.h"
#include "ui/MessageBrowser.h"

#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

// A MIME message read through the real window from a private Dovecot: the
// Message view decodes it and an attachment saves byte for byte.
class FormReadDovecotTest : public TDovecotWindowTest
{
protected:
    void SetUp() override
    {
        if (!TDovecotServer::Available())
            GTEST_SKIP() << "Dovecot is not installed";
        // 7919 is odd, so any 256 consecutive bytes take every value once, NUL, CR and LF
        // included. This must run before Message(), which encodes the string.
        for (int i = 0; i < 4000; ++i)
            Attachment += static_cast<char>((i * 7919) % 256);
        Server.AddMessage(Message());
        StartWindow();
    }

    std::string Message() const
    {
        // The explicit size matters because the data contains NUL bytes. 4000 bytes become 5336
        // base64 characters: 70 full lines of 76 and a last one of 16.
        const QByteArray encoded = QByteArray(Attachment.data(), static_cast<qsizetype>(Attachment.size())).toBase64();
        std::string lines;
        for (qsizetype at = 0; at < encoded.size(); at += 76)
            lines += encoded.mid(at, 76).toStdString() + "\r\n";
        // Each non-ASCII text uses a different encoding: Q and B encoded words, quoted-printable
        // and a percent-encoded filename. The body line with a leading dot must come back with
        // exactly one dot.
        return "From: =?UTF-8?Q?Bj=C3=B6rn?= <bjoern@example.org>\r\n"
               "To: alice@example.org\r\n"
               "Subject: =?UTF-8?B?UHLDvGZiZXJpY2h0?=\r\n"
               "Date: Tue, 14 Nov 2000 10:30:00 +0000\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"==b==\"\r\n"
               "\r\n"
               "--==b==\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n"
               "Content-Transfer-Encoding: quoted-printable\r\n"
               "\r\n"
               "Der Pr=C3=BCfbericht ist angeh=C3=A4ngt.\r\n"
               ".Eine Zeile mit Punkt.\r\n"
               "--==b==\r\n"
               "Content-Type: application/octet-stream\r\n"
               "Content-Disposition: attachment; filename*=UTF-8''Pr%C3%BCfung.bin\r\n"
               "Content-Transfer-Encoding: base64\r\n"
               "\r\n" +
               lines + "--==b==--\r\n";
    }

    std::string Attachment;
};

TEST_F(FormReadDovecotTest, aMimeMessageReadsDecodedAndItsAttachmentSavesByteForByte)
{
    ConnectPlain();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Status() == "1 message"; }, 10000)) << Status().toStdString();

    Form->Messages().SetSelected(0, true);
    QTest::mouseClick(Control<QPushButton>("ButtonRead"), Qt::LeftButton);
    TFormRead *viewer = nullptr;
    // The viewer is looked up afresh on each poll, since it may not exist yet; success guarantees
    // a non-null pointer below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<TFormRead *> viewers = Form->findChildren<TFormRead *>();
            viewer = viewers.isEmpty() ? nullptr : viewers.front();
            return viewer && viewer->MessageShown();
        },
        10000))
        << Status().toStdString();
    EXPECT_EQ(Status(), "Done");
    EXPECT_EQ(viewer->findChild<QTabWidget *>("TabViews")->currentIndex(), 0);

    const QString shown = viewer->findChild<TMessageBrowser *>("TextMsg")->toPlainText();
    for (const char *expected : {"From: Björn <bjoern@example.org>", "Subject: Prüfbericht",
                                 "Der Prüfbericht ist angehängt.\n.Eine Zeile mit Punkt."})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected << "\n" << shown.toStdString();

    auto *list = viewer->findChild<QTreeWidget *>("ListAttachments");
    // Stops here on a wrong count, as item 0 is dereferenced next.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QString::fromUtf8("Prüfung.bin"));
    const QString path = Dir.filePath(QStringLiteral("saved.bin"));
    // The answer has to be in place before the click, and the file is read straight afterwards
    // without waiting.
    Script.SaveFileAnswers = {path};
    QTest::mouseClick(viewer->findChild<QPushButton *>("ButtonSaveAs"), Qt::LeftButton);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(), Attachment);
}

} // namespace
