#pragma once

#include "sasl/SaslMechanism.h"

#include <cstdint>

// OAUTHBEARER (RFC 7628): the user as the authorization identity, the
// server's host and port, and an OAuth2 bearer token. A refused token
// comes back as a challenge holding a JSON error (section 3.2.2), which the
// client answers with a single ^A before the server's "-ERR" (section 3.2.3).
class TOAuthBearerMechanism : public ISaslMechanism
{
public:
    // port 0 leaves host and port out (they are optional).
    TOAuthBearerMechanism(std::string user, std::string accessToken, std::string host = {}, uint16_t port = 0);

    std::string Name() const override { return "OAUTHBEARER"; }
    TSaslStep Start() override;
    TSaslStep Respond(const std::string &challenge) override;
    const std::string &ServerError() const override { return Error; }

private:
    std::string User;
    std::string Token;
    std::string Host;
    uint16_t Port = 0;
    bool Sent = false;
    std::string Error;
};
