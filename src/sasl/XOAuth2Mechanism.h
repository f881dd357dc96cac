#pragma once

#include "sasl/BearerTokenMechanism.h"

// XOAUTH2 (Google's and Microsoft's form): "user=" user ^A "auth=Bearer "
// token ^A ^A. The JSON error of a refused token is answered with an empty
// message.
class TXOAuth2Mechanism : public TBearerTokenMechanism
{
public:
    TXOAuth2Mechanism(std::string user, std::string accessToken)
        : TBearerTokenMechanism(std::move(user), std::move(accessToken))
    {}

    std::string Name() const override { return "XOAUTH2"; }

private:
    TSaslStep Message() const override;
    std::string ErrorAnswer() const override { return {}; }
};
