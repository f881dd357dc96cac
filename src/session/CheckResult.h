#pragma once

#include <string>
#include <string_view>
#include <vector>

// How a background check of an account ended, by kind, so that the account
// list, the notifications and "--check" act on it without reading text.
enum class TCheckKind {
    NewMail,              // the mailbox holds messages not seen before
    NothingNew,           // the mailbox answered, with nothing new
    AuthRefused,          // the user name or password was refused
    NoPassword,           // no password is saved for the account
    SignInNeeded,         // no OAuth2 token without the user signing in
    Unreachable,          // no address, no route, refused or silent connect
    CertificateChanged,   // a pinned server shows another certificate
    CertificateUntrusted, // the certificate failed verification
    TlsRefused,           // no TLS where the account asks for it
    Timeout,              // the server stopped answering
    Failed,               // any other end: a refusal, a lost connection, a bad answer
};

// The account answered: its count is known.
constexpr bool Answered(TCheckKind kind)
{
    return kind == TCheckKind::NewMail || kind == TCheckKind::NothingNew;
}
// The user must act before the account is checked again: a password that
// is wrong is not tried again and again, nor a certificate not trusted.
constexpr bool StopsChecks(TCheckKind kind)
{
    return kind == TCheckKind::AuthRefused || kind == TCheckKind::NoPassword || kind == TCheckKind::SignInNeeded ||
           kind == TCheckKind::CertificateChanged || kind == TCheckKind::CertificateUntrusted;
}
// "new mail", "nothing new", "sign-in refused", ...
std::string_view CheckKindText(TCheckKind kind);

// One new message as a notification names it.
struct TNewMessage
{
    std::string Uid;
    // Decoded, as UTF-8 bytes; empty when the headers were not read.
    std::string From;
    std::string Subject;
};

struct TCheckResult
{
    TCheckKind Kind = TCheckKind::Failed;
    // What happened, for the log and the account's tooltip.
    std::string Text;
    // The messages in the mailbox (STAT), when it answered.
    int Messages = 0;
    // The server answered UIDL (RFC 1939 section 7); without it what is new
    // is judged by the count.
    bool HasUidl = false;
    // The unique ids, in the order of the message numbers.
    std::vector<std::string> Uids;
    // The seconds the server asks between logins (RFC 2449 section 6.5), or 0.
    int LoginDelaySeconds = 0;
    // What was not seen before: their number and, newest last, the ones
    // whose headers were read.
    int NewCount = 0;
    std::vector<TNewMessage> NewMessages;
};
