#pragma once

#include "platform/HostLookups.h"
#include "platform/TlsChannel.h"
#include "session/SocketLayer.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QSslError;
class QSslSocket;

// The socket operations on Qt Network: host lookups with QHostInfo, IPv4 and
// IPv6 TCP connections with QSslSocket (plain until TLS is asked for), results and
// errors in Windows Sockets terms.
// Each socket and each lookup names its own receiver, so that several
// connections share one layer. Notifications reach the receiver from the
// event loop of its thread, never inside the call that caused it: fresh data
// straight from the socket's read notification, everything else posted to
// this object first. Notifications still queued for a closed socket or a
// cancelled lookup are dropped. Handles are never reused, so a late
// notification cannot be taken for a newer socket.
class TQtSocketLayer : public QObject, public ISocketLayer
{
    Q_OBJECT

public:
    explicit TQtSocketLayer(QObject *parent = nullptr);
    ~TQtSocketLayer() override;

    int Startup() override;
    int Cleanup() override;
    int LastError() const override { return LastErrorCode; }

    int32_t AsyncGetHostByName(ISocketEvents *receiver, const std::string &host) override;
    int CancelAsyncRequest(int32_t handle) override;
    std::vector<TInetAddress> LookupAddresses(int32_t handle) const override { return Lookups.Addresses(handle); }

    // Names answered from this table instead of the resolver, with these
    // addresses in this order (still later, from the event loop); for tests
    // that need a name with several addresses while connecting for real.
    void SetHostTable(std::map<std::string, std::vector<TInetAddress>> table)
    {
        Lookups.SetHostTable(std::move(table));
    }

    TSocket CreateSocket() override;
    int AsyncSelect(TSocket socket, ISocketEvents *receiver, int message, int eventMask) override;
    int Connect(TSocket socket, const TInetAddress &address, uint16_t port) override;
    int Receive(TSocket socket, char *buffer, int length) override;
    int Send(TSocket socket, const char *data, int length) override;
    int CloseSocket(TSocket socket) override;

    int EnableTls(TSocket socket, const std::string &peerName, const std::string &pinnedSha256) override;
    int StartTls(TSocket socket, const std::string &peerName, const std::string &pinnedSha256) override;
    TCertificateInfo PeerCertificate(TSocket socket) const override;
    std::string TlsDescription(TSocket socket) const override;

    // Trusts the certificate authorities in pemOrPath (PEM text, or the path
    // of a PEM file) besides the system's, for handshakes started from now
    // on. False when it holds no certificate.
    bool AddTrustedAuthority(const QByteArray &pemOrPath);

    // What a socket holds of received bytes (decrypted ones for TLS) that
    // were not yet taken by Receive.
    static constexpr qint64 ReadBufferSize = 64 * 1024;

    // Sockets open at the moment (created and not yet closed).
    int OpenSocketCount() const { return static_cast<int>(Sockets.size()); }

private:
    // Idle: never connected; Handshake: TCP is up, the implicit TLS handshake
    // goes on; Failed: the connect failed; Closed: the connection ended.
    enum class TLink { Idle, Connecting, Handshake, Connected, Closed, Failed };

    using TTls = TTlsChannel::TState;

    // The read and close flags of one socket, and what moves them:
    //   data arrives, nothing queued or notified   -> FD_READ posted: ReadQueued, ReadNotified
    //   the posted FD_READ is delivered            -> ReadQueued off (dropped if a receive took the data)
    //   Receive                                    -> ReadNotified off; posted again if bytes remain
    //   AsyncSelect                                -> ReadNotified off; what waits is announced
    //   the link closes, nothing left unread       -> FD_CLOSE posted once: ClosePosted
    //   the link closed, the last bytes received   -> FD_CLOSE posted then, after the data
    //   FD_CONNECT or FD_TLS posted, not delivered -> OutcomePosted: fresh data is posted behind it
    //   StartTls                                   -> unread bytes dropped, ReadNotified off
    //   the StartTls handshake fails               -> FD_TLS with the error, which is the close:
    //                                                 Closed and ClosePosted, no FD_CLOSE follows
    // A socket on which TLS was asked for never writes or reads around the
    // TLS engine (the kernel shortcut of Send is plain text only).
    struct TSocketEntry
    {
        QSslSocket *Socket = nullptr; // a child of the layer
        ISocketEvents *Receiver = nullptr;
        int Message = 0;
        int EventMask = 0;
        TLink Link = TLink::Idle;
        int CloseError = 0;        // why the connection ended; 0 for an orderly close
        bool ReadQueued = false;   // an FD_READ is posted and not yet delivered
        bool ReadNotified = false; // an FD_READ was posted and no receive followed yet
        bool ClosePosted = false;
        bool OutcomePosted = false; // an FD_CONNECT or FD_TLS is posted and not yet delivered
        TTlsChannel Tls;
    };

    int Fail(int error);
    bool CheckStarted();
    TSocketEntry *FindSocket(TSocket socket);
    // The socket, once the layer is started; else null with the error set
    // (WSANOTINITIALISED or WSAENOTSOCK).
    TSocketEntry *UsableSocket(TSocket socket);
    void ReleaseSocket(TSocketEntry &entry);

    void SocketConnected(TSocket socket);
    void SocketReadyRead(TSocket socket);
    void SocketFailed(TSocket socket, QAbstractSocket::SocketError error, int osError);
    void SocketDisconnected(TSocket socket);
    void SocketSslErrors(TSocket socket, const QList<QSslError> &errors);
    void SocketEncrypted(TSocket socket);

    void TlsFailed(TSocket socket, TSocketEntry &entry);

    void PostEvent(TSocket socket, TSocketEntry &entry, int event, int error);
    void PostReadIfDue(TSocket socket, TSocketEntry &entry);
    void PostCloseIfDue(TSocket socket, TSocketEntry &entry);
    void DeliverEvent(TSocket socket, int message, int event, int error);
    void DeliverNow(ISocketEvents *receiver, int message, uint32_t param);

    int StartupCount = 0;
    int Delivering = 0; // notifications being handled by a receiver, nested ones included
    int LastErrorCode = 0;
    TSocket NextSocketHandle = 1;
    THostLookups Lookups;
    std::map<TSocket, TSocketEntry> Sockets;
    QList<QSslCertificate> ExtraAuthorities;
};
