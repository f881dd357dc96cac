#pragma once

#include "session/Account.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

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

    // An OAuth2 access token (RFC 6750) for the account, or why there is
    // none (no sign-in yet, the user cancelled it, the refresh failed).
    struct TToken
    {
        std::optional<std::string> AccessToken;
        std::string Error;
        // None is to be had until the user signs in (or sets the account
        // up); without it, a later request may well get one.
        bool NeedsUser = false;
    };
    using TTokenAnswered = std::function<void(const TToken &token)>;
    // Asks for an access token; with renew, the token last given was refused
    // by the server and a fresh one is wanted. answered is called exactly
    // once, as for a password. A source without OAuth2 has no token.
    virtual void RequestToken(const TAccount &account, bool renew, TTokenAnswered answered)
    {
        (void)account;
        (void)renew;
        answered(TToken{std::nullopt, "No OAuth2 sign-in is set up for this account", true});
    }
    // As RequestToken, without ever asking the user (no browser opens): a
    // token kept or refreshed on its own, else none, NeedsUser when only
    // the user's sign-in can give one. A background check asks this way. A
    // source that never asks the user answers as RequestToken.
    virtual void RequestTokenQuietly(const TAccount &account, bool renew, TTokenAnswered answered)
    {
        RequestToken(account, renew, std::move(answered));
    }
};
