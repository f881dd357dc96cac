// Watching two accounts on real Dovecot servers: the background checks
// through the real Qt socket layer, and "pelorin --check" as a program.
#include "WaitUntil.h"
#include "support/DovecotServer.h"

#include "platform/AccountStore.h"
#include "platform/PasswordScrambler.h"
#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"
#include "session/CheckScheduler.h"
#include "session/MailNotifier.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr int WaitMilliseconds = 20000;

class TPasswords : public ICredentialsSource
{
public:
    void RequestPassword(const TAccount &account, TAnswered answered) override
    {
        answered(Of.contains(account.User) ? std::optional<std::string>(Of[account.User]) : std::nullopt);
    }
    std::map<std::string, std::string> Of;
};

class TRecordingNotifier : public IMailNotifier
{
public:
    void Notify(const TMailNotice &notice) override { Notices.push_back(notice); }
    std::vector<TMailNotice> Notices;
};

std::string Message(const std::string &from, const std::string &subject)
{
    return "From: " + from + "\nSubject: " + subject + "\nDate: Tue, 14 Nov 2000 10:00:00 +0000\n\nHello.\n";
}

class WatchDovecotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TDovecotServer::Available())
            GTEST_SKIP() << "Dovecot is not installed";
        for (TDovecotServer *server : {&Alice, &Bob}) {
            server->AddMessage(Message("Old <old@example.org>", "Old mail"));
            ASSERT_TRUE(server->Start()) << server->ErrorText();
        }
    }
    TWatchedAccount AccountOn(const TDovecotServer &server) const
    {
        TWatchedAccount account;
        account.Name = server.User() + " at home";
        account.Account.User = server.User();
        account.Account.Server = "127.0.0.1:" + std::to_string(server.Port());
        account.Account.Security = secNone;
        account.HeadersInNotifications = true;
        return account;
    }

    TDovecotServer Alice{"alice", "s3cret"};
    TDovecotServer Bob{"bob", "hunter2"};
};

TEST_F(WatchDovecotTest, aMessageDroppedIntoOneMailboxIsAnnouncedOnceForThatAccountOnly)
{
    TQtSocketLayer sockets;
    TQtWaitTimer timer;
    TPasswords passwords;
    passwords.Of = {{"alice", "s3cret"}, {"bob", "hunter2"}};
    TRecordingNotifier notifier;
    const auto now = std::chrono::steady_clock::now();
    TCheckScheduler scheduler(sockets, &passwords, timer, [now] { return now; });
    scheduler.SetNotifier(&notifier);
    QObject::connect(&timer, &TQtWaitTimer::tick, &scheduler, &TCheckScheduler::Tick);
    std::vector<std::pair<std::string, TCheckResult>> results;
    QObject::connect(&scheduler, &TCheckScheduler::checkFinished,
                     [&results](const std::string &key, const TCheckResult &result) {
                         results.push_back({key, result});
                     });
    ASSERT_EQ(sockets.Startup(), 0);
    scheduler.SetAccounts({AccountOn(Alice), AccountOn(Bob)});
    const auto checkAll = [&](size_t count) {
        scheduler.CheckAllNow();
        EXPECT_EQ(scheduler.Running(), 2) << "both at once";
        return WaitUntil([&] { return results.size() == count && scheduler.Running() == 0; }, WaitMilliseconds);
    };

    ASSERT_TRUE(checkAll(2));
    for (const auto &[key, result] : results) {
        EXPECT_EQ(result.Kind, TCheckKind::NothingNew) << key << ": " << result.Text;
        EXPECT_EQ(result.Messages, 1);
        EXPECT_TRUE(result.HasUidl);
    }
    EXPECT_TRUE(notifier.Notices.empty());

    Alice.AddMessage(Message("Carol <carol@example.org>", "=?UTF-8?Q?Fr=C3=BChst=C3=BCck?="));
    ASSERT_TRUE(checkAll(4));
    ASSERT_EQ(notifier.Notices.size(), 1u);
    const TMailNotice &notice = notifier.Notices[0];
    EXPECT_EQ(notice.AccountName, "alice at home");
    EXPECT_EQ(notice.NewCount, 1);
    EXPECT_EQ(notice.Messages, 2);
    ASSERT_EQ(notice.Newest.size(), 1u);
    EXPECT_EQ(notice.Newest[0].From, "Carol <carol@example.org>");
    EXPECT_EQ(notice.Newest[0].Subject, "Fr\xC3\xBChst\xC3\xBC"
                                        "ck");

    ASSERT_TRUE(checkAll(6));
    EXPECT_EQ(notifier.Notices.size(), 1u) << "announced once";
    EXPECT_EQ(Alice.Messages().size(), 2u) << "a check deletes nothing";
    sockets.Cleanup();
}

// A mailbox that takes only SCRAM-SHA-256 (USER and PASS refused), over
// TLS: the check left on Automatic signs in with SCRAM, and a message added
// between two checks is announced.
TEST(WatchDovecotScramTest, aBackgroundCheckOfAScramOnlyMailboxAnnouncesANewMessage)
{
    if (!TDovecotServer::Available() || !TDovecotServer::TlsAvailable())
        GTEST_SKIP() << "Dovecot with TLS is not installed";
    TDovecotServer server{"alice", "s3cret", TDovecotServer::TTls::Tls};
    server.SetMechanisms("scram-sha-256");
    server.AddMessage(Message("Old <old@example.org>", "Old mail"));
    ASSERT_TRUE(server.Start()) << server.ErrorText();
    TQtSocketLayer sockets;
    QFile authority(QString::fromStdString(server.CaCertificatePath()));
    ASSERT_TRUE(authority.open(QIODevice::ReadOnly));
    sockets.AddTrustedAuthority(authority.readAll());
    TQtWaitTimer timer;
    TPasswords passwords;
    passwords.Of = {{"alice", "s3cret"}};
    TRecordingNotifier notifier;
    const auto now = std::chrono::steady_clock::now();
    TCheckScheduler scheduler(sockets, &passwords, timer, [now] { return now; });
    scheduler.SetNotifier(&notifier);
    QObject::connect(&timer, &TQtWaitTimer::tick, &scheduler, &TCheckScheduler::Tick);
    std::vector<TCheckResult> results;
    QObject::connect(&scheduler, &TCheckScheduler::checkFinished,
                     [&results](const std::string &, const TCheckResult &result) { results.push_back(result); });
    ASSERT_EQ(sockets.Startup(), 0);
    TWatchedAccount account;
    account.Name = "SCRAM only";
    account.Account.User = "alice";
    account.Account.Server = "127.0.0.1:" + std::to_string(server.TlsPort());
    account.Account.Security = secTls;
    account.Account.Login = TLoginMethod::Automatic;
    account.HeadersInNotifications = true;
    scheduler.SetAccounts({account});
    const auto checkOnce = [&](size_t count) {
        scheduler.CheckAllNow();
        return WaitUntil([&] { return results.size() == count && scheduler.Running() == 0; }, WaitMilliseconds);
    };

    ASSERT_TRUE(checkOnce(1));
    EXPECT_EQ(results[0].Kind, TCheckKind::NothingNew) << results[0].Text;
    server.AddMessage(Message("Carol <carol@example.org>", "Signed in with SCRAM"));
    ASSERT_TRUE(checkOnce(2));
    EXPECT_EQ(results[1].Kind, TCheckKind::NewMail) << results[1].Text;
    ASSERT_EQ(notifier.Notices.size(), 1u);
    EXPECT_EQ(notifier.Notices[0].AccountName, "SCRAM only");
    ASSERT_EQ(notifier.Notices[0].Newest.size(), 1u);
    EXPECT_EQ(notifier.Notices[0].Newest[0].Subject, "Signed in with SCRAM");
    const std::string log = server.LogText();
    size_t scram = 0;
    for (size_t at = log.find("method=SCRAM-SHA-256"); at != std::string::npos;
         at = log.find("method=SCRAM-SHA-256", at + 1))
        ++scram;
    EXPECT_EQ(scram, 2u) << log;
    sockets.Cleanup();
}

// "pelorin --check" with the settings and state of a private home.
class CheckCommandTest : public WatchDovecotTest
{
protected:
    struct TRun
    {
        int Status = -1;
        std::string Out;
        std::string Err;
    };
    TRun Run()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), Home.filePath(QStringLiteral("state")));
        // No keyring answers: the passwords are the file's.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + Home.filePath(QStringLiteral("no-bus")));
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(PELORIN_BINARY), {QStringLiteral("--check")});
        if (!program.waitForFinished(WaitMilliseconds))
            program.kill();
        program.waitForFinished();
        return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
                program.readAllStandardOutput().toStdString(), program.readAllStandardError().toStdString()};
    }
    QString SettingsPath() const { return Home.filePath(QStringLiteral("config/Pelorin/Pelorin.ini")); }

    QTemporaryDir Home;
};

TEST_F(CheckCommandTest, theOneAccountOfAnOlderSettingsFileIsCheckedWithItsPassword)
{
    ASSERT_TRUE(QDir().mkpath(Home.filePath(QStringLiteral("config/Pelorin"))));
    TIniProfile older(SettingsPath());
    older.WriteString("settings", "saveusername", "1");
    older.WriteString("settings", "username", "alice");
    older.WriteString("settings", "savepassword", "1");
    older.WriteString("settings", "password", ScramblePassword("s3cret"));
    older.WriteString("settings", "saveserver", "1");
    older.WriteString("settings", "server", "127.0.0.1:" + std::to_string(Alice.Port()));
    older.WriteString("settings", "security", "None");
    const std::string key = "alice@127.0.0.1:" + std::to_string(Alice.Port());

    TRun run = Run();
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, key + "\t1\t0\tnothing new\n");

    // A second account, without a saved password: reported, and the status says not all answered.
    Alice.AddMessage(Message("Carol <carol@example.org>", "New"));
    std::vector<TWatchedAccount> accounts = TAccountStore(SettingsPath()).Load();
    accounts.push_back(AccountOn(Bob));
    TAccountStore(SettingsPath()).Save(accounts);
    run = Run();
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_EQ(run.Out,
              key + "\t2\t1\tnew mail\nbob at home\t-\t0\tno password: No password is saved for this account\n");
}

} // namespace
