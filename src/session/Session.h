#pragma once

#include "session/Account.h"
#include "session/CommandQueue.h"
#include "session/ConnectAttempt.h"
#include "session/Connection.h"
#include "session/CredentialsSource.h"
#include "session/DateTimeText.h"
#include "session/DeleteRun.h"
#include "session/HeaderRun.h"
#include "session/Listing.h"
#include "session/Login.h"
#include "session/MessageList.h"
#include "session/MessageRetrieval.h"
#include "session/Outcome.h"
#include "session/SessionState.h"
#include "session/UndeleteRun.h"

#include "rules/RuleSet.h"

#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class IMessageViewer;
class IWaitTimer;
class ISocketLayer;
class TSessionView;

// The client side of the POP3 dialogue (RFC 1939) over one connection. The
// connection carries the bytes and matches each answer to its command; the
// operations (connect attempt, login, listing, header run, delete run,
// undelete run, read) each own their working fields and submit the
// commands. The session keeps what spans them: the handlers of the user's
// events, the account it was given, the state and its one writer (BeginWait
// and EndWait, which announce it), the watchdog, and the rows deleted but
// not yet committed by QUIT, with the delete runs that deleted them.
class TSession : public QObject, private IConnectionEvents
{
    Q_OBJECT

public:
    TSession(TSessionView &view, ISocketLayer &sockets, IWaitTimer &timer, QObject *parent = nullptr);
    ~TSession() override;

    // Makes a new hidden viewer owned by the main window.
    using TViewerFactory = std::function<IMessageViewer *()>;
    // The local zone's offset from UTC in minutes, east positive, at an
    // instant given as a date-time value in UTC.
    using TUtcOffset = std::function<int(double utcValue)>;
    // A date-time value as the user's short date and long time, the time
    // left out at midnight.
    using TDateFormatter = std::function<std::string(double value)>;

    // The timer of the delay after which a name's next address is tried
    // beside the attempts under way (it ticks every
    // TConnectAttempt::AttemptDelay while enabled). Without one, the next
    // address waits until the attempt before it has failed or timed out.
    void SetAttemptTimer(IWaitTimer *timer) { AttemptTimer = timer; }
    void SetViewerFactory(TViewerFactory factory) { CreateViewer = std::move(factory); }
    void SetUtcOffset(TUtcOffset offset) { UtcOffsetAt = std::move(offset); }
    void SetDateFormatter(TDateFormatter formatter) { FormatDateTime = std::move(formatter); }
    // How many bytes of a message a viewer holds; a larger message is
    // offered to be saved to a file.
    void SetMessageRoom(size_t bytes) { FMessageRoom = std::max<size_t>(bytes, 1); }
    size_t MessageRoom() const { return FMessageRoom; }
    // Where the login gets the password; without one, the password field.
    void SetCredentialsSource(ICredentialsSource *source) { Credentials = source; }
    // The client nonce of every SCRAM exchange, for a test that replays a
    // known one; empty (the default) makes a random nonce each time.
    void SetScramNonce(std::string nonce) { ScramNonce = std::move(nonce); }
    // Now, as a date-time value in UTC: what the rules measure age from.
    using TClock = std::function<double()>;
    void SetClock(TClock clock) { Now = std::move(clock); }

    // --- Rules (Rules.cpp)
    // The rules of every account; those of the connected account mark the
    // rows as their headers arrive. While rules apply, headers are fetched
    // whatever "&Get Headers" says, each keeping the fields the rules read.
    // New rules judge the rows on show again (and fetch their headers when
    // the list has none yet).
    void SetRules(TRuleSet rules);
    const TRuleSet &Rules() const { return AllRules; }
    // The rules for the account of the window or of the connection.
    TRuleSet AccountRules() const;
    // "user@server", as the keyring names an account.
    std::string AccountKey() const;
    // The accounts ("user@server") that chose to have the marked rows
    // deleted as soon as the rules have marked them; Apply still commits.
    void SetDeleteMarkedAutomatically(std::set<std::string> accounts) { AutomaticAccounts = std::move(accounts); }
    const std::set<std::string> &DeleteMarkedAutomatically() const { return AutomaticAccounts; }
    // "Delete marked": DELE for every row the rules marked for deletion.
    void ButtonDeleteMarkedClick();

    // --- The user's events
    void StartWinsock();
    void StopWinsock();
    void ButtonConnClick();
    // False when the user keeps the connection (deletions unapplied).
    bool Disconnect();
    void EditUserKeyPress(char key);
    void EditPassKeyPress(char key);
    // The text fields changed; enables Connect while disconnected.
    void EditReqChange();
    void CheckBoxHdrClick();
    void ButtonDeleteClick();
    void ButtonApplyClick();
    void ButtonReadClick();
    void ListViewDblClick();
    // A viewer asks whether it may close; refused for the one still reading.
    bool ViewerMayClose(const IMessageViewer *viewer) const { return Read.ViewerMayClose(viewer); }
    // A viewer was closed and freed by its owner.
    void ViewerClosed(const IMessageViewer *viewer) { Read.ViewerClosed(viewer); }
    // The watchdog's tick, every WaitTimerInterval milliseconds.
    void TimerTOTimer();
    // The attempt timer's tick.
    void TimerAttemptTimer();

    // --- What code may ask for
    // Deletes the rows at these positions, as Delete does with the
    // selection; only while connected and idle.
    void StartDeleteRun(std::vector<int> rows);
    // Takes back the deletion of these messages (numbers of rows deleted in
    // this connection), only while connected and idle: RSET, then DELE again
    // for every other deleted row. The rows come back to the list.
    void StartUndelete(const std::vector<std::string> &numbers);
    // Takes back the newest delete run whose rows are still deleted.
    void UndoLastDeleteRun();
    // The rows deleted in this connection and not yet committed by QUIT, in
    // the order they were deleted.
    const std::vector<TMessageRow> &DeletedRows() const { return UncommittedRows; }
    // The same in the server's order.
    std::vector<const TMessageRow *> DeletedRowsInOrder() const;
    // A deleted row in one line: its number, From and Subject.
    std::string DeletedRowText(const TMessageRow &row) const;
    // What Apply will commit, as the confirmation says it.
    std::string ApplyQuestion() const;

    // --- What may be read
    TSessionState State() const { return FState; }
    TSessionState LastState() const { return FLastState; }
    int32_t WaitTicks() const { return FWaitTicks; }
    bool Connected() const { return FConnected; }
    bool ListFresh() const { return FListFresh; }
    bool ApplyArmed() const { return FApplyArmed; }
    const TConnection &Link() const { return Connection; }
    // The account of the newest connect.
    const TAccount &Account() const { return FAccount; }
    // The viewer of the newest read, while the session holds it.
    const IMessageViewer *Reader() const { return Read.Reader(); }
    // How the newest operation ended; also announced by operationEnded.
    const TOperationOutcome &LastOutcome() const { return FLastOutcome; }

    static constexpr int WaitTimerInterval = 500;
    static constexpr int TimeoutTicks = 60;
    // A connect attempt with further addresses after it is given up after
    // 10 seconds, so that an address that swallows the attempt does not
    // hold the next one back for long; the last attempt has the full time.
    static constexpr int ConnectTryTicks = 20;
    // A server that sends a line now and then restarts the wait at every
    // line; an answer as a whole must come at this many bytes a second
    // once TimeoutTicks have passed since it was due.
    static constexpr size_t MinAnswerRate = 1024;

    // What one reply may be, so that no server can make memory grow without
    // limit; each operation gives its commands their budgets.
    static constexpr size_t MaxReplyLine = TCommandQueue::MaxReplyLine;
    static constexpr size_t MaxHeaderBlock = THeaderRun::MaxHeaderBlock;
    static constexpr size_t RetrMargin = TMessageRetrieval::RetrMargin;
    static constexpr int32_t MaxListedMessages = 5'000'000;

signals:
    void stateChanged(TSessionState now, TSessionState before);
    // An operation ended: its kind beside the status text it showed.
    void operationEnded(const TOperationOutcome &outcome);

private:
    friend class TConnectAttempt;
    friend class TLogin;
    friend class TListing;
    friend class THeaderRun;
    friend class TDeleteRun;
    friend class TUndeleteRun;
    friend class TMessageRetrieval;

    // --- Rules (Rules.cpp)
    // Whether rules apply to the connected account.
    bool RulesOn() const { return !ActiveRules.Empty(); }
    // The header fields a header run keeps: From, Subject, Date and what the
    // rules read.
    std::vector<std::string> HeaderFieldsWanted() const;
    // Judges the row at position by the rules; every row.
    void MarkByRules(int position);
    void JudgeRows();
    // The header run is over: the automatic delete of the marked rows
    // starts when the account chose it.
    void FinishMarking();

    // --- The one writer of the state.
    void BeginWait(TSessionState state);
    void EndWait();
    void SetState(TSessionState state);

    // --- How operations end (SessionController.cpp): the status shows the
    // text ("Error - " before it unless done), and the outcome is announced.
    void Report(TOutcomeKind kind, const std::string &text, const std::string &replyLine = {});
    void ReportDone(const std::string &text) { Report(TOutcomeKind::Done, text); }
    // Announces the outcome of the status already shown.
    void Announce(TOutcomeKind kind, const std::string &replyLine = {});

    // --- The dialogue (SessionController.cpp)
    void HandleLine(const std::string &line) override;
    // The list is complete, with or without its headers: the count shown.
    void FinishListing();
    // The password of the account, from the credentials source.
    void RequestPassword(ICredentialsSource::TAnswered answered);
    // An OAuth2 access token for the account, renewed after a refusal.
    void RequestToken(bool renew, ICredentialsSource::TTokenAnswered answered);
    // The account as the fields of the window have it now.
    TAccount AccountFromView() const;

    // --- TLS (Security.cpp)
    void TlsStarted(int error) override;
    void HandleEncrypted();
    // A handshake failed with error: a refused certificate is put to the
    // user, who may trust it and connect again.
    void HandleTlsFailure(int error);
    TTlsRequest TlsRequest() const;

    // --- Watchdog (Watchdog.cpp)
    void ResponseTimedOut();
    // Ends the connection when the answer awaited comes slower than
    // MinAnswerRate.
    void CheckAnswerPace();

    // --- Mailbox actions (MailboxActions.cpp)
    // Takes the rows the last delete run deleted off the list, kept for
    // QUIT, and arms Apply.
    void CommitDeleteRun(std::vector<int> done);
    // Puts back the rows whose deletion the server will not commit.
    void RestoreUncommittedRows();
    // Puts rows back into the list, which then shows the server's order.
    void PutBackRows(std::vector<TMessageRow> rows);
    // The end of an undelete run: after RSET (reset) the deleted rows but
    // those deleted again come back. Answers what the status says of it.
    std::string FinishUndelete(const std::vector<std::string> &deletedAgain, bool reset);
    // Undelete and Apply as the rows waiting for QUIT allow.
    void ShowUncommitted();
    void HandleQuitReply(const std::string &line, bool ok);

    // --- The connection's events (Transport.cpp)
    void ConnectToServer();
    void HandleConnected();
    void ResetSession();
    void ReportSocketError(int code, TOutcomeKind kind = TOutcomeKind::ConnectionLost);
    // Closes the connection without QUIT, so the server commits nothing,
    // and shows the reason as an error.
    void AbortConnection(TOutcomeKind kind, const std::string &reason);
    // Closes the connection without QUIT, puts back what it did not commit
    // and answers the note for the status text.
    std::string EndConnection();
    // The connection is gone without a committed QUIT: what that means for
    // a run, a listing or a read under way, added to the status text.
    std::string LostWorkNote() const;

    void LookupFinished(int error) override;
    void ConnectFinished(int error) override;
    void ConnectionClosed(int error) override;
    void SocketFailed(int code) override;
    void Activity(bool read) override;
    size_t ReplyRoom() const override;
    void ReplyTooLong() override;
    // Why the answer awaited broke its bounds with a line (or the line
    // still arriving) of lineBytes: its line limit or its budget.
    std::string TooLongReason(size_t lineBytes) const;
    void UncaughtError(const std::string &message) override;

    // --- Dates for the list (ListDates.cpp)
    double LocalTime(double utcValue) const;
    // The text of an instant in UTC, in the zone and locale of the system.
    std::string LocalDateTimeText(double utcValue);

    // --- The session variables
    TSessionState FState = ssIdle;
    TSessionState FLastState = ssIdle;
    int32_t FWaitTicks = 0;
    // Ticks since the answer of AnswerNumber became the one awaited.
    int64_t AnswerTicks = 0;
    uint64_t PacedAnswer = 0;
    bool FConnected = false;
    bool FListFresh = false;
    bool FApplyArmed = false;
    TAccount FAccount;
    size_t FMessageRoom = TMessageRetrieval::DefaultRoom;
    TOperationOutcome FLastOutcome;
    // Rows deleted on the server but not yet committed by QUIT, removed
    // from the list; they come back when the connection ends without it.
    std::vector<TMessageRow> UncommittedRows;
    // The message numbers each delete run deleted, oldest run first; only
    // numbers still in UncommittedRows, and no run left empty.
    std::vector<std::vector<std::string>> DeleteRuns;

    IWaitTimer *AttemptTimer = nullptr;
    TViewerFactory CreateViewer;
    ICredentialsSource *Credentials = nullptr;
    std::string ScramNonce;
    TUtcOffset UtcOffsetAt = [](double) { return 0; };
    TClock Now;
    TRuleSet AllRules;
    // The rules of the account connected to, taken at the connect.
    TRuleSet ActiveRules;
    // The rules changed while an operation was under way.
    bool JudgeRowsWhenIdle = false;
    std::set<std::string> AutomaticAccounts;
    // A formatter of local times set in place of LocalDateTimeText.
    TDateFormatter FormatDateTime;
    // The system locale's date format, made again when the locale changes
    // (looked at once a second at most).
    std::optional<TDateTimeText> DateText;
    std::chrono::steady_clock::time_point DateTextChecked;

    TSessionView &View;
    TMessageList &Messages;
    IWaitTimer &Timer;
    TConnection Connection;
    // Each answer is taken by the command that asked for it, and the
    // operations below submit them.
    TConnectAttempt Connect{*this};
    TLogin Login{*this};
    TListing Listing{*this};
    THeaderRun Headers{*this};
    TDeleteRun Deletes{*this};
    TUndeleteRun Undeletes{*this};
    TMessageRetrieval Read{*this};
};
