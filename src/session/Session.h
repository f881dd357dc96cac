#pragma once

#include "session/SessionState.h"
#include "session/SocketLayer.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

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

private:
    // Login and listing.
    void SendStat();
    void SendList();
    void HandleStatReply(const std::string &line);
    void HandleListLine(const std::string &line);
    void HandleListEnd();
    void ReportInvalidUser();
    void ReportInvalidPassword();

    // Watchdog.
    void LookupTimedOut();
    void ConnectTimedOut();
    void ResponseTimedOut();

    // Mailbox actions.
    void SendDelete();
    void HandleDeleteReply();
    void FinishDeleting();
    void RemoveMarkedRows();
    void ShowViewer();
    void HandleMessageLine(const std::string &line);
    void FinishReading();

    // Transport.
    void ConnectToResolved();
    void HandleConnected();
    void HandleServerClose();
    void ReleaseSocket();

    // Header retrieval.
    void RequestNextHeader();
    void HandleHeaderLine(const std::string &line);

    // How far RecvBuffer has been searched for a CR without finding one.
    size_t RecvScanned = 0;

    TSessionView &View;
    TMessageList &Messages;
    ISocketLayer &Sockets;
    IWaitTimer &Timer;
};
