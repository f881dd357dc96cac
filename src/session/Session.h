#pragma once

#include "session/MessageList.h"
#include "session/SessionState.h"
#include "session/SocketLayer.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IMessageViewer;
class IWaitTimer;
class TMessageList;
class TSessionView;

// The client side of the POP3 dialogue (RFC 1939) over one connection: the
// state machine, its transport, the watchdog, header retrieval and the
// mailbox actions. Each concern lives in its own source file.
class TSession : public QObject, public ISocketEvents
{
    Q_OBJECT

public:
    TSession(TSessionView &view, ISocketLayer &sockets, IWaitTimer &timer, QObject *parent = nullptr);
    ~TSession() override;

    // --- Session controller (SessionController.cpp)
    void HandleLine(const std::string &line);
    void BeginWait(TSessionState state);
    void EndWait();
    void EditUserKeyPress(char key);
    void EditPassKeyPress(char key);
    void SendUser();
    void SendPass();
    void FinishListing();
    // The text fields changed; enables Connect while disconnected.
    void EditReqChange();

    // --- Watchdog (Watchdog.cpp)
    void TimerTOTimer();

    // --- Mailbox actions (MailboxActions.cpp)
    void ButtonDeleteClick();
    void ButtonApplyClick();
    void ButtonReadClick();
    void ListViewDblClick();
    void RetrieveMessage(int position);
    // A viewer asks whether it may close; refused for the one still reading.
    bool ViewerMayClose(const IMessageViewer *viewer) const;
    // A viewer was closed and freed by its owner.
    void ViewerClosed(const IMessageViewer *viewer);

    // --- Transport (Transport.cpp)
    void StartWinsock();
    void StopWinsock();
    void StartLookup(const std::string &host);
    void StartConnect(const std::string &address);
    void SendCommand(const std::string &command);
    bool Disconnect();
    void ResetSession();
    void ReportSocketError(int code);
    void CheckSocketResult(int64_t value, int64_t failValue);
    void SocketMessage(int message, uint32_t param) override;
    void WMHostLookup(uint32_t param);
    void WMConnectEvent(uint32_t param);
    void WMSocketEvent(uint32_t param);
    void ReadSocket();

    // --- Server address (ServerAddress.cpp)
    void ButtonConnClick();
    void ConnectToServer();

    // --- Header retrieval (HeaderRetrieval.cpp)
    void StartHeaderRetrieval();
    void CheckBoxHdrClick();

    // Session variables, read by the window and by tests.
    TSessionState State = ssIdle;
    TSessionState LastState = ssIdle;
    int32_t WaitTicks = 0;
    bool Connected = false;
    bool ListFresh = false;
    bool ApplyArmed = false;
    int32_t Remaining = 0;
    int32_t CurrentIndex = 0;
    int32_t DeletedCount = 0;
    IMessageViewer *ReaderForm = nullptr;
    TSocket Sock = 0;
    int32_t LookupHandle = 0;
    std::string RecvBuffer;
    std::string ServerHost;
    std::string ServerPort;

    // Makes a new hidden viewer owned by the main window.
    std::function<IMessageViewer *()> CreateViewer;
    // The local standard bias in minutes, asked afresh for every date.
    std::function<int()> StandardBias = [] { return 0; };
    // A date-time value as the user's short date and long time, the time
    // left out at midnight.
    std::function<std::string(double)> FormatDateTime = &TSession::DefaultDateTimeText;
    static std::string DefaultDateTimeText(double value);

    static constexpr int WaitTimerInterval = 500;
    static constexpr int TimeoutTicks = 60;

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

private:
    // Login and listing.
    void SendStat();
    void SendList();
    void HandleStatReply(const std::string &line);
    void HandleListLine(const std::string &line);
    void HandleListEnd();
    void ReportLoginRefused(const std::string &line);
    void HandleErrorReply(const std::string &line);
    void ReportBadStatReply(const std::string &line);

    // Watchdog.
    void LookupTimedOut();
    void ConnectTimedOut();
    void ResponseTimedOut();

    // Mailbox actions.
    void SendDelete();
    void HandleDeleteReply();
    void HandleDeleteRefused(const std::string &line);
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

    // Transport.
    void ConnectToResolved();
    void HandleConnected();
    void HandleServerClose(int error);
    void ReleaseSocket();
    // Closes the connection without QUIT, so the server commits nothing,
    // and shows the reason as an error.
    void AbortConnection(const std::string &reason);
    // The connection is gone without a committed QUIT: what that means for
    // a run, a listing or a read under way, added to the status text.
    std::string LostWorkNote() const;
    void ForgetReader();
    // The bytes the current reply may still take before the connection is
    // ended; checked against what waits unframed in the receive buffer.
    size_t ReplyRoom() const;
    bool InMultiLineAnswer() const;
    void CountAnswerBytes(size_t lineBytes);

    // Header retrieval.
    void RequestNextHeader();
    void HandleHeaderLine(const std::string &line);
    void HandleTopRefused(const std::string &line);

    // How far RecvBuffer has been searched for a LF without finding one.
    size_t RecvScanned = 0;
    // Bytes of the multi-line answer under way, and its limit.
    size_t AnswerBytes = 0;
    size_t AnswerLimit = 0;
    // The last PASS was refused: the server has forgotten the USER.
    bool PassRefused = false;
    // TOP answers refused in a row since the first message of the run.
    int TopRefusals = 0;
    bool TopAnswered = false;
    // The rows chosen when Delete was pressed, in order, and the next one.
    std::vector<int> DeleteQueue;
    size_t DeleteNext = 0;
    // Rows whose DELE got "+OK" in this run, with their numbers.
    std::vector<std::pair<int, std::string>> DeleteAcknowledged;
    // Rows deleted on the server but not yet committed by QUIT, removed
    // from the list; they come back when the connection ends without it.
    std::vector<TMessageRow> UncommittedRows;

    TSessionView &View;
    TMessageList &Messages;
    ISocketLayer &Sockets;
    IWaitTimer &Timer;
};
