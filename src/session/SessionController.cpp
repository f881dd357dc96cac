// Login, STAT and LIST (RFC 1939, sections 4 and 5), and the two
// operations through which every wait for the network is entered and left.
#include "session/Session.h"

#include "decode/TextUtils.h"
#include "session/MessageList.h"
#include "session/ServerReply.h"
#include "session/SessionView.h"
#include "session/WaitTimer.h"

#include <algorithm>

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

// Each line of a multi-line answer (LIST, TOP, RETR) is data, whatever it
// starts with; "." alone ends the answer and a leading dot is byte-stuffing
// (RFC 1939 section 3). Every other line is a status reply.
void TSession::HandleLine(const std::string &line)
{
    if (InMultiLineAnswer()) {
        const bool end = line == ".";
        const std::string data = !end && !line.empty() && line.front() == '.' ? line.substr(1) : line;
        if (!end)
            CountAnswerBytes(line.size() + 2);
        if (Sock == 0)
            return; // the answer outgrew its limit
        if (State == ssListing)
            end ? HandleListEnd() : HandleListLine(data);
        else if (State == ssHeaders)
            end ? RequestNextHeader() : HandleHeaderLine(data);
        else
            HandleMessageLine(data, end);
        return;
    }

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
            PassRefused = false;
            SendStat();
            break;
        case ssStat:
            HandleStatReply(line);
            break;
        case ssListReply:
            BeginWait(ssListing);
            break;
        case ssTopReply:
            TopAnswered = true;
            BeginWait(ssHeaders);
            break;
        case ssRetrReply:
            ShowViewer();
            break;
        case ssDelete:
            HandleDeleteReply();
            break;
        case ssQuit:
            HandleQuitReply();
            break;
        default:
            break;
        }
    } else if (word == "-ERR") {
        HandleErrorReply(line);
    }
}

void TSession::HandleErrorReply(const std::string &line)
{
    switch (State) {
    case ssGreeting:
        AbortConnection(ServerReason(line, "The server refused the connection"));
        break;
    case ssUser:
    case ssPass:
        ReportLoginRefused(line);
        break;
    case ssStat:
    case ssListReply:
        EndWait();
        View.ProgressHide();
        View.ShowError(ServerReason(line, "The server refused to list the messages"));
        break;
    case ssTopReply:
        HandleTopRefused(line);
        break;
    case ssRetrReply:
        HandleRetrRefused(line);
        break;
    case ssDelete:
        HandleDeleteRefused(line);
        break;
    case ssQuit:
        HandleQuitRefused(line);
        break;
    default:
        break;
    }
}

void TSession::ReportLoginRefused(const std::string &line)
{
    const bool user = State == ssUser;
    if (!user)
        PassRefused = true;
    EndWait();
    View.ProgressHide();
    View.ShowError(ServerReason(line, user ? "Invalid username" : "Invalid password"));
    View.FocusField(user ? afUser : afPass);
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

void TSession::HandleStatReply(const std::string &line)
{
    const auto count = ParseInteger(ExtractWord(line, 2, ' '));
    if (!count) {
        ReportBadStatReply(line);
        return;
    }
    Remaining = *count;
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
    UncommittedRows.clear();
    Messages.Reserve(Remaining);
    SendList();
}

void TSession::ReportBadStatReply(const std::string &line)
{
    // Without a count there is nothing to list; the box and the status say
    // what the server sent, and the connection ends.
    const std::string text = "The server's answer to STAT gives no message count: \"" + line + "\"";
    AbortConnection(text);
    View.ReportUncaughtError(text);
}

void TSession::HandleListLine(const std::string &line)
{
    BeginWait(ssListing);
    if (Messages.Count() >= std::max(Remaining, 0) || Messages.Count() >= MaxListedMessages) {
        AbortConnection("The server listed more messages than it counted");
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
    if (State != ssIdle || key != CR)
        return;
    // After a refused PASS the server has forgotten the USER (RFC 1939
    // section 7), so the retry starts the login again on this connection.
    if (PassRefused && Connected)
        SendUser();
    else
        SendPass();
}

void TSession::EditReqChange()
{
    // While connected the button disconnects, whatever the fields hold.
    if (!Connected)
        View.UpdateConnectButton();
}
