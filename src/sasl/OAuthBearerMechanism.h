#pragma once

#include "sasl/BearerTokenMechanism.h"

#include <cstdint>

// OAUTHBEARER (RFC 7628): the user as the authorization identity, the
// server's host and port, and an OAuth2 bearer token. The JSON error of a
// refused token (section 3.2.2) is answered with a single ^A (section
// 3.2.3).
class TOAuthBearerMechanism : public TBearerTokenMechanism
{
public:
    // port 0 leaves host and port out (they are optional).
    TOAuthBearerMechanism(std::string user, std::string accessToken, std::string host = {}, uint16_t port = 0)
        : TBearerTokenMechanism(std::move(user), std::move(accessToken)), Host(std::move(host)), Port(port)
    {}

    std::string Name() const override { return "OAUTHBEARER"; }

private:
    TSaslStep Message() const override;
    std::string ErrorAnswer() const override { return "\x01"; }

    std::string Host;
    uint16_t Port = 0;
};
