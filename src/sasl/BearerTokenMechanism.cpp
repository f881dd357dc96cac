#include "sasl/BearerTokenMechanism.h"

#include "sasl/OAuthToken.h"

TSaslStep TBearerTokenMechanism::Start()
{
    if (!IsBearerToken(Token))
        return TSaslStep::Cancelling("The OAuth2 access token is not a bearer token");
    TSaslStep message = Message();
    Sent = message.Kind == TSaslStep::Send;
    return message;
}

TSaslStep TBearerTokenMechanism::Respond(const std::string &challenge)
{
    // The message may wait for the server's empty challenge (an AUTH line
    // too long for it).
    if (!Sent)
        return Start();
    if (!Error.empty())
        return TSaslStep::Cancelling("The server asked " + Name() + " for more after its error");
    Error = challenge.empty() ? std::string("{}") : challenge;
    return TSaslStep::Sending(ErrorAnswer());
}
