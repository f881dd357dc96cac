#pragma once

#include <memory>
#include <string>

class TSession;

// From the greeting to the mailbox: STLS and its handshake when the account
// asks for STARTTLS (RFC 2595), USER and PASS (RFC 1939 section 7), and the
// capabilities of the logged-in connection (RFC 2449), after which the
// listing starts.
class TLogin
{
public:
    explicit TLogin(TSession &session) : Session(session) {}

    // The connection is up: waits for the server's greeting.
    void Start();
    // The user pressed Enter in the user name or password field.
    void UserEnter();
    void PasswordEnter();
    // The handshake that STLS began is done (0) or failed.
    void TlsStarted(int error);
    // The connection ended: a password still being asked for is not sent.
    void Stop();

private:
    void HandleGreeting(const std::string &line, bool ok);
    void SendCapa();
    void HandleCapaStatus(const std::string &line, bool ok);
    void HandleCapaLine(const std::string &line);
    void HandleCapaEnd();
    // After the login, for a server that lists UTF8 (RFC 6856); the listing
    // starts on its answer, whatever it is.
    void SendUtf8();
    void SendStls();
    void SendUser();
    void HandleUserReply(const std::string &line, bool ok);
    // Asks for the password, and sends PASS with it.
    void SendPass();
    void HandlePassReply(const std::string &line, bool ok);
    void ReportRefused(const std::string &line, bool user);
    // USER and PASS may go out: the connection is encrypted, or the user
    // chose no security.
    bool MaySendCredentials() const;
    bool ReportUnencrypted() const;

    TSession &Session;
    // The last PASS was refused: the server has forgotten the USER.
    bool PassRefused = false;
    // USER and PASS were accepted on this connection.
    bool LoggedIn = false;
    // The password asked for and not yet answered; reset, the answer is
    // dropped.
    std::shared_ptr<bool> PasswordAsked;
};
