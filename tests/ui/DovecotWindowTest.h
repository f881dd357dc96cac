#pragma once

// The window as the program builds it, on the real socket layer and timer,
// against a private Dovecot that holds alice's messages.
#include "DovecotServer.h"

#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"
#include "ui/Dialogs.h"
#include "ui/FormMain.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

class TDovecotWindowTest : public ::testing::Test
{
protected:
    // Starts the server with the messages added so far, then the window.
    void StartWindow()
    {
        ASSERT_TRUE(Server.Start()) << Server.ErrorText();
        Form = std::make_unique<TFormMain>(Sockets, Timer, Dir.filePath(QStringLiteral("Pelorin.ini")));
        QObject::connect(&Timer, &TQtWaitTimer::tick, Form.get(), &TFormMain::TimerTOTimer);
        Form->show();
    }
    // An error box the test did not take fails it; the window goes first, so
    // one shown while it closes counts too.
    void TearDown() override
    {
        Form.reset();
        for (const QString &error : Script.Errors)
            ADD_FAILURE() << "an error box nobody expected: " << error.toStdString();
        TDialogs::StopScript();
    }

    template <typename T> T *Control(const char *name) const { return Form->findChild<T *>(QLatin1String(name)); }
    QString Status() const { return Control<QLabel>("StatusBar")->text(); }

    void TypeLogin()
    {
        QTest::keyClicks(Control<QLineEdit>("EditUser"), QStringLiteral("alice"));
        QTest::keyClicks(Control<QLineEdit>("EditPass"), QStringLiteral("s3cret"));
    }
    // The server speaks plain POP3 on its first port: Enter in the server
    // field connects.
    void ConnectPlain()
    {
        auto *security = Control<QComboBox>("ComboBoxSecurity");
        security->setCurrentIndex(security->findText(QStringLiteral("None")));
        TypeLogin();
        QTest::keyClicks(Control<QLineEdit>("EditServer"), QStringLiteral("127.0.0.1:%1").arg(Server.Port()));
        QTest::keyClick(Control<QLineEdit>("EditServer"), Qt::Key_Return);
    }

    TDialogs::TScript &Script = TDialogs::StartScript();
    TDovecotServer Server{"alice", "s3cret"};
    QTemporaryDir Dir;
    TQtSocketLayer Sockets;
    TQtWaitTimer Timer;
    std::unique_ptr<TFormMain> Form;
};
