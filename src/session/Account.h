#pragma once

#include "session/SecurityMode.h"

#include <map>
#include <string>

// How the user signs in. Automatic takes OAuth2 when the account's provider
// asks for it, otherwise the strongest method the server offers that the
// account can answer; every other choice is taken as it is, or refused.
// Password is USER and PASS (RFC 1939 section 7) or SASL PLAIN; SCRAM is
// SCRAM-SHA-256 or SCRAM-SHA-1 (RFC 5802, RFC 7677); OAuth2 is XOAUTH2 or
// OAUTHBEARER (RFC 7628); APOP (RFC 1939 section 7) only when chosen.
enum class TLoginMethod { Automatic, Password, Scram, OAuth2, Apop };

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
    // The provider preset the account was made from ("" for none), and
    // whether that provider signs in only through OAuth2.
    std::string Provider;
    bool ProviderWantsOAuth2 = false;
    // Certificates the user chose to trust, by "host:port": their SHA-256
    // fingerprints.
    std::map<std::string, std::string> Pins;
};
