#pragma once

#include "platform/IniProfile.h"
#include "session/WatchedAccount.h"

#include <QString>

#include <string>
#include <vector>

// The watched accounts in the settings file, one section each: "account.1",
// "account.2", ... in the order the user has them, read until the first
// number without a section. Keys of a section:
//   name, server, username, security (TLS, STARTTLS, None), login
//   (automatic, password, scram, oauth2, apop), provider (the preset's id,
//   "" for none), interval (minutes), mute,
//   notifyheaders (0 or 1), and pins: "host:port fingerprint" entries
//   separated by ", ".
// A file written before there were accounts has none of these sections: its
// one account ("[settings]" server, username, security, login and provider, the
// "[certificates]" pins) is read as the first account, and those keys stay
// where they are. The passwords are in the keyring under each account's
// Key(), never in these sections.
class TAccountStore
{
public:
    explicit TAccountStore(QString fileName);

    // Never fails: what is missing or cannot be read takes its default.
    std::vector<TWatchedAccount> Load() const;
    // Writes every account, and removes the sections of accounts past the
    // last. Raises EIniFileException as the profile does.
    void Save(const std::vector<TWatchedAccount> &accounts);

    // An interval is never shorter than one minute.
    static constexpr int MinCheckMinutes = 1;

private:
    std::vector<TWatchedAccount> LoadOlderAccount() const;

    TIniProfile Profile;
};
