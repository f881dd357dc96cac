#pragma once

#include "platform/PasswordVault.h"
#include "session/CredentialsSource.h"

#include <QObject>

#include <map>
#include <string>

// The passwords of the watched accounts, for checks that run without the
// window: each from the keyring under the account's "user@server", or, for
// an account whose password the settings file still holds in its older,
// scrambled form, that one.
class TVaultCredentials : public QObject, public ICredentialsSource
{
public:
    // vault may be null: only the file's passwords are there.
    explicit TVaultCredentials(IPasswordVault *vault, QObject *parent = nullptr);

    // A password the settings file keeps for the account of this key.
    void SetFilePassword(const std::string &key, std::string password);

    void RequestPassword(const TAccount &account, TAnswered answered) override;

private:
    IPasswordVault *Vault;
    std::map<std::string, std::string> FilePasswords;
};
