#include "platform/CheckAllOnce.h"

#include "platform/AccountStore.h"
#include "platform/BackgroundCredentials.h"
#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"
#include "platform/SeenStateFile.h"
#include "platform/SettingsStore.h"
#include "session/CheckScheduler.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <map>

int CheckAllOnce(const QString &settingsPath, const QString &statePath, const TProviderPresets &presets,
                 IPasswordVault *vault, std::FILE *out, std::FILE *errors)
{
    std::vector<TWatchedAccount> accounts = TAccountStore(settingsPath).Load();
    if (accounts.empty()) {
        std::fprintf(errors, "pelorin: no accounts in %s\n", settingsPath.toLocal8Bit().constData());
        return 1;
    }
    for (TWatchedAccount &account : accounts)
        account.Account.ProviderWantsOAuth2 = presets.WantsOAuth2(account.Account.Provider);
    QNetworkAccessManager network;
    TBackgroundCredentials credentials(vault, presets, network);
    // The older file's scrambled password belongs to its one account.
    const TSettingsValues older = TSettingsStore(settingsPath).Load();
    credentials.Passwords().SetFilePassword(older.User + "@" + older.Server, older.Password);

    const TSeenStateFile state(statePath);
    std::string problem;
    TQtSocketLayer sockets;
    TQtWaitTimer timer;
    TCheckScheduler scheduler(sockets, &credentials, timer, [] { return std::chrono::steady_clock::now(); });
    scheduler.Seen() = state.Load(&problem);
    if (!problem.empty())
        std::fprintf(errors, "pelorin: %s\n", problem.c_str());
    std::map<std::string, TCheckResult> results;
    QObject::connect(&scheduler, &TCheckScheduler::checkFinished,
                     [&results](const std::string &key, const TCheckResult &result) { results[key] = result; });
    QObject::connect(&scheduler, &TCheckScheduler::idle, [] { QCoreApplication::exit(0); });
    QObject::connect(&timer, &TQtWaitTimer::tick, &scheduler, &TCheckScheduler::Tick);
    sockets.Startup();
    scheduler.SetAccounts(accounts);
    scheduler.CheckAllNow();
    if (scheduler.Running() > 0)
        QCoreApplication::exec();
    sockets.Cleanup();
    if (!state.Save(scheduler.Seen(), &problem))
        std::fprintf(errors, "pelorin: %s\n", problem.c_str());

    bool allAnswered = true;
    for (const TWatchedAccount &account : accounts) {
        const auto found = results.find(account.Key());
        const TCheckResult result = found == results.end() ? TCheckResult{} : found->second;
        const bool answered = found != results.end() && Answered(result.Kind);
        allAnswered = allAnswered && answered;
        std::string outcome(CheckKindText(result.Kind));
        if (!answered && !result.Text.empty())
            outcome += ": " + result.Text;
        else if (answered && !result.HasUidl)
            outcome += " (no UIDL)";
        std::fprintf(out, "%s\t%s\t%d\t%s\n", account.Name.c_str(),
                     answered ? std::to_string(result.Messages).c_str() : "-", result.NewCount, outcome.c_str());
    }
    std::fflush(out);
    return allAnswered ? 0 : 1;
}
