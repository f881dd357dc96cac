#include "ui/MailWatcher.h"

#include "platform/SettingsStore.h"
#include "ui/FormMain.h"

#include <chrono>

TMailWatcher::TMailWatcher(ISocketLayer &sockets, IPasswordVault *vault, TFormMain &form, QString settingsPath,
                           QString statePath, QObject *parent)
    : QObject(parent), Form(form), Background(vault, form.ProviderPresets(), Network),
      FScheduler(sockets, this, Timer, [] { return std::chrono::steady_clock::now(); }), State(std::move(statePath))
{
    // The older file's scrambled password belongs to its one account.
    const TSettingsValues older = TSettingsStore(settingsPath).Load();
    if (!older.Password.empty())
        Background.Passwords().SetFilePassword(older.User + "@" + older.Server, older.Password);

    std::string problem;
    FScheduler.Seen() = State.Load(&problem);
    if (!problem.empty())
        Form.View().LogLine(problem);
    FScheduler.SetNotifier(&Notifier);
    FScheduler.SetDoNotDisturb(Form.DoNotDisturb());
    connect(&Timer, &TQtWaitTimer::tick, &FScheduler, &TCheckScheduler::Tick);
    connect(&FScheduler, &TCheckScheduler::seenChanged, this, &TMailWatcher::SaveSeen);
    connect(&Form, &TFormMain::doNotDisturbChanged, &FScheduler, &TCheckScheduler::SetDoNotDisturb);
    connect(&Notifier, &TDesktopNotifier::openAccount, &Form, &TFormMain::OpenAccount);
    connect(&Notifier, &TDesktopNotifier::logLine, &Form.View(), &TSessionView::LogLine);
    Form.SetScheduler(&FScheduler);
}

TMailWatcher::~TMailWatcher()
{
    Form.SetScheduler(nullptr);
}

void TMailWatcher::RequestPassword(const TAccount &account, TAnswered answered)
{
    if (std::optional<std::string> typed = Form.PasswordFor(account.User + "@" + account.Server)) {
        answered(typed);
        return;
    }
    Background.RequestPassword(account, std::move(answered));
}

void TMailWatcher::RequestToken(const TAccount &account, bool renew, TTokenAnswered answered)
{
    RequestTokenQuietly(account, renew, std::move(answered));
}

void TMailWatcher::RequestTokenQuietly(const TAccount &account, bool renew, TTokenAnswered answered)
{
    Background.RequestTokenQuietly(account, renew, std::move(answered));
}

void TMailWatcher::SaveSeen()
{
    std::string problem;
    if (!State.Save(FScheduler.Seen(), &problem))
        Form.View().LogLine(problem);
}
