#pragma once

#include "session/Capabilities.h"
#include "session/CommandQueue.h"
#include "session/SocketLayer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the connection tells the dialogue above it.
class IConnectionEvents
{
public:
    virtual ~IConnectionEvents() = default;

    virtual void LookupFinished(int error) = 0;
    virtual void ConnectFinished(int error) = 0;
    // One line of the server's, its CR LF removed and nothing else changed.
    // A line that raises is delivered again, first, at the next read.
    virtual void HandleLine(const std::string &line) = 0;
    // The TLS handshake that StartTls began is done (0) or failed.
    virtual void TlsStarted(int error) = 0;
    // The server closed (error 0) or the connection broke (its error).
    virtual void ConnectionClosed(int error) = 0;
    // A socket call failed; never called for WSAEWOULDBLOCK.
    virtual void SocketFailed(int code) = 0;
    // Bytes were read (true) or a command was written (false).
    virtual void Activity(bool read) = 0;
    // How many bytes an unfinished line may hold; past that, ReplyTooLong.
    virtual size_t ReplyRoom() const = 0;
    // The unfinished line outgrew ReplyRoom; the connection is closed after
    // this, unless the handler closed it.
    virtual void ReplyTooLong() = 0;
    // An error that escaped a handler of a notification.
    virtual void UncaughtError(const std::string &message) = 0;
};

// The one TCP connection under the dialogue: the socket layer's handle, the
// host lookup, the connect, the receive buffer and its line framing, the
// send path, whether it is encrypted, what the server said it can do, and
// the queue of commands in flight. It meets the dialogue at two points:
// lines go up to HandleLine, commands come down through the queue.
//
// The socket layer's notifications, and what each does here:
//   WM_HOSTLOOKUP            -> LookupFinished(error)
//   WM_CONNECTEVENT          -> ConnectFinished(error)
//   WM_SOCKETEVENT FD_READ   -> one receive; each complete line to HandleLine
//   WM_SOCKETEVENT FD_CLOSE  -> ConnectionClosed(error), after every byte
//                               that came before it has been read
//   WM_SOCKETEVENT FD_TLS    -> TlsStarted(error)

// What a TLS handshake checks the server's certificate against.
struct TTlsRequest
{
    std::string PeerName;     // the host name as typed
    std::string PinnedSha256; // a certificate the user chose to trust, or empty
};

class TConnection : public ISocketEvents
{
public:
    TConnection(ISocketLayer &sockets, IConnectionEvents &events);
    ~TConnection() override;
    TConnection(const TConnection &) = delete;
    TConnection &operator=(const TConnection &) = delete;

    // 0, or the error number that kept the socket library from starting.
    int Startup();
    void Cleanup();

    // Starts resolving host; LookupFinished follows unless cancelled.
    void StartLookup(const std::string &host);
    void CancelLookup();
    // Every address the last lookup found, in the resolver's order.
    std::vector<TInetAddress> LookupAddresses() const;
    int32_t LookupHandle() const { return Lookup; }

    // A new socket and a connect to address:port; ConnectFinished follows.
    // With tls, the connection is implicit TLS and ConnectFinished comes
    // after the handshake. Whatever an earlier connection left unread is
    // dropped. 0 while the connect goes on; else the error with which the
    // connect call itself failed, which is left to the caller (no
    // ConnectFinished follows, the socket is closed), while the failures of
    // the steps before it go to SocketFailed as usual.
    //
    // Connects opened while others are under way race them (RFC 8305
    // section 5), each an attempt with the number the caller gives it; while
    // ConnectFinished runs, FinishedAttempt names the one it tells of. An
    // attempt that fails is closed. The first that connects (with implicit
    // TLS, the first whose handshake ends, well or not: a server answered
    // there) becomes the connection, and every other attempt is closed.
    int Open(const TInetAddress &address, uint16_t port, const TTlsRequest *tls = nullptr, int attempt = 0);
    int FinishedAttempt() const { return Finished; }
    // Connects under way.
    int AttemptsUnderWay() const { return static_cast<int>(Attempts.size()); }
    // Starts TLS on the open connection (STLS); TlsStarted follows. Every
    // byte received and not yet handed up is discarded: a reply appended
    // to the server's "+OK" in the same segment is no reply of the server's
    // over TLS, and may be an attacker's.
    void StartTls(const TTlsRequest &tls);
    TCertificateInfo PeerCertificate() const;
    // "TLS 1.3, TLS_AES_256_GCM_SHA384" once encrypted; empty before.
    std::string TlsDescription() const;
    // After the connect: reads and the server's close are announced.
    void StartReading();
    // Sends command and CR LF; false when the send failed (told to
    // SocketFailed). Never logged: "pass " carries the password.
    bool SendCommand(const std::string &command);
    // Commands sent from HoldSends on wait, and ReleaseSends writes them to
    // the server at once: a pipelined run (RFC 2449 section 6.6) refills its
    // window in one write instead of one for each command. False when that
    // write failed (told to SocketFailed).
    void HoldSends() { Holding = true; }
    bool ReleaseSends();
    // The commands sent and not yet answered; each answer goes to the
    // oldest.
    TCommandQueue &Commands() { return Queue; }
    const TCommandQueue &Commands() const { return Queue; }
    // What CAPA listed; filled by the login, forgotten at every close.
    TCapabilities &Capabilities() { return Caps; }
    const TCapabilities &Capabilities() const { return Caps; }
    // The TLS handshake is done (implicit TLS or STLS): what is sent from
    // now on is encrypted.
    bool Encrypted() const { return IsOpen() && FEncrypted; }
    // Closes the socket, and every connect under way; nothing more is
    // announced for them.
    void Close();
    // Ends a blocking call in progress, if the socket layer has one.
    void CancelBlockingCall();
    // Connected, or connecting.
    bool IsOpen() const { return Sock != 0 || !Attempts.empty(); }

    // Received bytes that make no complete line yet.
    const std::string &Pending() const { return RecvBuffer; }

    void SocketMessage(int message, uint32_t param) override;

private:
    class TAttemptEvents;
    // One connect under way, and the receiver of its notifications.
    struct TAttempt
    {
        int Number = 0;
        TSocket Socket = 0;
        bool Tls = false;
        std::unique_ptr<TAttemptEvents> Events;
    };

    // A notification for socket: the connection's, or an attempt's.
    void Dispatch(TSocket socket, int message, uint32_t param);
    void AttemptEnded(TSocket socket, int error);
    void CloseAttempts();
    void ReadSocket();
    void DeliverLines();
    void Consume(size_t count);
    void CheckSocketResult(int64_t value, int64_t failValue);

    ISocketLayer &Sockets;
    IConnectionEvents &Events;
    // The connected socket; 0 while the connects are under way.
    TSocket Sock = 0;
    std::vector<TAttempt> Attempts;
    int Finished = 0;
    int32_t Lookup = 0;
    std::string RecvBuffer;
    // How far RecvBuffer has been searched for a LF without finding one.
    size_t RecvScanned = 0;
    TCommandQueue Queue;
    TCapabilities Caps;
    // The connect was asked to do TLS, and whether the handshake is done.
    bool ImplicitTls = false;
    bool FEncrypted = false;
    // Commands held back by HoldSends, each with its CR LF.
    bool Holding = false;
    std::string Held;
    // Changes whenever the buffered bytes are dropped (Close, StartTls), so
    // a delivery under way stops handing them up.
    uint32_t Generation = 0;
};
