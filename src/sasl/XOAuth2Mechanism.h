#pragma once

#include "sasl/SaslMechanism.h"

// XOAUTH2 (Google's and Microsoft's form): the user and an OAuth2 bearer
// token in one message. A refused token comes back as a challenge holding
// a JSON error, which the client answers with an empty message before the
// server's "-ERR".
class TXOAuth2Mechanism : public ISaslMechanism
{
public:
    TXOAuth2Mechanism(std::string user, std::string accessToken);

    std::string Name() const override { return "XOAUTH2"; }
    TSaslStep Start() override;
    TSaslStep Respond(const std::string &challenge) override;
    const std::string &ServerError() const override { return Error; }

private:
    std::string User;
    std::string Token;
    bool Sent = false;
    std::string Error;
};
