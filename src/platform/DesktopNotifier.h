#pragma once

#include "session/MailNotifier.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <string>

// New mail on the desktop: the notification service of the session bus
// (org.freedesktop.Notifications), one notification per account that a
// later one replaces (replaces_id), in the category "email.arrived", with
// the desktop entry's hint, and a default action that opens Pelorin on the
// account. Without a notification service nothing is shown and the log says
// so once.
class TDesktopNotifier : public QObject, public IMailNotifier
{
    Q_OBJECT

public:
    explicit TDesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    void Notify(const TMailNotice &notice) override;

    // "Work: 2 new messages" and the lines of the newest: "From: Subject".
    static QString Summary(const TMailNotice &notice);
    static QString Body(const TMailNotice &notice);

    static constexpr const char *DesktopEntry = "org.example.pelorin";

signals:
    // The user chose the notification of the account with this key.
    void openAccount(const std::string &key);
    void logLine(const std::string &line);

private slots:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);

private:
    void Send(const TMailNotice &notice);
    void Answered(const std::string &key, uint id);

    QDBusConnection Bus;
    // Accounts whose Notify is on its way, and the newest notice that waits
    // for its id, so that it replaces the notification instead of stacking.
    std::map<std::string, std::optional<TMailNotice>> InFlight;
    // The notification shown for each account, by its key.
    std::map<std::string, uint> Shown;
    bool FailureLogged = false;
};
