#include "sasl/PlainMechanism.h"

TPlainMechanism::TPlainMechanism(std::string user, std::string password)
    : User(std::move(user)), Password(std::move(password))
{}

// message = [authzid] UTF8NUL authcid UTF8NUL passwd (RFC 4616 section 2);
// a NUL inside either would move the field boundaries.
TSaslStep TPlainMechanism::Start()
{
    if (User.find('\0') != std::string::npos || Password.find('\0') != std::string::npos)
        return TSaslStep::Cancelling("The user name or password holds a NUL character");
    Sent = true;
    return TSaslStep::Sending(std::string(1, '\0') + User + '\0' + Password);
}

TSaslStep TPlainMechanism::Respond(const std::string &)
{
    // The one message may wait for the server's empty challenge (an AUTH
    // without the initial response); after it there is nothing more to say.
    if (!Sent)
        return Start();
    return TSaslStep::Cancelling("The server asked PLAIN for more than its one message");
}
