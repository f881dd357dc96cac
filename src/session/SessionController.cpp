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
    case ssStls:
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
    : QObject(parent), View(view), Messages(view.Messages()), Timer(timer), Connection(sockets, *this)
{}

TSession::~TSession() = default;

void TSession::SetState(TSessionState state)
{
    const TSessionState before = FState;
    FState = state;
    if (state != before)
        emit stateChanged(state, before);
}

void TSession::BeginWait(TSessionState state)
{
    SetState(state);
    FWaitTicks = 0;
    View.SetBusy(true);
    // Only real changes reach the timer, so a running one keeps its phase.
    if (Timer.Interval() != WaitTimerInterval)
        Timer.SetInterval(WaitTimerInterval);
    if (!Timer.Enabled())
        Timer.SetEnabled(true);
}

void TSession::EndWait()
{
    FLastState = FState;
    SetState(ssIdle);
    if (Timer.Enabled())
        Timer.SetEnabled(false);
    View.SetBusy(false);
}

// What each state waits for, the answer that moves it on, and what it sends.
// Lines of a multi-line answer (ssListing, ssHeaders, ssReading) are data
// until "." alone; every other line is a status reply.
//   ssGreeting   +OK -> ssUser, sends USER (STARTTLS: ssCapaReply, sends CAPA)
//                -ERR -> closed, the server's words
//   ssCapaReply  +OK -> ssCapa                     -ERR -> closed (STLS not offered)
//   ssCapa       a line -> a capability; "." -> ssStls, sends STLS (if listed, else
//                closed), or after the handshake ssUser, sends USER
//   ssStls       +OK -> ssHandshake, TLS begins    -ERR -> closed
//   ssHandshake  done -> ssCapaReply, sends CAPA   failed -> closed; an untrusted
//                certificate is put to the user
//   ssUser       +OK -> ssPass, sends PASS         -ERR -> idle, the server's words
//   ssPass       +OK -> ssCapaReply, sends CAPA    -ERR -> idle; Enter repeats USER and PASS
//   (after the login) ssCapaReply +OK, ssCapa "." -> ssStat, sends STAT; PIPELINING listed:
//                TOP and DELE go out in a window; -ERR -> ssStat, one at a time
//   ssStat       +OK n>0 -> ssListReply, sends LIST; +OK 0 -> idle; no count -> closed
//   ssListReply  +OK -> ssListing                  -ERR -> idle
//   ssListing    a line -> a row; "." -> ssTopReply with a TOP (headers wanted), else idle
//   ssTopReply   +OK -> ssHeaders                  -ERR -> the next answer (three at the start: idle)
//   ssHeaders    a line -> maybe a cell; "." -> the next answer, a TOP more in the
//                window, or idle after the last
//   ssRetrReply  +OK -> ssReading, the viewer opens -ERR -> idle, the viewer goes
//   ssReading    a line -> the viewer; "." -> idle
//   ssDelete     +OK -> the row marked, a DELE more in the window, or idle
//                -ERR -> nothing more sent; idle once the last in flight is answered
//   ssQuit       +OK -> closed, deletions committed              -ERR -> closed, not committed
// The watchdog closes the connection after 30 s without an answer in any of them.
// Each line of a multi-line answer (CAPA, LIST, TOP, RETR) is data,
// whatever it starts with; "." alone ends the answer and a leading dot is
// byte-stuffing (RFC 1939 section 3). Every other line is a status reply.
void TSession::HandleLine(const std::string &line)
{
    if (FState == ssCapa) {
        if (line == ".")
            HandleCapaEnd();
        else
            HandleCapaLine(!line.empty() && line.front() == '.' ? line.substr(1) : line);
        return;
    }
    if (InMultiLineAnswer()) {
        const bool end = line == ".";
        const std::string data = !end && !line.empty() && line.front() == '.' ? line.substr(1) : line;
        if (!end)
            CountAnswerBytes(line.size() + 2);
        if (!Connection.IsOpen())
            return; // the answer outgrew its limit
        if (FState == ssListing)
            end ? HandleListEnd() : HandleListLine(data);
        else if (FState == ssHeaders)
            end ? AnswerHeader() : HandleHeaderLine(data);
        else
            HandleMessageLine(data, end);
        return;
    }

    if (LogsServerLines(FState))
        View.LogLine("<Server> " + line);

    const std::string word = ExtractWord(line, 1, ' ');
    if (word == "+OK") {
        switch (FState) {
        case ssGreeting:
            HandleGreeting();
            break;
        case ssCapaReply:
            BeginWait(ssCapa);
            break;
        case ssStls:
            HandleStlsReply();
            break;
        case ssUser:
            SendPass();
            break;
        case ssPass:
            PassRefused = false;
            // What the server can do once logged in: PIPELINING, above all.
            LoggedIn = true;
            SendCapa();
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
    switch (FState) {
    case ssGreeting:
        AbortConnection(ServerReason(line, "The server refused the connection"));
        break;
    case ssCapaReply:
        if (LoggedIn) {
            // No CAPA: one command at a time, as RFC 1939 has it.
            Pipelining = false;
            SendStat();
            break;
        }
        AbortConnection("The server does not offer STARTTLS (CAPA refused: " + ServerReason(line, "no reason given") +
                        ")");
        break;
    case ssStls:
        AbortConnection("The server refused STARTTLS: " + ServerReason(line, "no reason given"));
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
    const bool user = FState == ssUser;
    if (!user)
        PassRefused = true;
    EndWait();
    View.ProgressHide();
    View.ShowError(ServerReason(line, user ? "Invalid username" : "Invalid password"));
    View.FocusField(user ? afUser : afPass);
}

bool TSession::MaySendCredentials() const
{
    return View.Security() == secNone || (Connection.IsOpen() && View.Encrypted());
}

void TSession::SendUser()
{
    if (!MaySendCredentials()) {
        View.ShowError("The connection is not encrypted; the user name and password are not sent");
        return;
    }
    View.ShowStatus("Logging in...");
    View.ProgressStart(2);
    View.ProgressStep();
    BeginWait(ssUser);
    Connection.SendCommand("user " + View.FieldText(afUser));
}

void TSession::SendPass()
{
    if (!MaySendCredentials()) {
        View.ShowError("The connection is not encrypted; the user name and password are not sent");
        return;
    }
    View.ProgressStep();
    BeginWait(ssPass);
    Connection.SendCommand("pass " + View.FieldText(afPass));
}

void TSession::SendStat()
{
    View.ShowStatus("Checking messages...");
    Connection.SendCommand("stat");
    BeginWait(ssStat);
}

void TSession::SendList()
{
    Connection.SendCommand("list");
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
    FListFresh = true;
    FApplyArmed = false;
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
    if (FState == ssIdle && key == CR)
        SendUser();
}

void TSession::EditPassKeyPress(char key)
{
    if (FState != ssIdle || key != CR)
        return;
    // After a refused PASS the server has forgotten the USER (RFC 1939
    // section 7), so the retry starts the login again on this connection.
    if (PassRefused && FConnected)
        SendUser();
    else
        SendPass();
}

void TSession::EditReqChange()
{
    // While connected the button disconnects, whatever the fields hold.
    if (!FConnected)
        View.UpdateConnectButton();
}
