#pragma once

#include "sasl/SaslMechanism.h"

// What XOAUTH2 and OAUTHBEARER share: the user and an OAuth2 bearer token
// in one message, and a refused token that comes back as a challenge
// holding a JSON error, answered with the mechanism's own message before
// the server's "-ERR"; a further challenge is cancelled.
class TBearerTokenMechanism : public ISaslMechanism
{
public:
    TSaslStep Start() final;
    TSaslStep Respond(const std::string &challenge) final;
    const std::string &ServerError() const final { return Error; }

protected:
    TBearerTokenMechanism(std::string user, std::string accessToken)
        : User(std::move(user)), Token(std::move(accessToken))
    {}
    // The one message, the token already checked to be a bearer token.
    virtual TSaslStep Message() const = 0;
    // The answer to the server's error challenge.
    virtual std::string ErrorAnswer() const = 0;

    std::string User;
    std::string Token;

private:
    bool Sent = false;
    std::string Error;
};
