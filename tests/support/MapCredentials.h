#pragma once

#include "session/CredentialsSource.h"

#include <map>
#include <optional>
#include <string>

// The passwords of background checks by user name; a user without one has none.
class TMapCredentials : public ICredentialsSource
{
public:
    void RequestPassword(const TAccount &account, TAnswered answered) override
    {
        const auto found = Passwords.find(account.User);
        answered(found == Passwords.end() ? std::nullopt : std::optional<std::string>(found->second));
    }
    std::map<std::string, std::string> Passwords{{"alice", "secret"}, {"bob", "hunter2"}};
};
