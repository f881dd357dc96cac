#pragma once

#include "session/Pop3Command.h"

#include <string>

// What an AUTH exchange needs of the connection it runs on: the window's
// login and the background check each give it theirs.
class ISaslChannel
{
public:
    virtual ~ISaslChannel() = default;

    // Queues the AUTH command on the connection.
    virtual void SubmitAuth(TPop3Command auth) = 0;
    // A step of the exchange went out or came in: the wait for the server's
    // next answer starts anew.
    virtual void AuthStepped() = 0;
    // The server cannot be trusted (it failed to prove what the mechanism
    // checks): the connection ends, with reason.
    virtual void Distrust(const std::string &reason) = 0;
};
