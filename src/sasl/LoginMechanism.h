#pragma once

#include "sasl/SaslMechanism.h"

// LOGIN (draft-murchison-sasl-login): the server asks for the user name and
// then the password, one challenge each; the client does not speak first.
class TLoginMechanism : public ISaslMechanism
{
public:
    TLoginMechanism(std::string user, std::string password);

    std::string Name() const override { return "LOGIN"; }
    TSaslStep Start() override { return {TSaslStep::AwaitChallenge, {}, {}}; }
    TSaslStep Respond(const std::string &challenge) override;

private:
    std::string User;
    std::string Password;
    int Answered = 0;
};
