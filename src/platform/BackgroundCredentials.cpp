#include "platform/BackgroundCredentials.h"

#include <utility>

TBackgroundCredentials::TBackgroundCredentials(IPasswordVault *vault, const TProviderPresets &presets,
                                               QNetworkAccessManager &network, QObject *parent)
    : QObject(parent), Vault(vault), Presets(presets), Network(network), FPasswords(vault)
{}

TBackgroundCredentials::~TBackgroundCredentials() = default;

void TBackgroundCredentials::RequestPassword(const TAccount &account, TAnswered answered)
{
    FPasswords.RequestPassword(account, std::move(answered));
}

void TBackgroundCredentials::RequestToken(const TAccount &account, bool renew, TTokenAnswered answered)
{
    RequestTokenQuietly(account, renew, std::move(answered));
}

void TBackgroundCredentials::RequestTokenQuietly(const TAccount &account, bool renew, TTokenAnswered answered)
{
    KeeperFor(account).RequestTokenQuietly(account, renew, std::move(answered));
}

TTokenKeeper &TBackgroundCredentials::KeeperFor(const TAccount &account)
{
    std::unique_ptr<TTokenKeeper> &keeper = Keepers[{account.Provider, account.User}];
    if (!keeper) {
        // A browser that never opens: the quiet requests never ask for it.
        keeper = std::make_unique<TTokenKeeper>(FPasswords, Vault, Network, [](const QUrl &) { return false; });
        keeper->SetPresets(&Presets);
    }
    return *keeper;
}
