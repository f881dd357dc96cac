#include "platform/CheckAllOnce.h"
#include "platform/KeychainVault.h"
#include "platform/ProviderFiles.h"
#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"
#include "platform/SeenStateFile.h"
#include "platform/SettingsStore.h"
#include "ui/Application.h"
#include "ui/CommandLine.h"
#include "ui/DisplayOpening.h"
#include "ui/FormMain.h"
#include "ui/MailWatcher.h"
#include "ui/TrayIcon.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <cstdio>
#include <memory>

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
    const QStringList arguments = RawArguments(argc, argv);
    const TEarlyRequest request = EarlyRequest(arguments);
    if (request == TEarlyRequest::Check) {
        // The accounts checked from a terminal or a status bar: no display.
        QCoreApplication core(argc, argv);
        TKeychainVault vault;
        const TProviderPresets presets = TProviderFiles::Load();
        return CheckAllOnce(TSettingsStore::DefaultSettingsPath(), TSeenStateFile::DefaultPath(), presets, &vault,
                            stdout, stderr);
    }
    if (request != TEarlyRequest::None) {
        // Answered or refused on the terminal: no display is needed, nor opened.
        const QCoreApplication core(argc, argv);
        std::fputs(EarlyAnswer(request, arguments).toLocal8Bit().constData(),
                   request == TEarlyRequest::Refused ? stderr : stdout);
        return EarlyExitStatus(request);
    }

    // Without a display Qt would abort: one line says so instead.
    TDisplayOpening opening;
    QApplication app(argc, argv);
    opening.Opened();

    // The socket layer, the timers and the keyring outlive the window.
    TQtSocketLayer sockets;
    TQtWaitTimer timer;
    TQtWaitTimer attemptTimer;
    TKeychainVault vault;
    TFormMain form(sockets, timer, TSettingsStore::DefaultSettingsPath(), &vault);
    QObject::connect(&timer, &TQtWaitTimer::tick, &form, &TFormMain::TimerTOTimer);
    form.Session().SetAttemptTimer(&attemptTimer);
    QObject::connect(&attemptTimer, &TQtWaitTimer::tick, &form, &TFormMain::TimerAttemptTimer);
    // The other accounts are checked in the background meanwhile.
    TMailWatcher watcher(sockets, &vault, form, TSettingsStore::DefaultSettingsPath());
    std::unique_ptr<TTrayIcon> tray;
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray = std::make_unique<TTrayIcon>(form, watcher.Scheduler());
    form.show();
    return QApplication::exec();
}
