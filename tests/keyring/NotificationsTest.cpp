#include "platform/DesktopNotifier.h"
#include "support/PrivateKeyring.h"
#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int WaitMilliseconds = 10000;

// A notification service of the test's own on the private bus: it answers
// Notify with a new id (or the one to replace) and records every call.
class TRecordingNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct TCall
    {
        QString App;
        uint Replaces;
        QString Summary;
        QString Body;
        QStringList Actions;
        QVariantMap Hints;
    };
    std::vector<TCall> Calls;

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        (void)icon;
        (void)timeout;
        Calls.push_back({app, replaces, summary, body, actions, hints});
        return replaces != 0 ? replaces : ++LastId;
    }

private:
    uint LastId = 40;
};

class NotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TPrivateKeyring::Available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(Bus.Start()) << Bus.ErrorText();
    }
    // The test's own connection to the private bus, owning the service.
    QDBusConnection ServiceConnection()
    {
        return QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                             QStringLiteral("notification-service"));
    }

    TPrivateKeyring Bus{TPrivateKeyring::TKind::NoKeyring};
};

TMailNotice Notice(const std::string &key, int count)
{
    return {key, key + " mail", count, 10, {{"u1", "J\xC3\xB6rg <j@example.org>", "Lunch & <more>"}}};
}

TEST_F(NotificationsTest, eachAccountHasOneNotificationThatLaterChecksReplaceAndItsActionOpensTheAccount)
{
    QDBusConnection service = ServiceConnection();
    TRecordingNotifications recorder;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

    TDesktopNotifier notifier;
    std::vector<std::string> opened;
    QObject::connect(&notifier, &TDesktopNotifier::openAccount,
                     [&opened](const std::string &key) { opened.push_back(key); });
    notifier.Notify(Notice("alice@one", 1));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Calls.size() == 1; }, WaitMilliseconds));
    const auto &first = recorder.Calls[0];
    EXPECT_EQ(first.App, "Pelorin");
    EXPECT_EQ(first.Replaces, 0u);
    EXPECT_EQ(first.Summary, "alice@one mail: 1 new message");
    EXPECT_EQ(first.Body, QString::fromUtf8("J\xC3\xB6rg &lt;j@example.org&gt;: Lunch &amp; &lt;more&gt;\n"
                                            "10 messages on the server"));
    EXPECT_EQ(first.Hints.value("category").toString(), "email.arrived");
    EXPECT_EQ(first.Hints.value("desktop-entry").toString(), "org.example.pelorin");
    EXPECT_EQ(first.Actions.value(0), "default");

    // Sent before the first answer is in: it waits for the id to replace.
    notifier.Notify(Notice("alice@one", 3));
    notifier.Notify(Notice("alice@one", 2));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Calls.size() == 2; }, WaitMilliseconds));
    EXPECT_EQ(recorder.Calls[1].Replaces, 41u) << "a later check replaces the account's notification";
    EXPECT_EQ(recorder.Calls[1].Summary, "alice@one mail: 2 new messages");
    notifier.Notify(Notice("bob@two", 1));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Calls.size() == 3; }, WaitMilliseconds));
    EXPECT_EQ(recorder.Calls[2].Replaces, 0u) << "another account has its own";

    QDBusMessage action =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    action << uint(41) << QStringLiteral("default");
    ASSERT_TRUE(service.send(action));
    ASSERT_TRUE(WaitUntil([&] { return opened.size() == 1; }, WaitMilliseconds));
    EXPECT_EQ(opened[0], "alice@one");
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
}

TEST_F(NotificationsTest, withoutANotificationServiceNothingBreaksAndTheLogSaysSoOnce)
{
    TDesktopNotifier notifier;
    std::vector<std::string> log;
    QObject::connect(&notifier, &TDesktopNotifier::logLine, [&log](const std::string &line) { log.push_back(line); });
    notifier.Notify(Notice("alice@one", 1));
    notifier.Notify(Notice("alice@one", 2));
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 1; }, WaitMilliseconds));
    // A second failure says nothing more.
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("No notification service", 0), 0u) << log[0];
}

} // namespace

#include "NotificationsTest.moc"
