#include "session/CheckScheduler.h"
#include "session/AccountListModel.h"
#include "session/MailNotifier.h"

#include "ManualWaitTimer.h"
#include "MapCredentials.h"
#include "ScriptedSocketLayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <source_location>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class TRecordingNotifier : public IMailNotifier
{
public:
    void Notify(const TMailNotice &notice) override { Notices.push_back(notice); }
    std::vector<TMailNotice> Notices;
};

TWatchedAccount Account(const std::string &user, const std::string &server)
{
    TWatchedAccount account;
    account.Name = user + "'s mail";
    account.Account.User = user;
    account.Account.Server = server;
    account.Account.Security = secNone;
    return account;
}

// The login (CAPA refused before it: USER and PASS) and the look into the
// mailbox, up to the UIDL answer.
std::vector<std::string> CheckScript(const std::string &user, const std::string &password,
                                     const std::vector<std::string> &uids, const std::string &capa = "")
{
    std::vector<std::string> script = {"S: +OK ready",        "C: capa", "S: -ERR", "C: user " + user, "S: +OK",
                                       "C: pass " + password, "S: +OK",  "C: capa", "S: +OK"};
    if (!capa.empty())
        script.push_back("S: " + capa);
    script.insert(script.end(), {"S: .", "C: stat", "S: +OK " + std::to_string(uids.size()) + " 1000"});
    if (uids.empty())
        return script;
    script.insert(script.end(), {"C: uidl", "S: +OK"});
    for (size_t i = 0; i < uids.size(); ++i)
        script.push_back("S: " + std::to_string(i + 1) + " " + uids[i]);
    script.push_back("S: .");
    return script;
}

class CheckSchedulerTest : public ::testing::Test
{
protected:
    CheckSchedulerTest()
    {
        Scheduler.SetNotifier(&Notifier);
        QObject::connect(&Scheduler, &TCheckScheduler::checkFinished,
                         [this](const std::string &key, const TCheckResult &result) {
                             Results.push_back({key, result});
                             Model.CheckFinished(key, result);
                         });
    }

    void Watch(std::vector<TWatchedAccount> accounts)
    {
        Model.SetAccounts(accounts);
        Scheduler.SetAccounts(std::move(accounts));
    }

    // The script on one socket: "S: " lines go to it, "C: " lines are what
    // its check must have written.
    void Serve(TSocket socket, const std::vector<std::string> &script,
               std::source_location where = std::source_location::current())
    {
        const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "dialogue");
        std::string expected;
        for (const std::string &step : script) {
            if (step.rfind("C: ", 0) == 0) {
                expected += step.substr(3) + "\r\n";
                continue;
            }
            EXPECT_EQ(Sockets.TakeSent(), expected);
            expected.clear();
            Sockets.Inbound.push_back(step.substr(std::min<size_t>(3, step.size())) + "\r\n");
            Sockets.NotifySocket(socket, Winsock::WM_SOCKETEVENT, Winsock::MakeSelectParam(Winsock::FD_READ, 0));
        }
        EXPECT_EQ(Sockets.TakeSent(), expected);
    }
    void Connected(TSocket socket, int error = 0)
    {
        Sockets.NotifySocket(socket, Winsock::WM_CONNECTEVENT, Winsock::MakeSelectParam(Winsock::FD_CONNECT, error));
    }
    // The newest socket's check, from its connect to its QUIT.
    void CheckOnce(const std::vector<std::string> &script)
    {
        ASSERT_FALSE(Sockets.Connects.empty());
        CheckOn(Sockets.Connects.back().Socket, script);
    }
    void CheckOn(TSocket socket, std::vector<std::string> script)
    {
        Connected(socket);
        script.insert(script.end(), {"C: quit", "S: +OK bye"});
        Serve(socket, script);
    }
    void Later(std::chrono::seconds wait)
    {
        Now += wait;
        Scheduler.Tick();
    }

    TScriptedSocketLayer Sockets;
    TManualWaitTimer Timer;
    TMapCredentials Credentials;
    TRecordingNotifier Notifier;
    std::chrono::steady_clock::time_point Now{};
    TCheckScheduler Scheduler{Sockets, &Credentials, Timer, [this] { return Now; }};
    TAccountListModel Model;
    std::vector<std::pair<std::string, TCheckResult>> Results;
};

TEST_F(CheckSchedulerTest, theFirstCheckAnnouncesNothingAndANewMessageIsAnnouncedOnce)
{
    Watch({Account("alice", "192.0.2.1")});
    EXPECT_TRUE(Timer.On);
    EXPECT_EQ(Timer.IntervalMs, 1000);
    Scheduler.Tick();
    ASSERT_EQ(Sockets.Connects.size(), 1u);
    EXPECT_EQ(Sockets.Connects[0].Port, 110);
    CheckOnce(CheckScript("alice", "secret", {"a", "b"}));
    ASSERT_EQ(Results.size(), 1u);
    EXPECT_EQ(Results[0].second.Kind, TCheckKind::NothingNew);
    EXPECT_EQ(Results[0].second.Messages, 2);
    EXPECT_TRUE(Notifier.Notices.empty()) << "old mail is no news";
    EXPECT_EQ(Model.RowText(0), "alice's mail: 2 messages");

    Later(9min);
    EXPECT_EQ(Sockets.Connects.size(), 1u) << "not before its interval";
    Later(1min);
    ASSERT_EQ(Sockets.Connects.size(), 2u);
    CheckOnce(CheckScript("alice", "secret", {"a", "b", "c"}));
    ASSERT_EQ(Results.size(), 2u);
    EXPECT_EQ(Results[1].second.Kind, TCheckKind::NewMail);
    EXPECT_EQ(Results[1].second.NewCount, 1);
    ASSERT_EQ(Notifier.Notices.size(), 1u);
    EXPECT_EQ(Notifier.Notices[0].AccountName, "alice's mail");
    EXPECT_EQ(Notifier.Notices[0].NewCount, 1);
    ASSERT_EQ(Notifier.Notices[0].Newest.size(), 1u);
    EXPECT_EQ(Notifier.Notices[0].Newest[0].Uid, "c");
    EXPECT_EQ(Model.RowText(0), "alice's mail: 3 messages, 1 new");

    Later(10min);
    CheckOnce(CheckScript("alice", "secret", {"b", "c"}));
    EXPECT_EQ(Results.back().second.Kind, TCheckKind::NothingNew) << "a message is new once";
    EXPECT_EQ(Notifier.Notices.size(), 1u);
}

TEST_F(CheckSchedulerTest, twoAccountsAreCheckedAtOnceEachOnItsOwnConnection)
{
    Watch({Account("alice", "192.0.2.1"), Account("bob", "192.0.2.2:1110")});
    Scheduler.Tick();
    ASSERT_EQ(Sockets.Connects.size(), 2u);
    const TSocket alice = Sockets.Connects[0].Socket;
    const TSocket bob = Sockets.Connects[1].Socket;
    EXPECT_NE(alice, bob);
    EXPECT_EQ(Sockets.Connects[1].Port, 1110);
    EXPECT_EQ(Scheduler.Running(), 2);
    Connected(bob);
    Connected(alice);
    // The dialogues interleave; each answer reaches its own check.
    Serve(bob, {"S: +OK bob's server", "C: capa", "S: -ERR", "C: user bob", "S: +OK", "C: pass hunter2"});
    Serve(alice, {"S: +OK alice's server", "C: capa", "S: -ERR", "C: user alice", "S: +OK", "C: pass secret"});
    Serve(bob, {"S: +OK", "C: capa", "S: -ERR", "C: stat", "S: +OK 0 0", "C: quit", "S: +OK"});
    EXPECT_EQ(Scheduler.Running(), 1);
    Serve(alice, {"S: +OK", "C: capa", "S: +OK", "S: .", "C: stat", "S: +OK 1 10", "C: uidl", "S: +OK", "S: 1 x",
                  "S: .", "C: quit", "S: +OK"});
    EXPECT_EQ(Scheduler.Running(), 0);
    ASSERT_EQ(Results.size(), 2u);
    EXPECT_EQ(Results[0].first, "bob@192.0.2.2:1110");
    EXPECT_EQ(Results[1].first, "alice@192.0.2.1");
    EXPECT_EQ(Results[1].second.Messages, 1);
}

TEST_F(CheckSchedulerTest, theIntervalIsNeverShorterThanLoginDelayNorAMinute)
{
    TWatchedAccount eager = Account("alice", "192.0.2.1");
    eager.CheckMinutes = 0;
    Watch({eager});
    EXPECT_EQ(Scheduler.IntervalOf(eager.Key()), 60s);
    Scheduler.Tick();
    CheckOnce(CheckScript("alice", "secret", {"a"}, "LOGIN-DELAY 900"));
    EXPECT_EQ(Results.back().second.LoginDelaySeconds, 900);
    EXPECT_EQ(Scheduler.IntervalOf(eager.Key()), 900s);
    Later(899s);
    EXPECT_EQ(Sockets.Connects.size(), 1u);
    Later(1s);
    EXPECT_EQ(Sockets.Connects.size(), 2u);

    // A refusal for [LOGIN-DELAY] keeps the delay CAPA named before the
    // login, and does not stop the account (RFC 2449 section 8.1.1).
    Connected(Sockets.Connects.back().Socket);
    Serve(Sockets.Connects.back().Socket,
          {"S: +OK", "C: capa", "S: +OK", "S: USER", "S: LOGIN-DELAY 1200", "S: .", "C: user alice", "S: +OK",
           "C: pass secret", "S: -ERR [LOGIN-DELAY] wait a little"});
    EXPECT_EQ(Results.back().second.Kind, TCheckKind::Failed);
    EXPECT_EQ(Results.back().second.LoginDelaySeconds, 1200);
    EXPECT_FALSE(Scheduler.Stopped(eager.Key()));
    EXPECT_EQ(Scheduler.IntervalOf(eager.Key()), 1200s);
    Later(1199s);
    EXPECT_EQ(Sockets.Connects.size(), 2u);
    Later(1s);
    EXPECT_EQ(Sockets.Connects.size(), 3u);

    // The delay the user's own login was told holds for the next check too.
    Scheduler.UserConnected(eager.Key());
    Scheduler.UserDisconnected(eager.Key(), 1800);
    EXPECT_EQ(Scheduler.IntervalOf(eager.Key()), 1800s);
    Later(1799s);
    EXPECT_EQ(Sockets.Connects.size(), 3u);
    Later(1s);
    EXPECT_EQ(Sockets.Connects.size(), 4u);
}

// An interval the user shortens brings the next check forward to it; a
// longer one waits for the check already due.
TEST_F(CheckSchedulerTest, aShorterIntervalBringsTheNextCheckForward)
{
    TWatchedAccount account = Account("alice", "192.0.2.1");
    Watch({account});
    Scheduler.Tick();
    CheckOnce(CheckScript("alice", "secret", {"a"}));
    Later(60s);
    EXPECT_EQ(Sockets.Connects.size(), 1u) << "ten minutes to wait";
    account.CheckMinutes = 2;
    Watch({account});
    Later(59s);
    EXPECT_EQ(Sockets.Connects.size(), 1u);
    Later(61s);
    ASSERT_EQ(Sockets.Connects.size(), 2u) << "two minutes from the change";
    CheckOnce(CheckScript("alice", "secret", {"a"}));
    account.CheckMinutes = 30;
    Watch({account});
    Later(119s);
    EXPECT_EQ(Sockets.Connects.size(), 2u);
    Later(1s);
    EXPECT_EQ(Sockets.Connects.size(), 3u);
}

TEST_F(CheckSchedulerTest, noCheckRunsWhileTheUserIsConnectedToTheAccount)
{
    const TWatchedAccount alice = Account("alice", "192.0.2.1");
    Watch({alice, Account("bob", "192.0.2.2")});
    Scheduler.UserConnected(alice.Key());
    Scheduler.Tick();
    ASSERT_EQ(Sockets.Connects.size(), 1u) << "only bob's";
    EXPECT_FALSE(Scheduler.Checking(alice.Key()));
    Later(1h);
    EXPECT_FALSE(Scheduler.Checking(alice.Key()));
    Scheduler.UserDisconnected(alice.Key());
    Later(1s);
    EXPECT_FALSE(Scheduler.Checking(alice.Key())) << "the user's login counts as the last look";
    Later(10min);
    EXPECT_TRUE(Scheduler.Checking(alice.Key()));
    // The user connecting ends a check under way: the maildrop is the user's.
    Scheduler.UserConnected(alice.Key());
    EXPECT_FALSE(Scheduler.Checking(alice.Key()));
}

TEST_F(CheckSchedulerTest, aRefusedSignInStopsTheAccountUntilTheUserActsAndABusyMailboxDoesNot)
{
    const struct
    {
        std::vector<std::string> Script;
        TCheckKind Kind;
        bool Stops;
        const char *ToolTip;
    } rows[] = {
        {{"S: +OK", "C: capa", "S: -ERR", "C: user alice", "S: +OK", "C: pass secret",
          "S: -ERR [AUTH] Authentication failed"},
         TCheckKind::AuthRefused,
         true,
         "sign-in refused: [AUTH] Authentication failed"},
        {{"S: +OK", "C: capa", "S: -ERR", "C: user alice", "S: -ERR no such user"},
         TCheckKind::AuthRefused,
         true,
         "sign-in refused: no such user"},
        // RFC 2449 section 8: a mailbox in use is no wrong password.
        {{"S: +OK", "C: capa", "S: -ERR", "C: user alice", "S: +OK", "C: pass secret",
          "S: -ERR [IN-USE] Mailbox locked"},
         TCheckKind::Failed,
         false,
         "failed: [IN-USE] Mailbox locked"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.ToolTip);
        const TWatchedAccount alice = Account("alice", "192.0.2.1");
        Watch({});
        Watch({alice});
        Results.clear();
        Sockets.Connects.clear();
        Scheduler.Tick();
        ASSERT_EQ(Sockets.Connects.size(), 1u);
        Connected(Sockets.Connects.back().Socket);
        Serve(Sockets.Connects.back().Socket, row.Script);
        ASSERT_EQ(Results.size(), 1u);
        EXPECT_EQ(Results[0].second.Kind, row.Kind);
        EXPECT_EQ(Scheduler.Stopped(alice.Key()), row.Stops);
        EXPECT_EQ(Model.ToolTip(0).toStdString(), row.ToolTip);
        Later(24h);
        EXPECT_EQ(Sockets.Connects.size(), row.Stops ? 1u : 2u) << "a wrong password is not tried again";
        Scheduler.Resume(alice.Key());
        Later(1s);
        EXPECT_TRUE(Scheduler.Checking(alice.Key()));
    }
}

TEST_F(CheckSchedulerTest, aServerWithoutUidlIsJudgedByTheCount)
{
    Watch({Account("alice", "192.0.2.1")});
    const std::vector<std::string> login = {"S: +OK",         "C: capa", "S: -ERR", "C: user alice", "S: +OK",
                                            "C: pass secret", "S: +OK",  "C: capa", "S: -ERR"};
    Scheduler.Tick();
    std::vector<std::string> first = login;
    first.insert(first.end(), {"C: stat", "S: +OK 2 100", "C: uidl", "S: -ERR unknown command"});
    CheckOnce(first);
    EXPECT_EQ(Results.back().second.Kind, TCheckKind::NothingNew);
    EXPECT_FALSE(Results.back().second.HasUidl);
    Later(10min);
    std::vector<std::string> second = login;
    second.insert(second.end(), {"C: stat", "S: +OK 3 150", "C: uidl", "S: -ERR unknown command"});
    CheckOnce(second);
    EXPECT_EQ(Results.back().second.Kind, TCheckKind::NewMail);
    EXPECT_EQ(Results.back().second.NewCount, 1);
    ASSERT_EQ(Notifier.Notices.size(), 1u);
    EXPECT_TRUE(Notifier.Notices[0].Newest.empty());
    EXPECT_EQ(Model.ToolTip(0), "new mail (the server has no UIDL: new mail is judged by the count)");
}

// UIDL names each message by its number (RFC 1939 section 7), which need
// not be its line's place: the TOP asks for that number, and a line that
// names no message is passed over.
TEST_F(CheckSchedulerTest, theHeadersAreAskedForByTheNumberUidlGives)
{
    TWatchedAccount alice = Account("alice", "192.0.2.1");
    alice.HeadersInNotifications = true;
    Watch({alice});
    Scheduler.Tick();
    CheckOnce(CheckScript("alice", "secret", {"a"}));
    Later(10min);
    CheckOnce({"S: +OK ready", "C: capa",
               "S: -ERR",      "C: user alice",
               "S: +OK",       "C: pass secret",
               "S: +OK",       "C: capa",
               "S: +OK",       "S: .",
               "C: stat",      "S: +OK 3 1000",
               "C: uidl",      "S: +OK",
               "S: 1 a",       "S: junk",
               "S: x y",       "S: 3 c",
               "S: .",         "C: top 3 0",
               "S: +OK",       "S: Subject: Third",
               "S: ."});
    ASSERT_EQ(Notifier.Notices.size(), 1u);
    ASSERT_EQ(Notifier.Notices[0].Newest.size(), 1u);
    EXPECT_EQ(Notifier.Notices[0].Newest[0].Uid, "c");
    EXPECT_EQ(Notifier.Notices[0].Newest[0].Subject, "Third");
}

TEST_F(CheckSchedulerTest, theHeadersOfNewMessagesAreReadOnlyWhenTheAccountWantsThem)
{
    TWatchedAccount alice = Account("alice", "192.0.2.1");
    alice.HeadersInNotifications = true;
    Watch({alice});
    Scheduler.Tick();
    CheckOnce(CheckScript("alice", "secret", {"a"}));
    Later(10min);
    CheckOnce([] {
        auto script = CheckScript("alice", "secret", {"a", "b", "c"});
        script.insert(script.end(),
                      {"C: top 2 0", "S: +OK", "S: From: =?utf-8?q?J=C3=B6rg?= <j@example.org>", "S: Subject: Hi",
                       "S: .", "C: top 3 0", "S: +OK", "S: Subject: Second", "S:", "S: ."});
        return script;
    }());
    ASSERT_EQ(Notifier.Notices.size(), 1u);
    const TMailNotice &notice = Notifier.Notices[0];
    EXPECT_EQ(notice.NewCount, 2);
    ASSERT_EQ(notice.Newest.size(), 2u);
    EXPECT_EQ(notice.Newest[0].From, "J\xC3\xB6rg <j@example.org>");
    EXPECT_EQ(notice.Newest[0].Subject, "Hi");
    EXPECT_EQ(notice.Newest[1].Uid, "c");
    EXPECT_EQ(notice.Newest[1].Subject, "Second");
}

TEST_F(CheckSchedulerTest, mutedAccountsAndDoNotDisturbStaySilent)
{
    TWatchedAccount alice = Account("alice", "192.0.2.1");
    alice.Muted = true;
    Watch({alice, Account("bob", "192.0.2.2")});
    Scheduler.Tick();
    CheckOnce(CheckScript("bob", "hunter2", {"a"}));
    CheckOn(Sockets.Connects[0].Socket, CheckScript("alice", "secret", {"a"}));
    Scheduler.SetDoNotDisturb(true);
    Later(10min);
    ASSERT_EQ(Sockets.Connects.size(), 4u);
    CheckOnce(CheckScript("bob", "hunter2", {"a", "b"}));
    CheckOn(Sockets.Connects[2].Socket, CheckScript("alice", "secret", {"a", "b"}));
    EXPECT_EQ(Results.back().second.Kind, TCheckKind::NewMail);
    EXPECT_TRUE(Notifier.Notices.empty());
}

TEST_F(CheckSchedulerTest, aChangedCertificateStopsTheAccount)
{
    TWatchedAccount alice = Account("alice", "Mail.Example.org");
    alice.Account.Security = secTls;
    alice.Account.Pins = {{"mail.example.org:995", "AB:CD"}};
    Watch({alice});
    Scheduler.Tick();
    ASSERT_EQ(Sockets.LookedUp, std::vector<std::string>{"Mail.Example.org"});
    Sockets.FinishLookup(0, 0xC0000201u);
    ASSERT_EQ(Sockets.TlsCalls.size(), 1u);
    EXPECT_EQ(Sockets.TlsCalls[0].PinnedSha256, "AB:CD");
    Sockets.Certificate.Problems = {"The certificate is self-signed"};
    Sockets.FinishConnect(Winsock::WSA_TLS_CERTIFICATE);
    ASSERT_EQ(Results.size(), 1u);
    EXPECT_EQ(Results[0].second.Kind, TCheckKind::CertificateChanged);
    EXPECT_TRUE(Scheduler.Stopped(alice.Key()));
}

TEST_F(CheckSchedulerTest, unreachableAndSilentServersEndTheCheckAndAreTriedAgain)
{
    const TWatchedAccount alice = Account("alice", "192.0.2.1");
    Watch({alice});
    Scheduler.Tick();
    Connected(Sockets.Connects.back().Socket, Winsock::WSAECONNREFUSED);
    EXPECT_EQ(Results.back().second.Kind, TCheckKind::Unreachable);
    EXPECT_FALSE(Scheduler.Stopped(alice.Key()));
    Later(10min);
    Connected(Sockets.Connects.back().Socket);
    for (int tick = 1; tick < TMailboxCheck::TimeoutTicks; ++tick)
        Later(1s);
    EXPECT_TRUE(Scheduler.Checking(alice.Key()));
    Later(1s);
    EXPECT_EQ(Results.back().second.Kind, TCheckKind::Timeout);
    EXPECT_FALSE(Scheduler.Checking(alice.Key()));
}

TEST_F(CheckSchedulerTest, aListenerMayChangeTheAccountsWhileACheckEnds)
{
    Watch({Account("alice", "192.0.2.1"), Account("bob", "192.0.2.2")});
    QObject::connect(&Scheduler, &TCheckScheduler::checkFinished, [this] {
        Scheduler.SetAccounts({Account("bob", "192.0.2.2")});
        Scheduler.CheckAllNow();
    });
    Scheduler.Tick();
    ASSERT_EQ(Sockets.Connects.size(), 2u);
    CheckOn(Sockets.Connects[0].Socket, CheckScript("alice", "secret", {"a"}));
    EXPECT_EQ(Scheduler.Accounts().size(), 1u);
    EXPECT_TRUE(Scheduler.Checking("bob@192.0.2.2"));
    Scheduler.Tick();
    EXPECT_EQ(Scheduler.Running(), 1);
}

TEST_F(CheckSchedulerTest, aSilentAddressGivesWayToTheNextAfterTenTicks)
{
    Watch({Account("alice", "mail.example.org")});
    Scheduler.Tick();
    Sockets.FinishLookup(0, {TInetAddress::FromIPv4(0xC0000201u), TInetAddress::FromIPv4(0xC0000202u)});
    ASSERT_EQ(Sockets.Connects.size(), 1u);
    for (int tick = 1; tick < TMailboxCheck::ConnectTryTicks; ++tick)
        Later(1s);
    EXPECT_EQ(Sockets.Connects.size(), 1u);
    Later(1s);
    ASSERT_EQ(Sockets.Connects.size(), 2u);
    EXPECT_EQ(Sockets.Connects[1].Address, TInetAddress::FromIPv4(0xC0000202u));
    CheckOnce(CheckScript("alice", "secret", {"a"}));
    EXPECT_EQ(Results.back().second.Kind, TCheckKind::NothingNew);
}

TEST_F(CheckSchedulerTest, answersThatMakeNoSenseOrOutgrowTheirBudgetEndTheCheck)
{
    const std::vector<std::string> login = {"S: +OK",         "C: capa", "S: -ERR", "C: user alice", "S: +OK",
                                            "C: pass secret", "S: +OK",  "C: capa", "S: -ERR",       "C: stat"};
    const std::vector<std::vector<std::string>> rows = {
        {"S: +OK lots"},
        {"S: +OK -3 0"},
        {"S: +OK 1 10", "C: uidl", "S: +OK", "S: 1 " + std::string(400, 'x')},
        {"S: -ERR [SYS/PERM] broken"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.front());
        Watch({});
        Watch({Account("alice", "192.0.2.1")});
        Results.clear();
        Scheduler.Tick();
        std::vector<std::string> script = login;
        script.insert(script.end(), row.begin(), row.end());
        Connected(Sockets.Connects.back().Socket);
        Serve(Sockets.Connects.back().Socket, script);
        ASSERT_EQ(Results.size(), 1u);
        EXPECT_EQ(Results[0].second.Kind, TCheckKind::Failed);
        EXPECT_FALSE(Scheduler.Checking("alice@192.0.2.1"));
        EXPECT_EQ(Sockets.TakeSent(), "") << "no QUIT on a broken answer: the connection is closed";
    }
}

} // namespace
