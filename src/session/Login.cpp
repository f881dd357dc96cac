// The login: greeting, STLS (RFC 2595), USER and PASS (RFC 1939 section 7),
// and CAPA (RFC 2449) before STLS and after the login. USER and PASS go out
// only over an encrypted connection, unless the user chose no security.
// UTF8 (RFC 6856) goes out after the login when CAPA lists it.
#include "session/Login.h"

#include "session/ServerReply.h"
#include "session/Session.h"
#include "session/SessionView.h"

void TLogin::Start()
{
    PassRefused = false;
    LoggedIn = false;
    Session.Connection.Commands().SetPipelining(false);
    Session.BeginWait(ssGreeting);
    TPop3Command greeting;
    greeting.LogsReply = true;
    greeting.Status = [this](const std::string &line, bool ok) { HandleGreeting(line, ok); };
    Session.Connection.Commands().Submit(std::move(greeting));
}

void TLogin::Stop()
{
    PasswordAsked.reset();
}

void TLogin::HandleGreeting(const std::string &line, bool ok)
{
    if (!ok) {
        Session.AbortConnection(TOutcomeKind::Refused, ServerReason(line, "The server refused the connection"));
        return;
    }
    switch (Session.FAccount.Security) {
    case secStartTls:
        if (!Session.Connection.Encrypted()) {
            SendCapa();
            return;
        }
        break;
    case secNone:
        Session.View.LogLine("Security: none - the password is sent unencrypted");
        break;
    case secTls:
        break;
    }
    SendUser();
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
    Session.AbortConnection(TOutcomeKind::TlsRefused, "The server does not offer STARTTLS (CAPA refused: " +
                                                          ServerReason(line, "no reason given") + ")");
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
    if (Session.Connection.Encrypted()) {
        SendUser();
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
    SendUser();
}

void TLogin::PasswordEnter()
{
    // After a refused PASS the server has forgotten the USER (RFC 1939
    // section 7), so the retry starts the login again on this connection.
    if (PassRefused && Session.FConnected)
        SendUser();
    else
        SendPass();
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
        ReportRefused(line, true);
}

void TLogin::SendPass()
{
    if (ReportUnencrypted())
        return;
    // The answer may come later (a keyring); one that comes after the
    // connection ended, or after a newer request, is dropped.
    auto asked = std::make_shared<bool>(true);
    PasswordAsked = asked;
    Session.RequestPassword([this, weak = std::weak_ptr<bool>(asked)](const std::optional<std::string> &password) {
        const auto current = weak.lock();
        if (!current || current != PasswordAsked)
            return;
        PasswordAsked.reset();
        Session.View.ProgressStep();
        Session.BeginWait(ssPass);
        TPop3Command pass;
        pass.Text = "pass " + password.value_or(std::string());
        pass.Secret = true;
        pass.LogsReply = true;
        pass.Status = [this](const std::string &reply, bool ok) { HandlePassReply(reply, ok); };
        Session.Connection.Commands().Submit(std::move(pass));
    });
}

void TLogin::HandlePassReply(const std::string &line, bool ok)
{
    if (!ok) {
        ReportRefused(line, false);
        return;
    }
    PassRefused = false;
    // What the server can do once logged in: PIPELINING, above all.
    LoggedIn = true;
    SendCapa();
}

void TLogin::ReportRefused(const std::string &line, bool user)
{
    if (!user)
        PassRefused = true;
    Session.EndWait();
    Session.View.ProgressHide();
    Session.Report(TOutcomeKind::AuthRefused, ServerReason(line, user ? "Invalid username" : "Invalid password"), line);
    Session.View.FocusField(user ? afUser : afPass);
}
