#pragma once

#include "session/CheckResult.h"

#include <map>
#include <optional>
#include <set>
#include <string>

// What the checks have seen of each account, by its key: the unique ids of
// its messages (RFC 1939 section 7, UIDL) or, from a server without UIDL,
// only their count. A message counts as new once: the check that first
// sees it; the first check of an account announces nothing.
class TSeenMessages
{
public:
    struct TSeen
    {
        std::set<std::string> Uids;
        int Count = 0;
        bool HasUidl = false;

        bool operator==(const TSeen &) const = default;
    };

    // The ids seen of the account, for a check to tell the new ones by;
    // nothing before its first check or from a server without UIDL.
    std::optional<std::set<std::string>> KnownUids(const std::string &key) const;
    // Sets result's NewCount and NewMessages from what was seen before, and
    // keeps what it found. An answered check only.
    void Judge(const std::string &key, TCheckResult &result);

    // The most new messages a notification names.
    static constexpr size_t MaxNamed = 3;

    const std::map<std::string, TSeen> &Accounts() const { return Seen; }
    void Set(const std::string &key, TSeen seen) { Seen[key] = std::move(seen); }
    // Forgets what was seen of the account: its next check is a first one.
    void Forget(const std::string &key) { Seen.erase(key); }
    // Forgets the accounts not in keys (removed ones).
    template <typename TKeys> void KeepOnly(const TKeys &keys)
    {
        std::erase_if(Seen, [&keys](const auto &entry) { return !keys.contains(entry.first); });
    }
    bool operator==(const TSeenMessages &) const = default;

private:
    std::map<std::string, TSeen> Seen;
};
