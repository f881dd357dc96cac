#pragma once

#include "sasl/SaslMechanism.h"

// PLAIN (RFC 4616): the user name and password in one message, for a
// connection that is encrypted already. The authorization identity is left
// empty: the user signs in as themself.
class TPlainMechanism : public ISaslMechanism
{
public:
    TPlainMechanism(std::string user, std::string password);

    std::string Name() const override { return "PLAIN"; }
    TSaslStep Start() override;
    TSaslStep Respond(const std::string &challenge) override;

private:
    std::string User;
    std::string Password;
    bool Sent = false;
};
