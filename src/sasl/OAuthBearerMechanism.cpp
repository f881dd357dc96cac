#include "sasl/OAuthBearerMechanism.h"

#include "sasl/OAuthToken.h"
#include "sasl/SaslName.h"

TOAuthBearerMechanism::TOAuthBearerMechanism(std::string user, std::string accessToken, std::string host, uint16_t port)
    : User(std::move(user)), Token(std::move(accessToken)), Host(std::move(host)), Port(port)
{}

// gs2-header ("n,a=" saslname ",") ^A ["host=" host ^A "port=" port ^A]
// "auth=Bearer " token ^A ^A (RFC 7628 section 3.1).
TSaslStep TOAuthBearerMechanism::Start()
{
    if (!IsBearerToken(Token))
        return TSaslStep::Cancelling("The OAuth2 access token is not a bearer token");
    const auto name = SaslName(User);
    if (!name)
        return TSaslStep::Cancelling("The user name holds a character SASL cannot carry");
    for (const char c : Host)
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F)
            return TSaslStep::Cancelling("The server's name holds a control character");
    std::string message = "n,a=" + *name + ",\x01";
    if (Port != 0 && !Host.empty())
        message += "host=" + Host + "\x01" + "port=" + std::to_string(Port) + "\x01";
    message += "auth=Bearer " + Token + "\x01\x01";
    Sent = true;
    return TSaslStep::Sending(std::move(message));
}

TSaslStep TOAuthBearerMechanism::Respond(const std::string &challenge)
{
    if (!Sent)
        return Start();
    if (!Error.empty())
        return TSaslStep::Cancelling("The server asked OAUTHBEARER for more after its error");
    Error = challenge.empty() ? std::string("{}") : challenge;
    return TSaslStep::Sending("\x01");
}
