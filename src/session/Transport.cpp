// The session's side of the connection: what each of its events means for
// the dialogue, and how every way it ends reaches the status.
#include "session/Session.h"

#include "session/MessageViewer.h"
#include "session/SessionView.h"
#include "session/WinsockErrors.h"

void TSession::StartWinsock()
{
    const int result = Connection.Startup();
    if (result == 0)
        View.ShowStatus("Ready");
    else
        ReportSocketError(result, TOutcomeKind::Unreachable);
}

void TSession::StopWinsock()
{
    Connection.Cleanup();
}

void TSession::ReportSocketError(int code, TOutcomeKind kind)
{
    if (code == Winsock::WSAEWOULDBLOCK)
        return;
    EndWait();
    Report(kind, std::to_string(code) + ": " + WinsockErrorName(code));
}

void TSession::SocketFailed(int code)
{
    ReportSocketError(code);
}

void TSession::UncaughtError(const std::string &message)
{
    View.ReportUncaughtError(message);
}

void TSession::Activity(bool read)
{
    View.Flash(read ? alRead : alWrite);
}

void TSession::ButtonConnClick()
{
    // A lookup or connect under way is left to finish or time out; a second
    // attempt would take over its notifications.
    if (FState == ssLookup || FState == ssConnecting)
        return;
    if (FConnected) {
        if (Disconnect())
            Announce(TOutcomeKind::Done);
    } else
        ConnectToServer();
}

void TSession::ConnectToServer()
{
    FAccount = AccountFromView();
    ActiveRules = AllRules.For(FAccount.User + "@" + FAccount.Server);
    Connect.Start();
}

void TSession::TimerAttemptTimer()
{
    Connect.AttemptDelayPassed();
}

void TSession::LookupFinished(int error)
{
    Connect.LookupFinished(error);
}

void TSession::ConnectFinished(int error)
{
    Connect.ConnectFinished(error);
}

void TSession::HandleConnected()
{
    View.ShowStatus("Connected");
    FConnected = true;
    View.SetConnectButton("Dis&connect", false);
    // Connected, the button disconnects whatever the fields hold.
    View.SetConnectEnabled(true);
    if (FAccount.Security == secTls)
        HandleEncrypted();
    Login.Start();
    Connection.StartReading();
}

void TSession::ConnectionClosed(int error)
{
    const std::string note = EndConnection();
    if (error != 0)
        View.ShowError(std::to_string(error) + ": " + WinsockErrorName(error) + note);
    else
        View.ShowStatus("Connection closed by host" + note);
    Announce(TOutcomeKind::ConnectionLost);
}

void TSession::ReplyTooLong()
{
    AbortConnection(TOutcomeKind::CapExceeded, TooLongReason(Connection.Pending().size()));
}

std::string TSession::TooLongReason(size_t lineBytes) const
{
    const size_t limit = Connection.Commands().LineLimit();
    if (limit > 0 && lineBytes > limit)
        return "The server sent a line of more than " + std::to_string(limit) + " bytes";
    return "The server's answer is longer than the message it announced";
}

void TSession::AbortConnection(TOutcomeKind kind, const std::string &reason)
{
    Report(kind, reason + EndConnection());
}

std::string TSession::EndConnection()
{
    const std::string note = LostWorkNote();
    // Each command still waiting is told once, before the socket goes.
    Connection.Commands().Abandon();
    if (Connection.IsOpen())
        Connection.Close();
    Login.Stop();
    Read.Forget();
    RestoreUncommittedRows();
    ResetSession();
    return note;
}

size_t TSession::ReplyRoom() const
{
    return Connection.Commands().ReplyRoom();
}

std::string TSession::LostWorkNote() const
{
    switch (FState) {
    case ssStat:
    case ssListReply:
    case ssListing:
        return " - the list is incomplete";
    case ssTopReply:
    case ssHeaders:
        return " - the headers are incomplete";
    case ssRetrReply:
    case ssReading:
        return " - the message is incomplete";
    case ssQuit:
        return " - the server did not confirm the deletions";
    default:
        break;
    }
    if (FState == ssDelete || Deletes.HasMarks() || !UncommittedRows.empty())
        return " - nothing was deleted";
    return {};
}

bool TSession::Disconnect()
{
    if (View.ApplyEnabled() && !View.ConfirmDisconnect())
        return false;
    Connection.CancelBlockingCall();
    // The server may have closed while the question was open, which
    // closed the connection already.
    View.ShowStatus("Disconnected" + EndConnection());
    return true;
}

void TSession::ResetSession()
{
    FConnected = false;
    View.SetEncryption({});
    EndWait();
    View.ProgressHide();
    View.SetConnectButton("&Connect", true);
    View.SetDeleteEnabled(false);
    View.SetReadEnabled(false);
    View.SetApplyEnabled(false);
    View.SetUndeleteEnabled(false);
    View.UpdateConnectButton();
}
