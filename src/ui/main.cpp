#include "platform/KeychainVault.h"
#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"
#include "platform/SettingsStore.h"
#include "ui/Application.h"
#include "ui/FormMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    InitApplication();

    // The socket layer, the watchdog's timer and the keyring outlive the window.
    TQtSocketLayer sockets;
    TQtWaitTimer timer;
    TKeychainVault vault;
    TFormMain form(sockets, timer, TSettingsStore::DefaultSettingsPath(), &vault);
    QObject::connect(&timer, &TQtWaitTimer::tick, &form, &TFormMain::TimerTOTimer);
    form.show();
    return QApplication::exec();
}
