// The login: greeting, CAPA (RFC 2449) before the login and after it, STLS
// (RFC 2595) with CAPA again over TLS, and the sign-in: USER and PASS (RFC
// 1939 section 7), AUTH with a SASL mechanism (RFC 5034), or APOP.
// Credentials go out only over an encrypted connection, unless the user
// chose no security. UTF8 (RFC 6856) goes out after the login when CAPA
// lists it.
#include "session/Login.h"

#include "sasl/ApopDigest.h"
#include "session/LoginRefusal.h"
#include "session/SaslMechanismFor.h"
#include "session/ServerReply.h"
#include "session/Session.h"
#include "session/SessionView.h"

#include <charconv>

void TLogin::Start()
{
    PassRefused = false;
    LoggedIn = false;
    Choice = {};
    Timestamp.clear();
    Session.Connection.Commands().SetPipelining(false);
    Session.BeginWait(ssGreeting);
    TPop3Command greeting;
    greeting.LogsReply = true;
    greeting.Status = [this](const std::string &line, bool ok) { HandleGreeting(line, ok); };
    Session.Connection.Commands().Submit(std::move(greeting));
}

void TLogin::Stop()
{
    Asked.reset();
}

void TLogin::SubmitAuth(TPop3Command auth)
{
    Session.Connection.Commands().Submit(std::move(auth));
}

void TLogin::AuthStepped()
{
    Session.BeginWait(ssAuth);
}

void TLogin::Distrust(const std::string &reason)
{
    Session.AbortConnection(TOutcomeKind::ProtocolError, reason);
}

void TLogin::HandleGreeting(const std::string &line, bool ok)
{
    if (!ok) {
        Session.AbortConnection(TOutcomeKind::Refused, ServerReason(line, "The server refused the connection"));
        return;
    }
    Timestamp = ApopTimestamp(line);
    if (Session.FAccount.Security == secNone)
        Session.View.LogLine("Security: none - the password is sent unencrypted");
    // What the server offers to sign in with decides the method.
    SendCapa();
}

void TLogin::SendCapa()
{
    Session.Connection.Capabilities().Clear();
    Session.BeginWait(ssCapaReply);
    TPop3Command capa;
    capa.Text = "capa";
    capa.MultiLine = true;
    capa.Status = [this](const std::string &line, bool ok) { HandleCapaStatus(line, ok); };
    capa.Data = [this](const std::string &line) { HandleCapaLine(line); };
    capa.End = [this] { HandleCapaEnd(); };
    Session.Connection.Commands().Submit(std::move(capa));
}

void TLogin::HandleCapaStatus(const std::string &line, bool ok)
{
    if (ok) {
        Session.BeginWait(ssCapa);
        return;
    }
    if (LoggedIn) {
        // No CAPA: one command at a time, as RFC 1939 has it.
        Session.Connection.Commands().SetPipelining(false);
        Session.Listing.Start();
        return;
    }
    if (Session.FAccount.Security == secStartTls && !Session.Connection.Encrypted()) {
        Session.AbortConnection(TOutcomeKind::TlsRefused, "The server does not offer STARTTLS (CAPA refused: " +
                                                              ServerReason(line, "no reason given") + ")");
        return;
    }
    // A server without CAPA knows USER and PASS (RFC 1939).
    ChooseAndStart();
}

void TLogin::HandleCapaLine(const std::string &line)
{
    Session.BeginWait(ssCapa);
    // A server that lists without end is cut off like any long answer.
    if (!Session.Connection.Capabilities().Add(line))
        Session.AbortConnection(TOutcomeKind::CapExceeded, "The server's capability list has no end");
}

void TLogin::HandleCapaEnd()
{
    const TCapabilities &capabilities = Session.Connection.Capabilities();
    if (LoggedIn) {
        Session.Connection.Commands().SetPipelining(capabilities.Has("PIPELINING"));
        if (capabilities.Has("UTF8"))
            SendUtf8();
        else
            Session.Listing.Start();
        return;
    }
    if (Session.FAccount.Security != secStartTls || Session.Connection.Encrypted()) {
        ChooseAndStart();
        return;
    }
    if (!capabilities.Has("STLS")) {
        Session.AbortConnection(TOutcomeKind::TlsRefused,
                                "The server does not offer STARTTLS; choose TLS or another server");
        return;
    }
    SendStls();
}

void TLogin::SendUtf8()
{
    // Such a server sends a message whose header holds raw UTF-8 as it is
    // only once told the client reads it; a refusal leaves the mailbox as it
    // would have been without asking.
    Session.BeginWait(ssCapa);
    TPop3Command utf8;
    utf8.Text = "utf8";
    utf8.LogsReply = true;
    utf8.Status = [this](const std::string &, bool) { Session.Listing.Start(); };
    Session.Connection.Commands().Submit(std::move(utf8));
}

void TLogin::SendStls()
{
    Session.BeginWait(ssStls);
    TPop3Command stls;
    stls.Text = "stls";
    stls.LogsReply = true;
    stls.Status = [this](const std::string &line, bool ok) {
        if (!ok) {
            Session.AbortConnection(TOutcomeKind::TlsRefused,
                                    "The server refused STARTTLS: " + ServerReason(line, "no reason given"));
            return;
        }
        // Whatever came with the "+OK" is dropped by the connection.
        Session.View.ShowStatus("Starting TLS...");
        Session.BeginWait(ssHandshake);
        Session.Connection.StartTls(Session.TlsRequest());
    };
    Session.Connection.Commands().Submit(std::move(stls));
}

void TLogin::TlsStarted(int error)
{
    if (Session.FState != ssHandshake)
        return;
    if (error != 0) {
        Session.HandleTlsFailure(error);
        return;
    }
    Session.HandleEncrypted();
    // The capabilities may differ over TLS (RFC 2595 section 4).
    SendCapa();
}

void TLogin::ChooseAndStart()
{
    Choice =
        ChooseLogin(Session.FAccount, {Session.Connection.Capabilities(), Timestamp, Session.Connection.Encrypted()});
    if (Choice.Way == TLoginChoice::Refused) {
        Session.AbortConnection(TOutcomeKind::BadAccount, Choice.Error);
        return;
    }
    TokenRenewed = false;
    StartChosen();
}

void TLogin::StartChosen()
{
    switch (Choice.Way) {
    case TLoginChoice::Sasl:
        StartSasl(false);
        break;
    case TLoginChoice::Apop:
        SendApop();
        break;
    case TLoginChoice::UserPass:
    case TLoginChoice::Refused:
        SendUser();
        break;
    }
}

bool TLogin::MaySendCredentials() const
{
    return Session.FAccount.Security == secNone || Session.Connection.Encrypted();
}

bool TLogin::ReportUnencrypted() const
{
    if (MaySendCredentials())
        return false;
    Session.Report(TOutcomeKind::TlsRefused,
                   "The connection is not encrypted; the user name and password are not sent");
    return true;
}

void TLogin::UserEnter()
{
    if (Choice.Way == TLoginChoice::UserPass) {
        SendUser();
        return;
    }
    TokenRenewed = false;
    StartChosen();
}

void TLogin::PasswordEnter()
{
    // After a refused PASS the server has forgotten the USER (RFC 1939
    // section 7), so the retry starts the login again on this connection.
    if (Choice.Way != TLoginChoice::UserPass || (PassRefused && Session.FConnected))
        UserEnter();
    else
        SendPass();
}

std::function<bool()> TLogin::NewRequest()
{
    auto asked = std::make_shared<bool>(true);
    Asked = asked;
    return [this, weak = std::weak_ptr<bool>(asked)] {
        const auto current = weak.lock();
        if (!current || current != Asked)
            return false;
        Asked.reset();
        return true;
    };
}

void TLogin::AskPassword(std::function<void(const std::string &password)> use)
{
    // The answer may come later (a keyring); one that comes after the
    // connection ended, or after a newer request, is dropped.
    Session.RequestPassword(
        [stillWanted = NewRequest(), use = std::move(use)](const std::optional<std::string> &answer) {
            if (stillWanted())
                use(answer.value_or(std::string()));
        });
}

void TLogin::AskToken(bool renew, std::function<void(const ICredentialsSource::TToken &token)> use)
{
    Session.RequestToken(renew,
                         [stillWanted = NewRequest(), use = std::move(use)](const ICredentialsSource::TToken &token) {
                             if (stillWanted())
                                 use(token);
                         });
}

void TLogin::SendUser()
{
    if (ReportUnencrypted())
        return;
    Session.View.ShowStatus("Logging in...");
    Session.View.ProgressStart(2);
    Session.View.ProgressStep();
    Session.BeginWait(ssUser);
    TPop3Command user;
    user.Text = "user " + Session.FAccount.User;
    user.LogsReply = true;
    user.Status = [this](const std::string &line, bool ok) { HandleUserReply(line, ok); };
    Session.Connection.Commands().Submit(std::move(user));
}

void TLogin::HandleUserReply(const std::string &line, bool ok)
{
    if (ok)
        SendPass();
    else
        ReportRefused(RefusedText(line, "Invalid username"), line, true);
}

void TLogin::SendPass()
{
    if (ReportUnencrypted())
        return;
    AskPassword([this](const std::string &password) {
        Session.View.ProgressStep();
        Session.BeginWait(ssPass);
        TPop3Command pass;
        pass.Text = "pass " + password;
        pass.Secret = true;
        pass.LogsReply = true;
        pass.Status = [this](const std::string &reply, bool ok) { HandlePassReply(reply, ok); };
        Session.Connection.Commands().Submit(std::move(pass));
    });
}

void TLogin::HandlePassReply(const std::string &line, bool ok)
{
    if (!ok) {
        PassRefused = true;
        ReportRefused(RefusedText(line, "Invalid password"), line);
        return;
    }
    PassRefused = false;
    LoginAccepted();
}

void TLogin::SendApop()
{
    if (ReportUnencrypted())
        return;
    Session.View.ShowStatus("Logging in...");
    Session.BeginWait(ssAuth);
    AskPassword([this](const std::string &password) {
        TPop3Command apop;
        apop.Text = "apop " + Session.FAccount.User + " " + ApopDigest(Timestamp, password);
        apop.Secret = true;
        apop.LogsReply = true;
        apop.Status = [this](const std::string &line, bool ok) {
            if (ok)
                LoginAccepted();
            else
                ReportRefused(RefusedText(line, "Invalid password"), line);
        };
        Session.BeginWait(ssAuth);
        Session.Connection.Commands().Submit(std::move(apop));
    });
}

void TLogin::StartSasl(bool renewToken)
{
    if (ReportUnencrypted())
        return;
    Session.View.ShowStatus("Logging in...");
    const std::string mechanism = Choice.Mechanism;
    const std::string &user = Session.FAccount.User;
    auto run = [this](std::unique_ptr<ISaslMechanism> chosen) {
        Sasl.Start(std::move(chosen), [this](const TSaslLogin::TResult &result) { HandleSaslResult(result); });
    };
    if (!Choice.UsesToken()) {
        Session.BeginWait(ssAuth);
        AskPassword([mechanism, user, run, nonce = Session.ScramNonce](const std::string &password) {
            run(PasswordMechanism(mechanism, user, password, nonce));
        });
        return;
    }
    // A sign-in in the browser may take the user minutes: no watchdog
    // while the token is asked for.
    Session.EndWait();
    Session.View.ShowStatus("Waiting for the OAuth2 sign-in...");
    const std::string host = Session.Connect.Host();
    uint16_t port = 0;
    const std::string &portText = Session.Connect.Port();
    std::from_chars(portText.data(), portText.data() + portText.size(), port);
    AskToken(renewToken, [this, mechanism, user, host, port, run](const ICredentialsSource::TToken &token) {
        if (!token.AccessToken) {
            Session.View.ProgressHide();
            Session.Report(TOutcomeKind::AuthRefused,
                           token.Error.empty() ? std::string("No OAuth2 access token for this account") : token.Error);
            return;
        }
        Session.View.ShowStatus("Logging in...");
        run(TokenMechanism(mechanism, user, *token.AccessToken, host, port));
    });
}

void TLogin::HandleSaslResult(const TSaslLogin::TResult &result)
{
    switch (result.Kind) {
    case TSaslLogin::TResult::Accepted:
        LoginAccepted();
        return;
    case TSaslLogin::TResult::Cancelled:
        Session.EndWait();
        Session.View.ProgressHide();
        Session.Report(TOutcomeKind::ProtocolError, result.Error, result.Line);
        return;
    case TSaslLogin::TResult::Refused:
        break;
    }
    if (Choice.UsesToken()) {
        // A token the server refuses may have been revoked or expired
        // early: one renewed token is tried before the user is told.
        if (!TokenRenewed) {
            TokenRenewed = true;
            StartSasl(true);
            return;
        }
        ReportRefused(RefusedTokenText(result.Line, result.ServerError), result.Line);
        return;
    }
    ReportRefused(RefusedText(result.Line, "Invalid password"), result.Line);
}

void TLogin::LoginAccepted()
{
    // What the server can do once logged in: PIPELINING, above all.
    LoggedIn = true;
    SendCapa();
}

std::string TLogin::RefusedText(const std::string &line, const std::string &fallback) const
{
    return RefusalText(line, fallback, Session.Connection.Capabilities().LoginDelay());
}

void TLogin::ReportRefused(const std::string &text, const std::string &line, bool user)
{
    Session.EndWait();
    Session.View.ProgressHide();
    Session.Report(TOutcomeKind::AuthRefused, text, line);
    Session.View.FocusField(user ? afUser : afPass);
}
