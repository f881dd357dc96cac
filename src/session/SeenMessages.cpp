#include "session/SeenMessages.h"

#include <algorithm>

std::optional<std::set<std::string>> TSeenMessages::KnownUids(const std::string &key) const
{
    const auto found = Seen.find(key);
    if (found == Seen.end() || !found->second.HasUidl)
        return std::nullopt;
    return found->second.Uids;
}

void TSeenMessages::Judge(const std::string &key, TCheckResult &result)
{
    const auto found = Seen.find(key);
    std::vector<std::string> fresh;
    if (found == Seen.end()) {
        // The first check: what is there now is old mail.
    } else if (result.HasUidl) {
        // A server that starts to answer UIDL is judged by ids from its next check on.
        if (found->second.HasUidl) {
            for (const std::string &uid : result.Uids) {
                if (!found->second.Uids.contains(uid))
                    fresh.push_back(uid);
            }
        }
        result.NewCount = static_cast<int>(fresh.size());
    } else {
        result.NewCount = std::max(0, result.Messages - found->second.Count);
    }
    // The check read the headers of the newest new ones; else they are named by id.
    if (result.NewMessages.empty()) {
        const size_t from = fresh.size() > MaxNamed ? fresh.size() - MaxNamed : 0;
        for (size_t i = from; i < fresh.size(); ++i)
            result.NewMessages.push_back({fresh[i], {}, {}});
    }
    if (result.NewCount == 0)
        result.NewMessages.clear();
    result.Kind = result.NewCount > 0 ? TCheckKind::NewMail : TCheckKind::NothingNew;
    // Only what the mailbox holds now, so that the set never outgrows it.
    TSeen &seen = Seen[key];
    seen.Uids = std::set<std::string>(result.Uids.begin(), result.Uids.end());
    seen.Count = result.Messages;
    seen.HasUidl = result.HasUidl;
}
