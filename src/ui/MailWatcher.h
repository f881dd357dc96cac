#pragma once

#include "platform/BackgroundCredentials.h"
#include "platform/DesktopNotifier.h"
#include "platform/QtWaitTimer.h"
#include "platform/SeenStateFile.h"
#include "session/CheckScheduler.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

class IPasswordVault;
class ISocketLayer;
class TFormMain;

// The watcher of the GUI program: the scheduler on a real wait timer and
// the steady clock, what was seen kept in the state file, new mail on the
// desktop's notifications, and the window told of all of it: it gives the
// scheduler its accounts, a notification's action opens it on that
// account, and its "Do not disturb" silences the notifications. A check's
// password is the one the window holds for the account while it is open,
// else the keyring's or the older file's; its token comes from a token
// keeper of the account's own, from the refresh token in the keyring, asked
// quietly: checks of several OAuth2 accounts run at once, never open the
// browser and leave the window's own sign-in alone.
class TMailWatcher : public QObject, public ICredentialsSource
{
    Q_OBJECT

public:
    TMailWatcher(ISocketLayer &sockets, IPasswordVault *vault, TFormMain &form, QString settingsPath,
                 QString statePath = TSeenStateFile::DefaultPath(), QObject *parent = nullptr);
    ~TMailWatcher() override;

    TCheckScheduler &Scheduler() { return FScheduler; }

    void RequestPassword(const TAccount &account, TAnswered answered) override;
    void RequestToken(const TAccount &account, bool renew, TTokenAnswered answered) override;
    void RequestTokenQuietly(const TAccount &account, bool renew, TTokenAnswered answered) override;

private:
    void SaveSeen();

    TFormMain &Form;
    QNetworkAccessManager Network;
    TBackgroundCredentials Background;
    TQtWaitTimer Timer;
    TCheckScheduler FScheduler;
    TSeenStateFile State;
    TDesktopNotifier Notifier;
};
