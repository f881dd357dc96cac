// Login, STAT and LIST (RFC 1939, sections 4 and 5), and the two
// operations through which every wait for the network is entered and left.
#include "session/Session.h"

#include "decode/TextUtils.h"
#include "session/MessageList.h"
#include "session/SessionView.h"
#include "session/WaitTimer.h"

namespace {

constexpr char CR = 13;

// States in which each server line is written to the log.
bool LogsServerLines(TSessionState state)
{
    switch (state) {
    case ssGreeting:
    case ssUser:
    case ssPass:
    case ssStat:
    case ssRetrReply:
    case ssDelete:
    case ssQuit:
        return true;
    default:
        return false;
    }
}

} // namespace

TSession::TSession(TSessionView &view, ISocketLayer &sockets, IWaitTimer &timer, QObject *parent)
    : QObject(parent), View(view), Messages(view.Messages()), Sockets(sockets), Timer(timer)
{
    Sockets.SetEventSink(this);
}

TSession::~TSession()
{
    Sockets.SetEventSink(nullptr);
}

void TSession::BeginWait(TSessionState state)
{
    State = state;
    WaitTicks = 0;
    View.SetBusy(true);
    // Only real changes reach the timer, so a running one keeps its phase.
    if (Timer.Interval() != WaitTimerInterval)
        Timer.SetInterval(WaitTimerInterval);
    if (!Timer.Enabled())
        Timer.SetEnabled(true);
}

void TSession::EndWait()
{
    LastState = State;
    State = ssIdle;
    if (Timer.Enabled())
        Timer.SetEnabled(false);
    View.SetBusy(false);
}

void TSession::HandleLine(const std::string &line)
{
    if (LogsServerLines(State))
        View.LogLine("<Server> " + line);

    const std::string word = ExtractWord(line, 1, ' ');
    if (word == "+OK") {
        switch (State) {
        case ssGreeting:
            SendUser();
            break;
        case ssUser:
            SendPass();
            break;
        case ssPass:
            SendStat();
            break;
        case ssStat:
            HandleStatReply(line);
            break;
        case ssListReply:
            BeginWait(ssListing);
            break;
        case ssTopReply:
            BeginWait(ssHeaders);
            break;
        case ssRetrReply:
            ShowViewer();
            break;
        case ssDelete:
            HandleDeleteReply();
            break;
        case ssQuit:
            // The server closes the connection next, which ends the wait.
            View.ShowStatus("Changes applied");
            break;
        default:
            break;
        }
    } else if (word == "-ERR") {
        // Elsewhere an error reply changes nothing; the timeout follows.
        if (State == ssUser)
            ReportInvalidUser();
        else if (State == ssPass)
            ReportInvalidPassword();
    } else if (State == ssListing) {
        HandleListLine(line);
    } else if (State == ssHeaders) {
        HandleHeaderLine(line);
    } else if (State == ssReading) {
        HandleMessageLine(line);
    }
}

void TSession::SendUser()
{
    View.ShowStatus("Logging in...");
    View.ProgressStart(2);
    View.ProgressStep();
    BeginWait(ssUser);
    SendCommand("user " + View.FieldText(afUser));
}

void TSession::SendPass()
{
    View.ProgressStep();
    BeginWait(ssPass);
    SendCommand("pass " + View.FieldText(afPass));
}

void TSession::SendStat()
{
    View.ShowStatus("Checking messages...");
    SendCommand("stat");
    BeginWait(ssStat);
}

void TSession::SendList()
{
    SendCommand("list");
    BeginWait(ssListReply);
}

void TSession::ReportInvalidUser()
{
    EndWait();
    View.ShowError("Invalid username");
    View.FocusField(afUser);
}

void TSession::ReportInvalidPassword()
{
    EndWait();
    View.ShowError("Invalid password");
    View.FocusField(afPass);
}

void TSession::HandleStatReply(const std::string &line)
{
    // A count that does not convert raises out of HandleLine; the state
    // stays ssStat and the timeout follows.
    Remaining = ParseIntegerOrRaise(ExtractWord(line, 2, ' '));
    if (Remaining < 1) {
        EndWait();
        View.ProgressHide();
        View.ShowMessageCount();
        return;
    }
    View.ProgressStart(Remaining);
    ListFresh = true;
    ApplyArmed = false;
    View.SetDeleteEnabled(true);
    View.SetReadEnabled(true);
    Messages.Clear();
    Messages.Reserve(Remaining);
    SendList();
}

void TSession::HandleListLine(const std::string &line)
{
    BeginWait(ssListing);
    if (line == ".") {
        HandleListEnd();
        return;
    }
    View.ProgressStep();
    Messages.AddRow({ExtractWord(line, 1, ' '), ExtractWord(line, 2, ' '), "-", "-", "-"});
}

void TSession::HandleListEnd()
{
    // The whole list is on screen when the count or the headers follow.
    Messages.AnnounceRows();
    // Read now, so ticking the box while the list arrives is enough.
    if (View.HeadersWanted())
        StartHeaderRetrieval();
    else
        FinishListing();
}

void TSession::FinishListing()
{
    EndWait();
    View.ProgressHide();
    View.ShowMessageCount();
}

void TSession::EditUserKeyPress(char key)
{
    if (State == ssIdle && key == CR)
        SendUser();
}

void TSession::EditPassKeyPress(char key)
{
    if (State == ssIdle && key == CR)
        SendPass();
}

void TSession::EditReqChange()
{
    if (!Connected)
        View.UpdateConnectButton();
}
