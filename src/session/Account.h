#pragma once

#include "session/SecurityMode.h"

#include <map>
#include <string>

// How the user signs in: USER and PASS (RFC 1939 section 7) so far.
enum class TLoginMethod { Automatic, Password };

// One mailbox as the user set it up: what the session is given to connect
// and sign in. The password is no part of it: the login asks a credentials
// source for it when it needs it.
struct TAccount
{
    // A host name or address as typed, with an optional ":port".
    std::string Server;
    TSecurity Security = secTls;
    std::string User;
    TLoginMethod Login = TLoginMethod::Automatic;
    // Certificates the user chose to trust, by "host:port": their SHA-256
    // fingerprints.
    std::map<std::string, std::string> Pins;
};
