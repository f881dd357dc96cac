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

    // The socket layer and the watchdog's timer outlive the window.
    TQtSocketLayer sockets;
    TQtWaitTimer timer;
    TFormMain form(sockets, timer, TSettingsStore::DefaultSettingsPath());
    QObject::connect(&timer, &TQtWaitTimer::tick, &form, &TFormMain::TimerTOTimer);
    form.show();
    return QApplication::exec();
}
