// The window signs in through OAuth2 from end to end: the provider chosen,
// Connect, the browser stand-in signs in while the sign-in window shows,
// and a Dovecot that takes only tokens lists the mailbox.
#include "FakeVault.h"
#include "TokenOnlyMailbox.h"
#include "WaitUntil.h"
#include "oauth/MockProvider.h"

#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"
#include "ui/Dialogs.h"
#include "ui/FormMain.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

TEST(FormMainOAuth2DovecotTest, connectSignsInThroughTheBrowserAndListsAMailboxThatTakesOnlyTokens)
{
    if (!TDovecotServer::Available())
        GTEST_SKIP() << "Dovecot is not installed";
    TDialogs::TScript &script = TDialogs::StartScript();
    TTokenOnlyMailbox mailbox;
    ASSERT_EQ(mailbox.Start(2), "");
    TDovecotServer &dovecot = mailbox.Dovecot;

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray(PELORIN_TEST_SUPPORT_DIR "/oauth:") + path);
    QTemporaryDir dir;
    TQtSocketLayer sockets;
    TQtWaitTimer timer;
    TFakeVault vault;
    auto form = std::make_unique<TFormMain>(sockets, timer, dir.filePath(QStringLiteral("Pelorin.ini")), &vault);
    QObject::connect(&timer, &TQtWaitTimer::tick, form.get(), &TFormMain::TimerTOTimer);
    TProviderPresets presets;
    presets.AddFile(MockProviderFile(mailbox.Authorization), "test");
    form->SetProviderPresets(std::move(presets));
    form->show();

    const auto control = [&form](const char *name) { return form->findChild<QWidget *>(QLatin1String(name)); };
    auto *provider = static_cast<QComboBox *>(control("ComboBoxProvider"));
    provider->setCurrentIndex(provider->findText(QStringLiteral("Mock Mail")));
    auto *security = static_cast<QComboBox *>(control("ComboBoxSecurity"));
    security->setCurrentIndex(security->findText(QStringLiteral("None")));
    QTest::keyClicks(static_cast<QLineEdit *>(control("EditUser")), QStringLiteral("johndoe"));
    static_cast<QLineEdit *>(control("EditServer"))->setText(QStringLiteral("127.0.0.1:%1").arg(dovecot.Port()));
    auto *connect = static_cast<QPushButton *>(control("ButtonConn"));
    ASSERT_TRUE(connect->isEnabled()) << "no password is needed";

    bool windowShown = false;
    auto *window = form->findChild<QDialog *>(QStringLiteral("FormSignIn"));
    QObject::connect(&form->Tokens(), &TTokenKeeper::signInStarted, [&] { windowShown = window->isVisible(); });
    QTest::mouseClick(connect, Qt::LeftButton);
    auto *status = static_cast<QLabel *>(control("StatusBar"));
    EXPECT_TRUE(WaitUntil([&] { return status->text() == QStringLiteral("2 messages"); }, 20000))
        << status->text().toStdString();
    EXPECT_TRUE(windowShown);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(vault.Entries.count(QStringLiteral("oauth2:mock:johndoe")), 1u);
    EXPECT_NE(dovecot.LogText().find("Login: user=<johndoe>"), std::string::npos) << dovecot.LogText();

    form.reset();
    qputenv("PATH", path);
    EXPECT_TRUE(script.Errors.empty());
    TDialogs::StopScript();
}
