#include "DovecotServer.h"

#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"
#include "ui/Dialogs.h"
#include "ui/FormMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The window as the program builds it, on the real socket layer and timer,
// against a private Dovecot.
class FormMainDovecotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TDovecotServer::Available())
            GTEST_SKIP() << "Dovecot is not installed";
        Server.AddMessage(First);
        Server.AddMessage(Second);
        ASSERT_TRUE(Server.Start()) << Server.ErrorText();
        Form = std::make_unique<TFormMain>(Sockets, Timer, Dir.filePath(QStringLiteral("Pelorin.ini")));
        QObject::connect(&Timer, &TQtWaitTimer::tick, Form.get(), &TFormMain::TimerTOTimer);
        Form->show();
    }
    void TearDown() override
    {
        Form.reset();
        TDialogs::StopScript();
    }

    template <typename T> T *Control(const char *name) const { return Form->findChild<T *>(QLatin1String(name)); }
    QString Status() const { return Control<QLabel>("StatusBar")->text(); }

    const std::string First = "From: Alice <alice@example.org>\r\n"
                              "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?=\r\n"
                              "Date: Tue, 14 Nov 2000 10:30:00 +0000\r\n"
                              "\r\n"
                              "first\r\n";
    const std::string Second = "From: bob@example.org\r\n"
                               "Subject: second one\r\n"
                               "\r\n"
                               "second body\r\n";
    TDialogs::TScript &Script = TDialogs::StartScript();
    TDovecotServer Server{"alice", "s3cret"};
    QTemporaryDir Dir;
    TQtSocketLayer Sockets;
    TQtWaitTimer Timer;
    std::unique_ptr<TFormMain> Form;
};

TEST_F(FormMainDovecotTest, enterConnectsListsAndFetchesTheHeaders)
{
    Control<QCheckBox>("CheckBoxHdr")->setChecked(true);
    QTest::keyClicks(Control<QLineEdit>("EditUser"), QStringLiteral("alice"));
    QTest::keyClicks(Control<QLineEdit>("EditPass"), QStringLiteral("s3cret"));
    QTest::keyClicks(Control<QLineEdit>("EditServer"), QStringLiteral("127.0.0.1:%1").arg(Server.Port()));
    QTest::keyClick(Control<QLineEdit>("EditServer"), Qt::Key_Return);

    ASSERT_TRUE(QTest::qWaitFor([this] { return Status() == "2 messages"; }, 10000)) << Status().toStdString();
    const TMessageList &messages = Form->Messages();
    ASSERT_EQ(messages.Count(), 2);
    EXPECT_EQ(messages.Row(0).Caption, "1");
    EXPECT_EQ(messages.Row(1).Caption, "2");
    EXPECT_EQ(messages.Row(0).Size, std::to_string(First.size()));
    EXPECT_EQ(messages.Row(1).Size, std::to_string(Second.size()));
    EXPECT_EQ(messages.Row(0).From, "Alice <alice@example.org>");
    EXPECT_EQ(messages.data(messages.index(0, mcSubject), Qt::DisplayRole).toString(), QString::fromUtf8("Grüße"));
    EXPECT_NE(messages.Row(0).Date, "-");
    EXPECT_EQ(messages.Row(1).Subject, "second one");
    EXPECT_EQ(messages.Row(1).Date, "-") << "no Date header";
    EXPECT_TRUE(Control<QPushButton>("ButtonRead")->isEnabled());
    EXPECT_TRUE(Script.Errors.empty());

    EXPECT_TRUE(Form->close());
    EXPECT_EQ(Status(), "Disconnected");
}

} // namespace
