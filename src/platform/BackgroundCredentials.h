#pragma once

#include "platform/PasswordVault.h"
#include "platform/TokenKeeper.h"
#include "platform/VaultCredentials.h"
#include "session/CredentialsSource.h"
#include "session/ProviderPresets.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

class QNetworkAccessManager;

// The credentials of checks that run without a window ("pelorin --check"):
// passwords as TVaultCredentials gives them, OAuth2 tokens from the
// refresh token the keyring keeps for the account, each account with a
// token keeper of its own so that checks at the same time do not wait for
// each other. Nobody is there to sign in: every token is asked for quietly
// and no browser is ever opened; an account whose refresh token is missing
// or refused needs the user.
class TBackgroundCredentials : public QObject, public ICredentialsSource
{
public:
    // vault may be null: no password or token is kept anywhere then. The
    // presets outlive this.
    TBackgroundCredentials(IPasswordVault *vault, const TProviderPresets &presets, QNetworkAccessManager &network,
                           QObject *parent = nullptr);
    ~TBackgroundCredentials() override;

    TVaultCredentials &Passwords() { return FPasswords; }

    void RequestPassword(const TAccount &account, TAnswered answered) override;
    void RequestToken(const TAccount &account, bool renew, TTokenAnswered answered) override;
    void RequestTokenQuietly(const TAccount &account, bool renew, TTokenAnswered answered) override;

private:
    TTokenKeeper &KeeperFor(const TAccount &account);

    IPasswordVault *Vault;
    const TProviderPresets &Presets;
    QNetworkAccessManager &Network;
    TVaultCredentials FPasswords;
    // By provider and user, as the keyring keeps their refresh tokens.
    std::map<std::pair<std::string, std::string>, std::unique_ptr<TTokenKeeper>> Keepers;
};
