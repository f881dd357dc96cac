#pragma once

#include "session/CheckResult.h"

#include <string>
#include <vector>

// What a notification of new mail says: the account, the counts and the
// newest new messages.
struct TMailNotice
{
    std::string AccountKey;
    std::string AccountName;
    int NewCount = 0;
    int Messages = 0;
    std::vector<TNewMessage> Newest;
};

// The desktop's notifications, as the watcher uses them. A later notice of
// the same account replaces the one shown before it.
class IMailNotifier
{
public:
    virtual ~IMailNotifier() = default;
    virtual void Notify(const TMailNotice &notice) = 0;
};
