#include "session/CheckScheduler.h"

#include "session/MailNotifier.h"
#include "session/WaitTimer.h"

#include <QScopeGuard>

#include <algorithm>
#include <map>
#include <set>

TCheckScheduler::TCheckScheduler(ISocketLayer &sockets, ICredentialsSource *credentials, IWaitTimer &timer,
                                 TClock clock, QObject *parent)
    : QObject(parent), Sockets(sockets), Credentials(credentials), Timer(timer), Clock(std::move(clock))
{}

TCheckScheduler::~TCheckScheduler()
{
    for (auto &[key, state] : States)
        EndCheck(state);
    Ended.clear();
}

void TCheckScheduler::ForgetSeen(const std::string &key)
{
    if (!SeenIds.Accounts().contains(key))
        return;
    SeenIds.Forget(key);
    emit seenChanged();
}

void TCheckScheduler::SetAccounts(std::vector<TWatchedAccount> accounts)
{
    std::set<std::string> keys;
    for (const TWatchedAccount &account : accounts)
        keys.insert(account.Key());
    for (auto it = States.begin(); it != States.end();) {
        if (keys.contains(it->first)) {
            ++it;
            continue;
        }
        EndCheck(it->second);
        it = States.erase(it);
    }
    for (const std::string &key : keys) {
        if (!States.contains(key))
            States[key].Due = Clock();
    }
    std::map<std::string, int> minutesBefore;
    for (const TWatchedAccount &account : Watched)
        minutesBefore[account.Key()] = account.CheckMinutes;
    Watched = std::move(accounts);
    for (const TWatchedAccount &account : Watched) {
        const auto before = minutesBefore.find(account.Key());
        if (before != minutesBefore.end() && account.CheckMinutes < before->second)
            States[account.Key()].Due = std::min(States[account.Key()].Due, Clock() + IntervalOf(account.Key()));
    }
    if (Timer.Interval() != TickMilliseconds)
        Timer.SetInterval(TickMilliseconds);
    if (!Timer.Enabled())
        Timer.SetEnabled(true);
}

TCheckScheduler::TAccountState *TCheckScheduler::Find(const std::string &key)
{
    const auto found = States.find(key);
    return found == States.end() ? nullptr : &found->second;
}

const TCheckScheduler::TAccountState *TCheckScheduler::Find(const std::string &key) const
{
    const auto found = States.find(key);
    return found == States.end() ? nullptr : &found->second;
}

const TWatchedAccount *TCheckScheduler::AccountOf(const std::string &key) const
{
    const auto found = std::find_if(Watched.begin(), Watched.end(),
                                    [&key](const TWatchedAccount &account) { return account.Key() == key; });
    return found == Watched.end() ? nullptr : &*found;
}

std::chrono::seconds TCheckScheduler::IntervalOf(const std::string &key) const
{
    const TWatchedAccount *account = AccountOf(key);
    const TAccountState *state = Find(key);
    const std::chrono::seconds chosen{
        account ? std::chrono::minutes(std::clamp(account->CheckMinutes, 0, TWatchedAccount::MaxCheckMinutes))
                : std::chrono::seconds(0)};
    const std::chrono::seconds delay{state ? state->LoginDelaySeconds : 0};
    return std::max({chosen, delay, MinInterval});
}

void TCheckScheduler::UserConnected(const std::string &key)
{
    if (TAccountState *state = Find(key)) {
        state->InUse = true;
        // The user's login wins: a maildrop is locked by one session at a time.
        EndCheck(*state);
    }
}

void TCheckScheduler::UserDisconnected(const std::string &key, int loginDelaySeconds)
{
    if (TAccountState *state = Find(key)) {
        state->InUse = false;
        if (loginDelaySeconds > 0)
            state->LoginDelaySeconds = loginDelaySeconds;
        state->Due = Clock() + IntervalOf(key);
    }
}

void TCheckScheduler::Resume(const std::string &key)
{
    if (TAccountState *state = Find(key)) {
        state->Stopped = false;
        state->Due = Clock();
    }
}

void TCheckScheduler::CheckAllNow()
{
    for (auto &[key, state] : States)
        state.Due = std::min(state.Due, Clock());
    Tick();
}

bool TCheckScheduler::Stopped(const std::string &key) const
{
    const TAccountState *state = Find(key);
    return state && state->Stopped;
}

bool TCheckScheduler::Checking(const std::string &key) const
{
    const TAccountState *state = Find(key);
    return state && state->Check;
}

int TCheckScheduler::Running() const
{
    return static_cast<int>(
        std::count_if(States.begin(), States.end(), [](const auto &entry) { return entry.second.Check != nullptr; }));
}

void TCheckScheduler::Tick()
{
    // Not while a check's end is being told: a nested event loop of a
    // listener would free the check inside its own call.
    if (Telling == 0)
        Ended.clear();
    const auto now = Clock();
    for (const TWatchedAccount &account : std::vector<TWatchedAccount>(Watched)) {
        TAccountState *state = Find(account.Key());
        if (!state)
            continue;
        if (state->Check) {
            state->Check->Tick();
            continue;
        }
        if (!state->Stopped && !state->InUse && state->Due <= now)
            StartCheck(account, *state);
    }
}

void TCheckScheduler::StartCheck(const TWatchedAccount &account, TAccountState &state)
{
    const std::string key = account.Key();
    state.Check = std::make_unique<TMailboxCheck>(Sockets, Credentials, account, SeenIds.KnownUids(key),
                                                  [this, key](const TCheckResult &result) { Finished(key, result); });
    emit checkStarted(key);
    state.Check->Start();
}

void TCheckScheduler::EndCheck(TAccountState &state)
{
    if (!state.Check)
        return;
    state.Check->Cancel();
    Ended.push_back(std::move(state.Check));
}

void TCheckScheduler::Finished(const std::string &key, TCheckResult result)
{
    TAccountState *state = Find(key);
    const TWatchedAccount *found = AccountOf(key);
    if (!state || !found)
        return;
    // The check is inside its own call: it is freed at the next tick.
    Ended.push_back(std::move(state->Check));
    const bool answered = Answered(result.Kind);
    if (answered)
        SeenIds.Judge(key, result);
    // A refusal for [LOGIN-DELAY] keeps the delay that CAPA named before it.
    if (answered || result.LoginDelaySeconds > 0)
        state->LoginDelaySeconds = result.LoginDelaySeconds;
    state->Stopped = StopsChecks(result.Kind);
    state->Due = Clock() + IntervalOf(key);
    // Who listens may change the accounts: nothing of them is used from here on.
    const bool notify = result.Kind == TCheckKind::NewMail && Notifier && !found->Muted && !DoNotDisturb;
    const TMailNotice notice{key, found->Name, result.NewCount, result.Messages, result.NewMessages};
    ++Telling;
    const auto told = qScopeGuard([this] { --Telling; });
    if (answered)
        emit seenChanged();
    emit checkFinished(key, result);
    if (notify)
        Notifier->Notify(notice);
    if (Running() == 0)
        emit idle();
}
