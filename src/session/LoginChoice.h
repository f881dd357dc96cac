#pragma once

#include "session/Account.h"

#include <string>

class TCapabilities;

// How the login signs in on one connection, chosen from the account's
// method and what the server listed before the login.
struct TLoginChoice
{
    enum TWay { UserPass, Sasl, Apop, Refused };
    TWay Way = UserPass;
    // The SASL mechanism for Sasl ("SCRAM-SHA-256").
    std::string Mechanism;
    // Why none can be used, for Refused.
    std::string Error;

    bool UsesToken() const { return Way == Sasl && (Mechanism == "XOAUTH2" || Mechanism == "OAUTHBEARER"); }
};

// What the server offers to sign in with, and whether the connection is
// encrypted (APOP goes only inside TLS, whatever the user chose).
struct TLoginOffer
{
    const TCapabilities &Capabilities;
    // The greeting's timestamp for APOP (RFC 1939 section 7), or empty.
    std::string ApopTimestamp;
    bool Encrypted = false;
};

// Automatic takes OAuth2 when the provider asks for it, otherwise the
// strongest the server offers: SCRAM-SHA-256, SCRAM-SHA-1, then what a
// password gives (PLAIN, LOGIN, USER and PASS). A method chosen by the user
// is taken as it is or refused with what the server offers; nothing falls
// back to a weaker one, and APOP is never taken unasked.
TLoginChoice ChooseLogin(const TAccount &account, const TLoginOffer &offer);

// The timestamp of an APOP greeting ("<1896.697170952@dbc.mtview.ca.us>"),
// or empty when the greeting has none.
std::string ApopTimestamp(const std::string &greeting);
