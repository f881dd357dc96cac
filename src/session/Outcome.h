#pragma once

#include <string>

// How an operation of the session ended, for code that acts on it without
// reading the status text (notifications, rules run unattended).
enum class TOutcomeKind {
    Done,                 // what was asked was done
    Refused,              // the server answered "-ERR"
    AuthRefused,          // the user name or password was refused
    Unreachable,          // no address, no route, refused or silent connect
    TlsRefused,           // no TLS where the account asks for it
    CertificateUntrusted, // the certificate failed verification
    Timeout,              // the server stopped answering
    ConnectionLost,       // the server closed or reset the connection
    CapExceeded,          // an answer outgrew its bound
    ProtocolError,        // an answer that makes no sense
    BadAccount,           // the account cannot be used as it is (the server field)
};

struct TOperationOutcome
{
    TOutcomeKind Kind = TOutcomeKind::Done;
    // The server's response code (RFC 2449 section 8: "AUTH", "SYS/TEMP",
    // "IN-USE", "LOGIN-DELAY"), when its "-ERR" gave one.
    std::string ResponseCode;
    // The seconds the server asks between logins (its LOGIN-DELAY, RFC 2449
    // section 6.5), 0 when it listed none; a later check waits that long.
    long LoginDelay = 0;
    // The status text the window shows for it.
    std::string Text;
};
