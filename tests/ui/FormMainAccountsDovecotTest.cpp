// Two accounts on private Dovecot servers: the window connected to one,
// the other checked in the background on the same real socket layer.
#include "DovecotWindowTest.h"
#include "MapCredentials.h"

#include "platform/QtWaitTimer.h"
#include "session/CheckScheduler.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace {

constexpr int WaitMilliseconds = 20000;

// alice's server for the window, bob's for the background check. The
// window goes in TearDown, before the scheduler it was given.
class FormMainAccountsDovecotTest : public TDovecotWindowTest
{
protected:
    void SetUp() override
    {
        if (!TDovecotServer::Available())
            GTEST_SKIP() << "Dovecot is not installed";
        for (TDovecotServer *server : {&Server, &Bob})
            server->AddMessage("From: a@example.org\nSubject: one\n\nHello.\n");
        ASSERT_TRUE(Bob.Start()) << Bob.ErrorText();
        StartWindow();
        Credentials.Passwords = {{"alice", "s3cret"}, {"bob", "hunter2"}};
        QObject::connect(&CheckTimer, &TQtWaitTimer::tick, &Scheduler, &TCheckScheduler::Tick);
    }
    void Type(const TDovecotServer &server, const char *password)
    {
        auto *security = Control<QComboBox>("ComboBoxSecurity");
        security->setCurrentIndex(security->findText(QStringLiteral("None")));
        for (const auto &[name, text] : {std::pair{"EditUser", QString::fromStdString(server.User())},
                                         {"EditPass", QString::fromLatin1(password)},
                                         {"EditServer", QStringLiteral("127.0.0.1:%1").arg(server.Port())}}) {
            Control<QLineEdit>(name)->clear();
            QTest::keyClicks(Control<QLineEdit>(name), text);
        }
    }

    TDovecotServer Bob{"bob", "hunter2"};
    TQtWaitTimer CheckTimer;
    TMapCredentials Credentials;
    std::chrono::steady_clock::time_point Now = std::chrono::steady_clock::now();
    TCheckScheduler Scheduler{Sockets, &Credentials, CheckTimer, [this] { return Now; }};
};

TEST_F(FormMainAccountsDovecotTest, theOtherAccountIsCheckedWhileTheUserIsConnectedToOne)
{
    Type(Bob, "hunter2");
    QTest::mouseClick(Control<QPushButton>("ButtonAddAccount"), Qt::LeftButton);
    Type(Server, "s3cret");
    QTest::keyClick(Control<QLineEdit>("EditServer"), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->Session().Connected() && Form->Session().State() == ssIdle; },
                                WaitMilliseconds))
        << Control<QLabel>("StatusBar")->text().toStdString();
    Form->SetScheduler(&Scheduler);

    TAccountListModel &accounts = Form->AccountList();
    ASSERT_EQ(accounts.rowCount(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return accounts.data(accounts.index(0), TAccountListModel::MessagesRole) == 1; },
                                WaitMilliseconds))
        << accounts.RowText(0).toStdString() << " " << accounts.ToolTip(0).toStdString();
    EXPECT_EQ(accounts.ToolTip(0), "nothing new");
    EXPECT_FALSE(Scheduler.Checking(Server.User() + "@127.0.0.1:" + std::to_string(Server.Port())));
    EXPECT_EQ(accounts.data(accounts.index(1), TAccountListModel::OutcomeRole), -1)
        << "the user's own account is not checked";
    EXPECT_EQ(Form->Messages().Count(), 1);
    EXPECT_TRUE(Form->close());
}

} // namespace
