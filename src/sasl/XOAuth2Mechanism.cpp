#include "sasl/XOAuth2Mechanism.h"

#include "sasl/OAuthToken.h"

TXOAuth2Mechanism::TXOAuth2Mechanism(std::string user, std::string accessToken)
    : User(std::move(user)), Token(std::move(accessToken))
{}

// "user=" user ^A "auth=Bearer " token ^A ^A
TSaslStep TXOAuth2Mechanism::Start()
{
    if (!IsBearerToken(Token))
        return TSaslStep::Cancelling("The OAuth2 access token is not a bearer token");
    if (User.find('\x01') != std::string::npos || User.find('\0') != std::string::npos)
        return TSaslStep::Cancelling("The user name holds a control character");
    Sent = true;
    return TSaslStep::Sending("user=" + User + "\x01" + "auth=Bearer " + Token + "\x01\x01");
}

TSaslStep TXOAuth2Mechanism::Respond(const std::string &challenge)
{
    if (!Sent)
        return Start();
    if (!Error.empty())
        return TSaslStep::Cancelling("The server asked XOAUTH2 for more after its error");
    // The error: answered with an empty message, the server then refuses.
    Error = challenge.empty() ? std::string("{}") : challenge;
    return TSaslStep::Sending({});
}
