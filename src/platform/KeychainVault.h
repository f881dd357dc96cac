#pragma once

#include "platform/PasswordVault.h"

// The keyring of the desktop session (the Secret Service on D-Bus, e.g.
// gnome-keyring) through QtKeychain, every entry under one service name.
// It never falls back to storing the password in plain text itself: a
// keyring that does not answer is a failed job, and the caller decides.
class TKeychainVault : public IPasswordVault
{
public:
    explicit TKeychainVault(QString service = QStringLiteral("Pelorin"));

    void Read(const QString &key, const QObject *context, TAnswered answered) override;
    void Write(const QString &key, const std::string &password, const QObject *context, TAnswered answered) override;
    void Remove(const QString &key, const QObject *context, TAnswered answered) override;

private:
    QString Service;
};
