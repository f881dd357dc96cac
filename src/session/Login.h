#pragma once

#include "session/CredentialsSource.h"
#include "session/LoginChoice.h"
#include "session/SaslChannel.h"
#include "session/SaslLogin.h"

#include <functional>
#include <memory>
#include <string>

class TSession;

// From the greeting to the mailbox: CAPA before the login (RFC 2449), STLS
// and its handshake when the account asks for STARTTLS (RFC 2595) and CAPA
// again over TLS, the sign-in the account's method chooses (USER and PASS
// of RFC 1939 section 7, AUTH of RFC 5034, APOP), and the capabilities of
// the logged-in connection, after which the listing starts.
class TLogin : private ISaslChannel
{
public:
    explicit TLogin(TSession &session) : Session(session), Sasl(*this) {}

    // The connection is up: waits for the server's greeting.
    void Start();
    // The user pressed Enter in the user name or password field.
    void UserEnter();
    void PasswordEnter();
    // The handshake that STLS began is done (0) or failed.
    void TlsStarted(int error);
    // The connection ended: a password or token still being asked for is
    // not sent.
    void Stop();

private:
    void SubmitAuth(TPop3Command auth) override;
    void AuthStepped() override;
    void Distrust(const std::string &reason) override;

    void HandleGreeting(const std::string &line, bool ok);
    void SendCapa();
    void HandleCapaStatus(const std::string &line, bool ok);
    void HandleCapaLine(const std::string &line);
    void HandleCapaEnd();
    // After the login, for a server that lists UTF8 (RFC 6856); the listing
    // starts on its answer, whatever it is.
    void SendUtf8();
    void SendStls();
    // What the server offers before the login is known: the method is
    // chosen, and started.
    void ChooseAndStart();
    void StartChosen();
    void SendUser();
    void HandleUserReply(const std::string &line, bool ok);
    // Asks for the password, and sends PASS with it.
    void SendPass();
    void HandlePassReply(const std::string &line, bool ok);
    void SendApop();
    // Asks for the password or the token (renewed after a refusal) and
    // runs AUTH with the chosen mechanism.
    void StartSasl(bool renewToken);
    void HandleSaslResult(const TSaslLogin::TResult &result);
    // The server accepted the sign-in.
    void LoginAccepted();
    // The focus goes to the user name field (user) or the password field.
    void ReportRefused(const std::string &text, const std::string &line, bool user = false);
    // The text for a refused password or token, in the user's terms.
    std::string RefusedText(const std::string &line, const std::string &fallback) const;
    // Asks the credentials source for the password; use runs with it
    // unless the connection ended or a newer request was made meanwhile.
    void AskPassword(std::function<void(const std::string &password)> use);
    void AskToken(bool renew, std::function<void(const ICredentialsSource::TToken &token)> use);
    // The answer to the request made now still counts when it comes.
    std::function<bool()> NewRequest();
    // Credentials may go out: the connection is encrypted, or the user
    // chose no security.
    bool MaySendCredentials() const;
    bool ReportUnencrypted() const;

    TSession &Session;
    TSaslLogin Sasl;
    TLoginChoice Choice;
    // The greeting's APOP timestamp, or empty.
    std::string Timestamp;
    // The last PASS was refused: the server has forgotten the USER.
    bool PassRefused = false;
    // The sign-in was accepted on this connection.
    bool LoggedIn = false;
    // A refused token was renewed once already.
    bool TokenRenewed = false;
    // The password or token asked for and not yet answered; reset, the
    // answer is dropped.
    std::shared_ptr<bool> Asked;
};
