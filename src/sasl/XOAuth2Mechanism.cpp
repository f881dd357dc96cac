#include "sasl/XOAuth2Mechanism.h"

TSaslStep TXOAuth2Mechanism::Message() const
{
    if (User.find('\x01') != std::string::npos || User.find('\0') != std::string::npos)
        return TSaslStep::Cancelling("The user name holds a control character");
    return TSaslStep::Sending("user=" + User + "\x01" + "auth=Bearer " + Token + "\x01\x01");
}
