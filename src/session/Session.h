#pragma once

#include "session/CommandWindow.h"
#include "session/Connection.h"
#include "session/CredentialsSource.h"
#include "session/DateTimeText.h"
#include "session/HeaderCharsets.h"
#include "session/MessageList.h"
#include "session/SessionState.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One address the connect may go to, and the text the status shows for it.
struct TConnectTarget
{
    TInetAddress Address;
    std::string Text;
};

class IMessageViewer;
class IWaitTimer;
class ISocketLayer;
class TSessionView;

// The client side of the POP3 dialogue (RFC 1939) over one connection: the
// state machine, the watchdog, header retrieval and the mailbox actions, on
// top of the connection that carries the bytes. Each concern lives in its
// own source file. Public are the handlers of the user's events and what
// may be read of the session; the state changes only in BeginWait and
// EndWait, which announce it.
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

    void SetViewerFactory(TViewerFactory factory) { CreateViewer = std::move(factory); }
    void SetUtcOffset(TUtcOffset offset) { UtcOffsetAt = std::move(offset); }
    void SetDateFormatter(TDateFormatter formatter) { FormatDateTime = std::move(formatter); }
    void SetCredentialsSource(ICredentialsSource *source) { Credentials = source; }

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
    bool ViewerMayClose(const IMessageViewer *viewer) const;
    // A viewer was closed and freed by its owner.
    void ViewerClosed(const IMessageViewer *viewer);
    // The watchdog's tick, every WaitTimerInterval milliseconds.
    void TimerTOTimer();

    // --- What may be read
    TSessionState State() const { return FState; }
    TSessionState LastState() const { return FLastState; }
    int32_t WaitTicks() const { return FWaitTicks; }
    bool Connected() const { return FConnected; }
    bool ListFresh() const { return FListFresh; }
    bool ApplyArmed() const { return FApplyArmed; }
    const TConnection &Link() const { return Connection; }
    // The viewer of the newest read, while the session holds it.
    const IMessageViewer *Reader() const { return ReaderForm; }

    static constexpr int WaitTimerInterval = 500;
    static constexpr int TimeoutTicks = 60;
    // A connect attempt with further addresses after it is given up after
    // 10 seconds, so that an address that swallows the attempt does not
    // hold the next one back for long; the last attempt has the full time.
    static constexpr int ConnectTryTicks = 20;

    // What one reply may be, so that no server can make memory grow without
    // limit. A status or LIST line is a few dozen bytes (RFC 2449 allows
    // 512); a TOP answer is one message's header; a RETR answer is at most
    // twice its listed size (a message stored with bare LF ends every line
    // in CR LF on the wire) plus room for a server that counts differently.
    static constexpr size_t MaxReplyLine = 8 * 1024;
    static constexpr size_t MaxHeaderBlock = 1024 * 1024;
    static constexpr size_t RetrMargin = 1024 * 1024;
    static constexpr int32_t MaxListedMessages = 5'000'000;
    // TOP refused for this many messages from the first on: the server has
    // no TOP (RFC 1939 makes it optional), and the rest are not asked.
    static constexpr int TopRefusalsToStop = 3;

signals:
    void stateChanged(TSessionState now, TSessionState before);

private:
    ICredentialsSource *Credentials = nullptr;

    // --- The one writer of the state.
    void BeginWait(TSessionState state);
    void EndWait();
    void SetState(TSessionState state);

    // --- Login and listing (SessionController.cpp)
    void HandleLine(const std::string &line) override;
    void HandleErrorReply(const std::string &line);
    void SendUser();
    void SendPass();
    void SendStat();
    void SendList();
    void HandleStatReply(const std::string &line);
    void ReportBadStatReply(const std::string &line);
    void HandleListLine(const std::string &line);
    void HandleListEnd();
    void FinishListing();
    void ReportLoginRefused(const std::string &line);
    // Sending USER and PASS is allowed: the connection is encrypted, or the
    // user chose no security.
    bool MaySendCredentials() const;

    // --- TLS (Security.cpp)
    void HandleGreeting();
    void SendCapa();
    void HandleCapaLine(const std::string &line);
    void HandleCapaEnd();
    void HandleStlsReply();
    void TlsStarted(int error) override;
    void HandleEncrypted();
    // A handshake failed with error: a refused certificate is put to the
    // user, who may trust it and connect again.
    void HandleTlsFailure(int error);
    TTlsRequest TlsRequest() const;
    std::string HostPort() const;

    // --- Watchdog (Watchdog.cpp)
    void LookupTimedOut();
    void ConnectTimedOut();
    void ResponseTimedOut();

    // --- Mailbox actions (MailboxActions.cpp)
    void RetrieveMessage(int position);
    void SendDelete();
    void HandleDeleteReply();
    void HandleDeleteRefused(const std::string &line);
    int AnsweredRow() const;
    void FinishDeleteRun();
    void FinishDeleting();
    void RemoveMarkedRows();
    // Puts back the rows whose deletion the server will not commit.
    void RestoreUncommittedRows();
    void ShowViewer();
    void HandleMessageLine(const std::string &line, bool last);
    void FinishReading();
    void HandleRetrRefused(const std::string &line);
    void HandleQuitReply();
    void HandleQuitRefused(const std::string &line);

    // --- Connecting and the connection's events (Transport.cpp)
    void ConnectToServer();
    void StartLookup(const std::string &host);
    // Connects to the addresses in turn, from the first.
    void ConnectInTurn(std::vector<TConnectTarget> targets);
    // Starts the attempt at Targets[TargetIndex].
    void StartConnect();
    // The attempt failed with error: the next address, or the error shown.
    void ConnectAttemptFailed(int error);
    bool MoreTargets() const { return TargetIndex + 1 < Targets.size(); }
    // Closes the failed attempt, logs why it failed and starts the next;
    // false when no address is left.
    bool TryNextTarget(const std::string &failure);
    // "192.0.2.1:110" or "[::1]:110": where the attempt went.
    std::string AttemptText() const;
    void HandleConnected();
    void ResetSession();
    void ReportSocketError(int code);
    // Closes the connection without QUIT, so the server commits nothing,
    // and shows the reason as an error.
    void AbortConnection(const std::string &reason);
    // Closes the connection without QUIT, puts back what it did not commit
    // and answers the note for the status text.
    std::string EndConnection();
    // The connection is gone without a committed QUIT: what that means for
    // a run, a listing or a read under way, added to the status text.
    std::string LostWorkNote() const;
    void ForgetReader();
    bool InMultiLineAnswer() const;
    void CountAnswerBytes(size_t lineBytes);

    void LookupFinished(int error) override;
    void ConnectFinished(int error) override;
    void ConnectionClosed(int error) override;
    void SocketFailed(int code) override;
    void Activity(bool read) override;
    size_t ReplyRoom() const override;
    void ReplyTooLong() override;
    void UncaughtError(const std::string &message) override;

    // --- Header retrieval (HeaderRetrieval.cpp)
    void StartHeaderRetrieval();
    void RequestNextHeader();
    void HandleHeaderLine(const std::string &line);
    // Decodes the field unfolded so far into its cell.
    void FinishHeaderField();
    void HandleTopRefused(const std::string &line);
    // The answer to one TOP is complete (or refused).
    void AnswerHeader();
    double LocalTime(double utcValue) const;
    std::string LocalDateTimeText(double value);

    // --- The session variables
    TSessionState FState = ssIdle;
    TSessionState FLastState = ssIdle;
    int32_t FWaitTicks = 0;
    bool FConnected = false;
    bool FListFresh = false;
    bool FApplyArmed = false;
    int32_t Remaining = 0;
    int32_t CurrentIndex = 0;
    int32_t DeletedCount = 0;
    IMessageViewer *ReaderForm = nullptr;
    std::string ServerHost;
    std::string ServerPort;
    // The addresses of the server, tried in turn, and the one being tried.
    std::vector<TConnectTarget> Targets;
    size_t TargetIndex = 0;

    // Bytes of the multi-line answer under way, and its limit.
    size_t AnswerBytes = 0;
    size_t AnswerLimit = 0;
    // The last PASS was refused: the server has forgotten the USER.
    bool PassRefused = false;
    // What CAPA listed on this connection, one capability a line.
    std::vector<std::string> Capabilities;
    // USER and PASS were accepted on this connection.
    bool LoggedIn = false;
    // The server lists PIPELINING: TOP and DELE go out in a window.
    bool Pipelining = false;
    TCommandWindow Window;
    // Why a header run asks no more (TOP refused from the start).
    std::string TopStopReason;
    // The From, Subject or Date field being read, its lines joined as they
    // come (a field goes on on lines that begin with a blank or a tab), and
    // whether the blank line that ends the header has come.
    enum class THeaderField { None, From, Subject, Date };
    THeaderField PendingField = THeaderField::None;
    std::string PendingValue;
    bool HeaderEnded = false;
    THeaderCharsets Charsets;
    // TOP answers refused in a row since the first message of the run.
    int TopRefusals = 0;
    bool TopAnswered = false;
    // The rows chosen when Delete was pressed, in order.
    std::vector<int> DeleteQueue;
    // The first refusal of this run, said when its last answer is in.
    std::string DeleteRefusal;
    // Rows whose DELE got "+OK" in this run, with their numbers.
    std::vector<std::pair<int, std::string>> DeleteAcknowledged;
    // Rows deleted on the server but not yet committed by QUIT, removed
    // from the list; they come back when the connection ends without it.
    std::vector<TMessageRow> UncommittedRows;

    TViewerFactory CreateViewer;
    TUtcOffset UtcOffsetAt = [](double) { return 0; };
    TDateFormatter FormatDateTime = [this](double value) { return LocalDateTimeText(value); };
    // The system locale's date format, made again when the locale changes
    // (looked at once a second at most).
    std::optional<TDateTimeText> DateText;
    std::chrono::steady_clock::time_point DateTextChecked;

    TSessionView &View;
    TMessageList &Messages;
    IWaitTimer &Timer;
    TConnection Connection;
};
