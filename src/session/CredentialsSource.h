#pragma once

#include "session/Account.h"

#include <functional>
#include <optional>
#include <string>

// Where the login gets an account's password: the password field, the
// keyring, later a token. The answer may take a while (a keyring is asked
// over D-Bus), so it comes through a callback.
class ICredentialsSource
{
public:
    virtual ~ICredentialsSource() = default;

    // The password, or nullopt when there is none to be had.
    using TAnswered = std::function<void(const std::optional<std::string> &password)>;
    // Asks for the password of account. answered is called exactly once,
    // within this call or later from the event loop of the GUI thread.
    virtual void RequestPassword(const TAccount &account, TAnswered answered) = 0;
};
