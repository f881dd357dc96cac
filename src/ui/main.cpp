#include "platform/KeychainVault.h"
#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"
#include "platform/SettingsStore.h"
#include "ui/Application.h"
#include "ui/CommandLine.h"
#include "ui/FormMain.h"

#include <QApplication>

#include <cstdio>

namespace {

QStringList RawArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    InitApplication();
    if (const TEarlyRequest request = EarlyRequest(RawArguments(argc, argv)); request != TEarlyRequest::None) {
        // Answered on the terminal: no display is needed, nor opened.
        const QCoreApplication core(argc, argv);
        std::fputs(EarlyAnswer(request).toLocal8Bit().constData(), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    if (const QString refusal = RefuseRemainingArguments(QApplication::arguments()); !refusal.isEmpty()) {
        std::fputs(refusal.toLocal8Bit().constData(), stderr);
        return 1;
    }

    // The socket layer, the timers and the keyring outlive the window.
    TQtSocketLayer sockets;
    TQtWaitTimer timer;
    TQtWaitTimer attemptTimer;
    TKeychainVault vault;
    TFormMain form(sockets, timer, TSettingsStore::DefaultSettingsPath(), &vault);
    QObject::connect(&timer, &TQtWaitTimer::tick, &form, &TFormMain::TimerTOTimer);
    form.Session().SetAttemptTimer(&attemptTimer);
    QObject::connect(&attemptTimer, &TQtWaitTimer::tick, &form, &TFormMain::TimerAttemptTimer);
    form.show();
    return QApplication::exec();
}
