#include "sasl/OAuthBearerMechanism.h"

#include "sasl/SaslName.h"

// gs2-header ("n,a=" saslname ",") ^A ["host=" host ^A "port=" port ^A]
// "auth=Bearer " token ^A ^A (RFC 7628 section 3.1).
TSaslStep TOAuthBearerMechanism::Message() const
{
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
    return TSaslStep::Sending(std::move(message));
}
