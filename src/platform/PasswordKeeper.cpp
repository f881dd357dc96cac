#include "platform/PasswordKeeper.h"

#include <utility>

namespace {

QString VaultKey(const std::string &user, const std::string &server)
{
    return QString::fromUtf8(user + "@" + server);
}

} // namespace

TPasswordKeeper::TPasswordKeeper(IPasswordVault *vault, TFieldText fieldText, TFieldsAccount fieldsAccount)
    : Vault(vault), FieldText(std::move(fieldText)), FieldsAccount(std::move(fieldsAccount))
{
    Deadline.setSingleShot(true);
    connect(&Deadline, &QTimer::timeout, this, &TPasswordKeeper::WaitRanOut);
}

void TPasswordKeeper::Load(const TSettingsValues &values)
{
    // Another account's fields: what was read or typed for the last one is
    // not this one's.
    LoadedUser = values.User;
    LoadedServer = values.Server;
    LoadedKey.reset();
    FilePassword.reset();
    Typed = false;
    if (!values.Password.empty()) {
        FilePassword = values.Password;
        return;
    }
    if (!Vault || values.User.empty() || values.Server.empty())
        return;
    const QString key = VaultKey(values.User, values.Server);
    Reading = true;
    Vault->Read(key, this, [this, key](const TVaultAnswer &answer) { ReadAnswered(key, answer); });
}

void TPasswordKeeper::ReadAnswered(const QString &key, const TVaultAnswer &answer)
{
    Reading = false;
    if (answer.Status == vsDone)
        LoadedKey = key;
    if (answer.Status == vsFailed)
        LogFailure(answer);
    // The user may have changed the user name or the server while the
    // keyring was asked: its password is not for the account shown then,
    // and Connect would send it there.
    const std::string before = FieldText();
    const bool fill = answer.Status == vsDone && !Typed && before.empty() && IsLoadedAccount(FieldsAccount());
    if (fill)
        emit passwordFound(answer.Password);

    // Those who asked meanwhile get what the field shows now, or, asking
    // for another account than the entry's, what it showed before.
    std::vector<TWaiting> waiting = std::move(Waiting);
    Waiting.clear();
    for (const TWaiting &request : waiting)
        request.Answered(IsLoadedAccount(request.Account) ? FieldText() : before);

    if (Pending && Step == stRead) {
        // The closing window collected the field before it was filled.
        if (fill)
            Pending->Values.Password = answer.Password;
        StorePassword();
    }
}

void TPasswordKeeper::RequestPassword(const TAccount &account, TAnswered answered)
{
    std::string text = FieldText();
    if (!text.empty() || !Reading) {
        answered(text);
        return;
    }
    Waiting.push_back({account, std::move(answered)});
}

bool TPasswordKeeper::IsLoadedAccount(const TAccount &account) const
{
    return account.User == LoadedUser && account.Server == LoadedServer;
}

void TPasswordKeeper::Save(TSettingsValues values, TReady ready)
{
    if (Pending)
        StopWaiting();
    Pending = TPendingSave{.Values = std::move(values), .Ready = std::move(ready), .Key = {}};
    ++SaveNumber;
    if (!Vault) {
        Finish();
        return;
    }
    // One bound for the whole save, however many answers it waits for.
    Deadline.start(Wait);
    if (Reading) {
        // The read may still fill the field, and names the entry the file's
        // account had.
        Step = stRead;
        return;
    }
    StorePassword();
}

void TPasswordKeeper::StorePassword()
{
    Step = stNone;
    TSettingsValues &values = Pending->Values;
    // Unticked, the box leaves the saved password alone; one still in the
    // file moves all the same, as the next start would load it anyway.
    std::optional<std::string> password;
    if (values.SavePass && (!Reading || Typed))
        password = values.Password;
    else if (!values.SavePass && FilePassword)
        password = FilePassword;
    if (!password) {
        // Nothing known to save (the keyring has not answered): its entry
        // stays as it is, and the file gets no empty password in its place.
        values.PasswordInKeyring = values.SavePass;
        Finish();
        return;
    }

    // The next start asks the keyring for the account the file then holds;
    // a password saved for another would never be found again.
    const std::string &user = values.SaveUser ? values.User : LoadedUser;
    const std::string &server = values.SaveServer ? values.Server : LoadedServer;
    const bool sameAccount = !values.SavePass || (user == values.User && server == values.Server);
    if (user.empty() || server.empty() || !sameAccount) {
        Finish();
        return;
    }
    if (!Deadline.isActive()) {
        // The read took the whole wait: the keyring is too slow for a write.
        LogFailure({.Status = vsFailed, .Password = {}, .Reason = "no answer"});
        Finish();
        return;
    }
    Pending->Key = VaultKey(user, server);
    Step = stWrite;
    Vault->Write(Pending->Key, *password, this,
                 ForThisSave(stWrite, [this](const TVaultAnswer &answer) { Written(answer); }));
}

void TPasswordKeeper::Written(const TVaultAnswer &answer)
{
    if (answer.Status != vsDone) {
        LogFailure(answer);
        Finish();
        return;
    }
    Pending->Values.PasswordInKeyring = true;
    // The file remembers one account: the entry of the one it held goes.
    if (LoadedKey && *LoadedKey != Pending->Key) {
        Step = stRemove;
        Vault->Remove(*LoadedKey, this, ForThisSave(stRemove, [this](const TVaultAnswer &) { Finish(); }));
        return;
    }
    Finish();
}

void TPasswordKeeper::WaitRanOut()
{
    switch (Step) {
    case stRead:
        // Unless the user typed one, the password is not known: see StorePassword.
        StorePassword();
        break;
    case stWrite:
        // The file keeps it. Should the keyring take it after all, the
        // file's copy still wins at the next start.
        LogFailure({.Status = vsFailed, .Password = {}, .Reason = "no answer"});
        Finish();
        break;
    case stRemove:
        // The password is in the keyring; only the old entry may be left.
        Finish();
        break;
    case stNone:
        break;
    }
}

void TPasswordKeeper::StopWaiting()
{
    if (!Pending)
        return;
    Deadline.stop();
    WaitRanOut();
}

void TPasswordKeeper::Finish()
{
    Deadline.stop();
    Step = stNone;
    TPendingSave done = std::move(*Pending);
    Pending.reset();
    done.Ready(done.Values);
}

IPasswordVault::TAnswered TPasswordKeeper::ForThisSave(TStep step, IPasswordVault::TAnswered answered)
{
    return [this, step, answered = std::move(answered), number = SaveNumber](const TVaultAnswer &answer) {
        if (Pending && SaveNumber == number && Step == step)
            answered(answer);
    };
}

void TPasswordKeeper::LogFailure(const TVaultAnswer &answer)
{
    if (FailureLogged)
        return;
    FailureLogged = true;
    emit logLine("Keyring unavailable (" + answer.Reason + "): the password is saved in the settings file");
}
