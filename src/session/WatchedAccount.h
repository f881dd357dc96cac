#pragma once

#include "session/Account.h"

#include <string>

// An account as the watcher keeps it: the mailbox, the name the user gave
// it, and how often and how loudly it is checked.
struct TWatchedAccount
{
    // What the user calls it ("Work", "alice@example.org").
    std::string Name;
    TAccount Account;
    // Minutes between background checks.
    int CheckMinutes = DefaultCheckMinutes;
    // A muted account is checked and counted but never notified.
    bool Muted = false;
    // A notification names the From and Subject of new messages, read with TOP.
    bool HeadersInNotifications = false;

    static constexpr int DefaultCheckMinutes = 10;
    // A year: an interval that long is a check that hardly runs, and the
    // seconds of one fit any clock.
    static constexpr int MaxCheckMinutes = 366 * 24 * 60;

    // "user@server": the account's keyring entry and the key of what was
    // seen of it.
    std::string Key() const { return Account.User + "@" + Account.Server; }

    bool operator==(const TWatchedAccount &other) const
    {
        return Name == other.Name && Account.Server == other.Account.Server &&
               Account.Security == other.Account.Security && Account.User == other.Account.User &&
               Account.Login == other.Account.Login && Account.Provider == other.Account.Provider &&
               Account.Pins == other.Account.Pins && CheckMinutes == other.CheckMinutes && Muted == other.Muted &&
               HeadersInNotifications == other.HeadersInNotifications;
    }
};
