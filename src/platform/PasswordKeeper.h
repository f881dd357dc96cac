#pragma once

#include "platform/PasswordVault.h"
#include "platform/SettingsStore.h"
#include "session/CredentialsSource.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where the saved password is kept. With a keyring, a ticked "Password" box
// keeps it there under "user@server" and the settings file holds none; when
// no keyring answers, the file keeps it scrambled, as it always did, and the
// log says so once. The window shows the password field and hands over the
// settings values; the keeper decides, asks the keyring and answers the
// session's requests for the password.
class TPasswordKeeper : public QObject, public ICredentialsSource
{
    Q_OBJECT

public:
    // What the password field shows, as UTF-8.
    using TFieldText = std::function<std::string()>;
    // The account the user and server fields name now (User and Server).
    using TFieldsAccount = std::function<TAccount()>;
    // The values as the settings file is to take them.
    using TReady = std::function<void(const TSettingsValues &)>;

    // vault may be null: there is no keyring, and the file keeps the password.
    TPasswordKeeper(IPasswordVault *vault, TFieldText fieldText, TFieldsAccount fieldsAccount);

    // How long a save waits in all for the keyring's answers before the file
    // keeps the password instead.
    void SetWait(std::chrono::milliseconds wait) { Wait = wait; }

    // The values the settings file held at start. A password among them is
    // the older, scrambled form or one the keyring refused: it is what the
    // field shows, and it wins over the keyring, whose entry is then the
    // older one. Otherwise the keyring is asked, and passwordFound brings
    // its answer later, while the fields still name that account.
    void Load(const TSettingsValues &values);
    // The user typed into the password field: a late answer from the keyring
    // no longer replaces the field's text.
    void PasswordTyped() { Typed = true; }

    // Decides where the password of values goes and puts it into the keyring
    // when that is the place (PasswordInKeyring then takes it out of the
    // file). ready is called once, with the values for the file: at once
    // when there is nothing to ask, else when the keyring has answered or
    // the wait has run out. A read still on its way is waited for first. A
    // save still waiting when another begins is ended first.
    void Save(TSettingsValues values, TReady ready);
    bool Saving() const { return Pending.has_value(); }
    // Ends a save at once, as though its wait had run out.
    void StopWaiting();

    // The password field's text. An empty field while the keyring's read is
    // on its way waits for that read and answers what the field then shows:
    // the keyring's password, or still nothing when it had none or the read
    // was for another account than the one asked for.
    void RequestPassword(const TAccount &account, TAnswered answered) override;

signals:
    // The keyring's password for the field, which is still empty and was
    // not typed into, while the user and server fields name the account of
    // the keyring's entry.
    void passwordFound(const std::string &password);
    // A line for the log; it never holds the password.
    void logLine(const std::string &line);

private:
    // What a save waits for.
    enum TStep { stNone, stRead, stWrite, stRemove };

    struct TPendingSave
    {
        TSettingsValues Values;
        TReady Ready;
        QString Key;
    };

    void ReadAnswered(const QString &key, const TVaultAnswer &answer);
    // The save goes on once no read is on its way, or the wait ran out.
    void StorePassword();
    void Written(const TVaultAnswer &answer);
    void WaitRanOut();
    void Finish();
    // Calls answered for this save only; a late answer to one that ended is dropped.
    IPasswordVault::TAnswered ForThisSave(TStep step, IPasswordVault::TAnswered answered);
    void LogFailure(const TVaultAnswer &answer);
    // The account is the one the settings file held at start, whose
    // keyring entry is read.
    bool IsLoadedAccount(const TAccount &account) const;

    IPasswordVault *Vault;
    TFieldText FieldText;
    TFieldsAccount FieldsAccount;
    std::chrono::milliseconds Wait{5000};
    bool FailureLogged = false;

    // The account the settings file held at start, and the password it held
    // in the older, scrambled form: moved to the keyring at the next save.
    std::string LoadedUser;
    std::string LoadedServer;
    std::optional<std::string> FilePassword;
    // The keyring entry that gave the password at start.
    std::optional<QString> LoadedKey;
    // A keyring read is on its way; an answer never replaces typing.
    bool Reading = false;
    bool Typed = false;
    // Requests for the password that wait for the read, with the account
    // each is for. They are dropped with the keeper: the session that asked
    // has gone before it.
    struct TWaiting
    {
        TAccount Account;
        TAnswered Answered;
    };
    std::vector<TWaiting> Waiting;

    std::optional<TPendingSave> Pending;
    TStep Step = stNone;
    uint64_t SaveNumber = 0;
    QTimer Deadline;
};
