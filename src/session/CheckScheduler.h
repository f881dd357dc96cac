#pragma once

#include "session/CheckResult.h"
#include "session/CredentialsSource.h"
#include "session/MailboxCheck.h"
#include "session/SeenMessages.h"
#include "session/WatchedAccount.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IMailNotifier;
class ISocketLayer;
class IWaitTimer;

// Checks every watched account in the background at its interval, each on
// a connection of its own, all at the same time, and tells what is new.
// The interval is never shorter than a minute, nor than the LOGIN-DELAY the
// server asked for. An account is never checked while the user is
// connected to it; a refused sign-in, a sign-in only the user can give or a
// certificate not trusted stops its checks until Resume. Driven by the timer's ticks (Tick, once a second)
// and a clock, both given, so that tests need not wait.
class TCheckScheduler : public QObject
{
    Q_OBJECT

public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    TCheckScheduler(ISocketLayer &sockets, ICredentialsSource *credentials, IWaitTimer &timer, TClock clock,
                    QObject *parent = nullptr);
    ~TCheckScheduler() override;

    // The accounts to watch; each is checked at the next tick, then at its
    // interval. An account kept from before keeps its schedule and state;
    // a shorter interval brings its next check forward to it.
    void SetAccounts(std::vector<TWatchedAccount> accounts);
    const std::vector<TWatchedAccount> &Accounts() const { return Watched; }

    // What was seen of each account, as the state file keeps it.
    TSeenMessages &Seen() { return SeenIds; }
    // The user removed the account: what was seen of it goes too, so that
    // the account added again later starts with a first check.
    void ForgetSeen(const std::string &key);

    void SetNotifier(IMailNotifier *notifier) { Notifier = notifier; }
    // "Do not disturb": checks go on, no notification is shown.
    void SetDoNotDisturb(bool on) { DoNotDisturb = on; }

    // The user's own session is connected to the account, or no longer:
    // no check runs on it meanwhile, and the next one waits an interval.
    // loginDelaySeconds: the LOGIN-DELAY the user's login was told (its
    // outcome's), which the next check waits for too.
    void UserConnected(const std::string &key);
    void UserDisconnected(const std::string &key, int loginDelaySeconds = 0);
    // The user acted on a stopped account: it is checked at the next tick.
    void Resume(const std::string &key);
    // Every account not stopped and not in use is checked at the next tick.
    void CheckAllNow();

    // The timer's tick: starts the checks that are due and times out those
    // that hear nothing.
    void Tick();

    bool Stopped(const std::string &key) const;
    bool Checking(const std::string &key) const;
    // Checks running now.
    int Running() const;
    // The interval an account is checked at now, LOGIN-DELAY included.
    std::chrono::seconds IntervalOf(const std::string &key) const;

    static constexpr int TickMilliseconds = 1000;
    static constexpr std::chrono::seconds MinInterval{60};

signals:
    void checkStarted(const std::string &key);
    // A check ended; for an answered one, NewCount says what is new.
    void checkFinished(const std::string &key, const TCheckResult &result);
    // The ids seen changed: time to write the state file.
    void seenChanged();
    // The last running check ended.
    void idle();

private:
    struct TAccountState
    {
        std::chrono::steady_clock::time_point Due;
        std::unique_ptr<TMailboxCheck> Check;
        bool Stopped = false;
        bool InUse = false;
        int LoginDelaySeconds = 0;
    };

    TAccountState *Find(const std::string &key);
    const TAccountState *Find(const std::string &key) const;
    const TWatchedAccount *AccountOf(const std::string &key) const;
    void StartCheck(const TWatchedAccount &account, TAccountState &state);
    void Finished(const std::string &key, TCheckResult result);
    void EndCheck(TAccountState &state);

    ISocketLayer &Sockets;
    ICredentialsSource *Credentials;
    IWaitTimer &Timer;
    TClock Clock;
    IMailNotifier *Notifier = nullptr;
    bool DoNotDisturb = false;
    std::vector<TWatchedAccount> Watched;
    std::map<std::string, TAccountState> States;
    TSeenMessages SeenIds;
    // Checks that ended, freed at the next tick: never within their own call.
    std::vector<std::unique_ptr<TMailboxCheck>> Ended;
    // How deep the tellings of checks' ends are nested now.
    int Telling = 0;
};
