// Desktop notifications over QtDBus: the org.freedesktop.Notifications service, version 1.2 of its interface.
#include "platform/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// The body may be read as markup (the "body-markup" capability).
QString Plain(const std::string &text)
{
    return QString::fromStdString(text).toHtmlEscaped();
}

} // namespace

TDesktopNotifier::TDesktopNotifier(QDBusConnection bus, QObject *parent) : QObject(parent), Bus(std::move(bus))
{
    // QtDBus names the receiving slot by its signature.
    Bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
    Bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                SLOT(NotificationClosed(uint, uint)));
}

QString TDesktopNotifier::Summary(const TMailNotice &notice)
{
    return QString::fromStdString(notice.AccountName) +
           (notice.NewCount == 1 ? QStringLiteral(": 1 new message")
                                 : QStringLiteral(": %1 new messages").arg(notice.NewCount));
}

QString TDesktopNotifier::Body(const TMailNotice &notice)
{
    QStringList lines;
    for (const TNewMessage &message : notice.Newest) {
        if (message.From.empty() && message.Subject.empty())
            continue;
        lines << Plain(message.From.empty() ? std::string("(unknown sender)") : message.From) + ": " +
                     Plain(message.Subject);
    }
    lines << QStringLiteral("%1 messages on the server").arg(notice.Messages);
    return lines.join(QLatin1Char('\n'));
}

void TDesktopNotifier::Notify(const TMailNotice &notice)
{
    if (const auto sent = InFlight.find(notice.AccountKey); sent != InFlight.end()) {
        sent->second = notice;
        return;
    }
    Send(notice);
}

void TDesktopNotifier::Send(const TMailNotice &notice)
{
    InFlight[notice.AccountKey];
    const auto shown = Shown.find(notice.AccountKey);
    const uint replaces = shown == Shown.end() ? 0 : shown->second;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("category"), QStringLiteral("email.arrived")},
                            {QStringLiteral("desktop-entry"), QString::fromLatin1(DesktopEntry)}};
    call << QStringLiteral("Pelorin") << replaces << QString::fromLatin1(DesktopEntry) << Summary(notice)
         << Body(notice) << QStringList{QStringLiteral("default"), QStringLiteral("Open Pelorin")} << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(Bus.asyncCall(call), this);
    const std::string key = notice.AccountKey;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *done) {
        const QDBusPendingReply<uint> reply = *done;
        done->deleteLater();
        if (reply.isError()) {
            if (!FailureLogged)
                emit logLine("No notification service: " + reply.error().message().toStdString());
            FailureLogged = true;
        }
        Answered(key, reply.isError() ? 0 : reply.value());
    });
}

void TDesktopNotifier::Answered(const std::string &key, uint id)
{
    if (id != 0)
        Shown[key] = id;
    const auto sent = InFlight.find(key);
    if (sent == InFlight.end())
        return;
    std::optional<TMailNotice> waiting = std::move(sent->second);
    InFlight.erase(sent);
    if (waiting)
        Send(*waiting);
}

void TDesktopNotifier::ActionInvoked(uint id, const QString &action)
{
    if (action != QLatin1String("default"))
        return;
    for (const auto &[key, shown] : Shown) {
        if (shown == id) {
            emit openAccount(key);
            return;
        }
    }
}

void TDesktopNotifier::NotificationClosed(uint id, uint reason)
{
    (void)reason;
    // A closed notification is not replaced: the next one is a new one.
    std::erase_if(Shown, [id](const auto &entry) { return entry.second == id; });
}
