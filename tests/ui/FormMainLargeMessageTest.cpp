// A message larger than a viewer holds, through the window: the question,
// the save dialog and the file, or a viewer that says what it left out.
#include "Dialogue.h"
#include "LoginLines.h"
#include "ManualWaitTimer.h"
#include "RawFile.h"
#include "ScriptedSocketLayer.h"

#include "ui/Dialogs.h"
#include "ui/FormMain.h"
#include "ui/FormRead.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr size_t MiB = 1024 * 1024;

class FormMainLargeMessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A viewer holds 1 MiB here, as the settings file says.
        ASSERT_TRUE(WriteRawFile(Dir.filePath(QStringLiteral("Pelorin.ini")), "[settings]\nmessageroommib=1\n"));
        Form = std::make_unique<TFormMain>(Sockets, Timer, Dir.filePath(QStringLiteral("Pelorin.ini")));
        Form->show();
        ASSERT_EQ(Form->Session().MessageRoom(), MiB);
        Form->findChild<QCheckBox *>(QStringLiteral("CheckBoxHdr"))->setChecked(false);
        QTest::keyClicks(Form->findChild<QLineEdit *>(QStringLiteral("EditUser")), QStringLiteral("alice"));
        QTest::keyClicks(Form->findChild<QLineEdit *>(QStringLiteral("EditPass")), QStringLiteral("s3cret"));
        QTest::keyClicks(Form->findChild<QLineEdit *>(QStringLiteral("EditServer")), QStringLiteral("127.0.0.1"));
        QTest::mouseClick(Form->findChild<QPushButton *>(QStringLiteral("ButtonConn")), Qt::LeftButton);
        Sockets.FinishConnect(0);
        std::vector<std::string> script = LoginScript("alice", "s3cret", 1);
        for (const char *line : {"S: +OK", "S: 1 5000000", "S: ."})
            script.emplace_back(line);
        PlayDialogue(Sockets, script);
        Form->Messages().SetSelected(0, true);
    }
    void TearDown() override
    {
        Form.reset();
        EXPECT_TRUE(Script.Errors.empty());
        TDialogs::StopScript();
    }

    void Read() { QTest::mouseClick(Form->findChild<QPushButton *>(QStringLiteral("ButtonRead")), Qt::LeftButton); }
    // The answer: +OK, lines of 1,000 bytes up to about bytes, and ".".
    std::string ServerSends(size_t bytes)
    {
        std::string message;
        Sockets.Deliver("+OK\r\n");
        const std::string line = std::string(1000, 'm') + "\r\n";
        while (message.size() < bytes) {
            Sockets.Deliver(line);
            message += line;
        }
        Sockets.Deliver(".\r\n");
        return message;
    }
    QString Status() const { return Form->findChild<QLabel *>(QStringLiteral("StatusBar"))->text(); }

    TDialogs::TScript &Script = TDialogs::StartScript();
    QTemporaryDir Dir;
    TScriptedSocketLayer Sockets;
    TManualWaitTimer Timer;
    std::unique_ptr<TFormMain> Form;
};

TEST_F(FormMainLargeMessageTest, savesTheWholeMessageWhereTheUserSays)
{
    const QString path = Dir.filePath(QStringLiteral("big.eml"));
    Script.ConfirmAnswers.push_back(true);
    Script.SaveFileAnswers.push_back(path);
    Read();
    ASSERT_EQ(Script.Questions.size(), 1u);
    EXPECT_EQ(Script.Questions[0], "Message 1 is 4.8 MiB, more than the 1 MiB a viewer holds.\n\n"
                                   "Save the whole message to a file? Cancel shows its first 1 MiB.");
    ASSERT_EQ(Script.SaveFileSuggestions.size(), 1u);
    EXPECT_TRUE(Script.SaveFileSuggestions[0].endsWith("/message-1.eml"))
        << Script.SaveFileSuggestions[0].toStdString();
    EXPECT_EQ(Sockets.TakeSent(), "retr 1\r\n");
    const std::string message = ServerSends(3 * MiB);
    EXPECT_EQ(ReadRawFile(path), message);
    EXPECT_EQ(Status(), QStringLiteral("Message 1 saved to %1 (%2 bytes)").arg(path).arg(message.size()));
    EXPECT_TRUE(Form->findChildren<TFormRead *>().isEmpty()) << "no viewer for a message saved";
}

TEST_F(FormMainLargeMessageTest, declinedTheViewerShowsItsRoomAndSaysWhatItLeftOut)
{
    Script.ConfirmAnswers.push_back(false);
    Read();
    ServerSends(2 * MiB);
    const QList<TFormRead *> viewers = Form->findChildren<TFormRead *>();
    ASSERT_EQ(viewers.size(), 1);
    auto *label = viewers[0]->findChild<QLabel *>(QStringLiteral("LabelLeftOut"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    const size_t held = MiB / 1002;
    const size_t sent = (2 * MiB + 1001) / 1002;
    const QString note = QStringLiteral("A viewer holds 1 MiB of a message: the last %1 bytes (%2 lines) are left out")
                             .arg((sent - held) * 1002)
                             .arg(sent - held);
    EXPECT_EQ(label->text(), note);
    EXPECT_EQ(Status(), "Done - " + note);
    EXPECT_EQ(viewers[0]->Text().count(QLatin1Char('\n')) + 1, static_cast<qsizetype>(held));
    // Not whole: the Message view stays off, and the note is read out.
    EXPECT_FALSE(viewers[0]->findChild<QTabWidget *>(QStringLiteral("TabViews"))->isTabEnabled(0));
    QAccessibleInterface *said = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text(QAccessible::Name), note);
}

} // namespace
