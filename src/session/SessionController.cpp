// The state and its one writer, where the connection's lines meet the
// dialogue, and the user's events that start an operation.
#include "session/Session.h"

#include "decode/TextUtils.h"
#include "session/ServerReply.h"
#include "session/SessionView.h"
#include "session/WaitTimer.h"

namespace {

constexpr char CR = 13;

} // namespace

TSession::TSession(TSessionView &view, ISocketLayer &sockets, IWaitTimer &timer, QObject *parent)
    : QObject(parent), View(view), Messages(view.Messages()), Timer(timer), Connection(sockets, *this)
{
    Connection.Commands().LogReply = [this](const std::string &line) { View.LogLine("<Server> " + line); };
    // The list shows each Date as the user's local date and time.
    Messages.SetDateText([this](double utcValue) {
        return FormatDateTime ? FormatDateTime(LocalTime(utcValue)) : LocalDateTimeText(utcValue);
    });
}

TSession::~TSession()
{
    Messages.SetDateText({});
}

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

// What each state waits for, the answer that moves it on, and what it sends;
// the command that was sent takes its answer from the connection's queue.
//   ssGreeting   +OK -> ssCapaReply, sends CAPA   -ERR -> closed, the server's words
//   ssCapaReply  +OK -> ssCapa                     -ERR -> the sign-in (STARTTLS: closed)
//   ssCapa       a line -> a capability; "." -> ssStls, sends STLS (STARTTLS before the
//                handshake; closed when not listed), else the sign-in the account's
//                method chooses (closed when the server lacks a chosen one)
//   ssStls       +OK -> ssHandshake, TLS begins    -ERR -> closed
//   ssHandshake  done -> ssCapaReply, sends CAPA   failed -> closed; an untrusted
//                certificate is put to the user
//   (sign-in)    USER and PASS: ssUser, ssPass; AUTH or APOP: ssAuth
//   ssUser       +OK -> ssPass, sends PASS         -ERR -> idle, the server's words
//   ssPass       +OK -> ssCapaReply, sends CAPA    -ERR -> idle; Enter repeats USER and PASS
//   ssAuth       "+ " -> the mechanism's answer, or "*"; a server that fails its proof: closed
//                +OK -> ssCapaReply, sends CAPA    -ERR -> idle (a refused token: renewed
//                once, AUTH again); Enter signs in again
//   (after the login) ssCapaReply +OK, ssCapa "." -> ssStat, sends STAT; PIPELINING listed:
//                TOP and DELE go out in a window; UTF8 listed: ssCapa, sends UTF8, and
//                +OK or -ERR -> ssStat; CAPA -ERR -> ssStat, one at a time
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
//   ssRset       +OK -> ssDelete, the DELE commands that stay go out again, or idle
//                -ERR -> idle, every deletion stands
//   ssQuit       +OK -> closed, deletions committed              -ERR -> closed, not committed
// The watchdog closes the connection after 30 s without an answer in any of them.
void TSession::HandleLine(const std::string &line)
{
    if (!Connection.Commands().HandleLine(line))
        AbortConnection(TOutcomeKind::CapExceeded, TooLongReason(line.size()));
}

void TSession::FinishListing()
{
    EndWait();
    View.ProgressHide();
    if (JudgeRowsWhenIdle)
        JudgeRows();
    // With rules, the count says how many of the rows they marked.
    if (RulesOn() && Messages.Count() > 0)
        View.ShowStatus(CountPhrase(Messages.Count(), "message", "messages") + ", " +
                        std::to_string(Messages.MarkedCount()) + " marked by rules");
    else
        View.ShowMessageCount();
    Announce(TOutcomeKind::Done);
}

void TSession::Report(TOutcomeKind kind, const std::string &text, const std::string &replyLine)
{
    if (kind == TOutcomeKind::Done)
        View.ShowStatus(text);
    else
        View.ShowError(text);
    Announce(kind, replyLine);
}

void TSession::Announce(TOutcomeKind kind, const std::string &replyLine)
{
    FLastOutcome = {kind, ResponseCode(replyLine), Connection.Capabilities().LoginDelay().value_or(0),
                    View.StatusText()};
    emit operationEnded(FLastOutcome);
}

TAccount TSession::AccountFromView() const
{
    TAccount account;
    account.Server = View.FieldText(afServer);
    account.Security = View.Security();
    account.User = View.FieldText(afUser);
    account.Provider = View.Provider();
    account.ProviderWantsOAuth2 = View.ProviderWantsOAuth2();
    account.Login = View.Login();
    account.Pins = View.PinnedCertificates();
    return account;
}

void TSession::RequestPassword(ICredentialsSource::TAnswered answered)
{
    if (Credentials)
        Credentials->RequestPassword(FAccount, std::move(answered));
    else
        answered(View.FieldText(afPass));
}

void TSession::RequestToken(bool renew, ICredentialsSource::TTokenAnswered answered)
{
    if (Credentials)
        Credentials->RequestToken(FAccount, renew, std::move(answered));
    else
        answered({std::nullopt, "No OAuth2 sign-in is set up for this account"});
}

void TSession::EditUserKeyPress(char key)
{
    if (FState != ssIdle || key != CR)
        return;
    // A name mended after a refusal is the one sent; the rest of the
    // account stays the one the connection was made for.
    FAccount.User = View.FieldText(afUser);
    Login.UserEnter();
}

void TSession::EditPassKeyPress(char key)
{
    if (FState != ssIdle || key != CR)
        return;
    FAccount.User = View.FieldText(afUser);
    Login.PasswordEnter();
}

void TSession::EditReqChange()
{
    // While connected the button disconnects, whatever the fields hold.
    if (!FConnected)
        View.UpdateConnectButton();
}

void TSession::CheckBoxHdrClick()
{
    if (FConnected && View.HeadersWanted() && FListFresh && FState == ssIdle && Messages.Count() > 0)
        Headers.Start();
}
