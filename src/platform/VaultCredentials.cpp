#include "platform/VaultCredentials.h"

#include <QTimer>

TVaultCredentials::TVaultCredentials(IPasswordVault *vault, QObject *parent) : QObject(parent), Vault(vault) {}

void TVaultCredentials::SetFilePassword(const std::string &key, std::string password)
{
    if (!password.empty())
        FilePasswords[key] = std::move(password);
}

void TVaultCredentials::RequestPassword(const TAccount &account, TAnswered answered)
{
    const std::string key = account.User + "@" + account.Server;
    const auto file = FilePasswords.find(key);
    std::optional<std::string> fallback;
    if (file != FilePasswords.end())
        fallback = file->second;
    if (!Vault) {
        answered(fallback);
        return;
    }
    Vault->Read(QString::fromStdString(key), this, [answered, fallback](const TVaultAnswer &answer) {
        answered(answer.Status == vsDone ? std::optional<std::string>(answer.Password) : fallback);
    });
}
