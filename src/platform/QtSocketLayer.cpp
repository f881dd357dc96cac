#include "platform/QtSocketLayer.h"

#include "platform/KernelSocket.h"
#include "platform/SocketErrors.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QScopedValueRollback>
#include <QSslError>
#include <QSslSocket>

#include <algorithm>
#include <cerrno>

using namespace Winsock;

namespace {

constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEALREADY = 10037;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAEISCONN = 10056;

// Failures that Qt reports for the TLS layer rather than for TCP.
bool IsTlsError(QAbstractSocket::SocketError error)
{
    return error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError ||
           error == QAbstractSocket::SslInvalidUserDataError;
}

} // namespace

TQtSocketLayer::TQtSocketLayer(QObject *parent)
    : QObject(parent), Lookups([this](ISocketEvents *receiver, int error) {
          DeliverNow(receiver, WM_HOSTLOOKUP, MakeSelectParam(0, error));
      })
{}

// Lookups still running are left to finish; their results find their table
// gone and are dropped.
TQtSocketLayer::~TQtSocketLayer()
{
    // The sockets are children and die with the layer; keep their last
    // signals from reaching a layer that is half destroyed.
    for (auto &[handle, entry] : Sockets) {
        entry.Socket->disconnect(this);
        entry.Socket->abort();
    }
}

int TQtSocketLayer::Fail(int error)
{
    LastErrorCode = error;
    return SOCKET_ERROR;
}

bool TQtSocketLayer::CheckStarted()
{
    if (StartupCount > 0)
        return true;
    LastErrorCode = WSANOTINITIALISED;
    return false;
}

TQtSocketLayer::TSocketEntry *TQtSocketLayer::UsableSocket(TSocket socket)
{
    if (!CheckStarted())
        return nullptr;
    TSocketEntry *entry = FindSocket(socket);
    if (!entry)
        Fail(WSAENOTSOCK);
    return entry;
}

TQtSocketLayer::TSocketEntry *TQtSocketLayer::FindSocket(TSocket socket)
{
    const auto it = Sockets.find(socket);
    return it == Sockets.end() ? nullptr : &it->second;
}

int TQtSocketLayer::Startup()
{
    ++StartupCount;
    return 0;
}

// Like the library it stands in for, start-ups are counted; the last
// clean-up closes every socket and cancels every lookup.
int TQtSocketLayer::Cleanup()
{
    if (!CheckStarted())
        return SOCKET_ERROR;
    if (--StartupCount > 0)
        return 0;
    Lookups.Clear();
    for (auto &[handle, entry] : Sockets)
        ReleaseSocket(entry);
    Sockets.clear();
    return 0;
}

int32_t TQtSocketLayer::AsyncGetHostByName(ISocketEvents *receiver, const std::string &host)
{
    if (!CheckStarted())
        return 0;
    return Lookups.Start(receiver, host);
}

int TQtSocketLayer::CancelAsyncRequest(int32_t handle)
{
    if (!CheckStarted())
        return SOCKET_ERROR;
    const int error = Lookups.Cancel(handle);
    return error == 0 ? 0 : Fail(error);
}

TSocket TQtSocketLayer::CreateSocket()
{
    if (!CheckStarted())
        return INVALID_SOCKET;
    const TSocket handle = NextSocketHandle;
    NextSocketHandle = handle + 1 == INVALID_SOCKET ? 1 : handle + 1;

    auto *socket = new QSslSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    // Qt would take everything the kernel has into memory before a line is
    // framed (and decrypt all of it in one go): bounded, the rest stays in
    // the kernel and TCP holds the server back.
    socket->setReadBufferSize(ReadBufferSize);
    connect(socket, &QSslSocket::connected, this, [this, handle] { SocketConnected(handle); });
    connect(socket, &QSslSocket::readyRead, this, [this, handle] { SocketReadyRead(handle); });
    connect(socket, &QSslSocket::errorOccurred, this, [this, handle](QAbstractSocket::SocketError error) {
        // errno still tells what Qt's failed call saw; read it first.
        const int osError = errno;
        SocketFailed(handle, error, osError);
    });
    connect(socket, &QSslSocket::disconnected, this, [this, handle] { SocketDisconnected(handle); });
    // sslErrors comes inside the handshake, the one place where its errors
    // can still be ignored.
    connect(socket, &QSslSocket::sslErrors, this,
            [this, handle](const QList<QSslError> &errors) { SocketSslErrors(handle, errors); });
    connect(socket, &QSslSocket::encrypted, this, [this, handle] { SocketEncrypted(handle); });

    TSocketEntry entry;
    entry.Socket = socket;
    Sockets.emplace(handle, entry);
    return handle;
}

int TQtSocketLayer::AsyncSelect(TSocket socket, ISocketEvents *receiver, int message, int eventMask)
{
    TSocketEntry *entry = UsableSocket(socket);
    if (!entry)
        return SOCKET_ERROR;
    entry->Receiver = receiver;
    entry->Message = message;
    entry->EventMask = eventMask;
    // A new choice re-enables reads: what is already waiting is announced.
    entry->ReadNotified = false;
    PostReadIfDue(socket, *entry);
    PostCloseIfDue(socket, *entry);
    return 0;
}

int TQtSocketLayer::Connect(TSocket socket, const TInetAddress &address, uint16_t port)
{
    TSocketEntry *entry = UsableSocket(socket);
    if (!entry)
        return SOCKET_ERROR;
    switch (entry->Link) {
    case TLink::Idle:
        break;
    case TLink::Connecting:
    case TLink::Handshake:
        return Fail(WSAEALREADY);
    case TLink::Connected:
        return Fail(WSAEISCONN);
    case TLink::Closed:
    case TLink::Failed:
        return Fail(WSAEINVAL);
    }
    QHostAddress peer;
    if (address.Family == TInetAddress::IPv4)
        peer.setAddress(address.IPv4Value());
    else
        peer.setAddress(address.Bytes.data());
    // Neither "any address" (0.0.0.0, ::) nor port 0 names a peer.
    if (std::all_of(address.Bytes.begin(), address.Bytes.end(), [](uint8_t b) { return b == 0; }) || port == 0)
        return Fail(WSAEADDRNOTAVAIL);
    entry->Link = TLink::Connecting;
    // A failure found at once is signalled from inside connectToHost; it is
    // posted like any other outcome, so it still arrives after this call.
    // With TLS the numeric address is connected to and the peer name
    // verified (and sent as the server name).
    if (entry->Tls.State() == TTls::Handshake)
        entry->Socket->connectToHostEncrypted(peer.toString(), port, entry->Socket->peerVerifyName());
    else
        entry->Socket->connectToHost(peer, port);
    return Fail(WSAEWOULDBLOCK);
}

int TQtSocketLayer::Receive(TSocket socket, char *buffer, int length)
{
    TSocketEntry *entry = UsableSocket(socket);
    if (!entry)
        return SOCKET_ERROR;
    if (length < 0 || (!buffer && length > 0))
        return Fail(WSAEFAULT);
    entry->ReadNotified = false;
    if (length == 0)
        return 0;

    if (entry->Socket->bytesAvailable() > 0) {
        const qint64 count = entry->Socket->read(buffer, length);
        if (count > 0) {
            PostReadIfDue(socket, *entry);
            PostCloseIfDue(socket, *entry);
            return static_cast<int>(count);
        }
    }
    switch (entry->Link) {
    case TLink::Connected:
        return Fail(WSAEWOULDBLOCK);
    case TLink::Closed:
        return entry->CloseError == 0 ? 0 : Fail(entry->CloseError);
    case TLink::Idle:
    case TLink::Connecting:
    case TLink::Handshake:
    case TLink::Failed:
        break;
    }
    return Fail(WSAENOTCONN);
}

int TQtSocketLayer::Send(TSocket socket, const char *data, int length)
{
    TSocketEntry *entry = UsableSocket(socket);
    if (!entry)
        return SOCKET_ERROR;
    if (entry->Link != TLink::Connected)
        return Fail(entry->Link == TLink::Closed && entry->CloseError != 0 ? entry->CloseError : WSAENOTCONN);
    if (length < 0 || (!data && length > 0))
        return Fail(WSAEFAULT);
    if (length == 0)
        return 0;
    // Commands are short: straight to the kernel while nothing else waits
    // to go, which spares the socket's write buffer and its notifier a
    // round through the event loop for every command. Plain text only: once
    // TLS is asked for, every byte goes through the TLS engine, or a command
    // (a password) would leave in clear.
    int sent = 0;
    if (entry->Tls.State() == TTls::Off && entry->Socket->mode() == QSslSocket::UnencryptedMode &&
        entry->Socket->bytesToWrite() == 0)
        sent = KernelSocket::SendDirect(*entry->Socket, data, length);
    if (sent == length)
        return length;
    const qint64 count = entry->Socket->write(data + sent, length - sent);
    if (count < 0)
        return sent > 0 ? sent : Fail(WSAENOTCONN);
    // Out now, not when the event loop next runs: the reply is awaited.
    entry->Socket->flush();
    return sent + static_cast<int>(count);
}

int TQtSocketLayer::CloseSocket(TSocket socket)
{
    if (!CheckStarted())
        return SOCKET_ERROR;
    const auto it = Sockets.find(socket);
    if (it == Sockets.end())
        return Fail(WSAENOTSOCK);
    ReleaseSocket(it->second);
    Sockets.erase(it);
    return 0;
}

void TQtSocketLayer::ReleaseSocket(TSocketEntry &entry)
{
    entry.Socket->disconnect(this);
    entry.Socket->abort();
    // It may be in the middle of emitting a signal further up the stack.
    entry.Socket->deleteLater();
    entry.Socket = nullptr;
}

void TQtSocketLayer::SocketConnected(TSocket socket)
{
    TSocketEntry *entry = FindSocket(socket);
    if (!entry || entry->Link != TLink::Connecting)
        return;
    // Commands are single short lines: send each at once.
    entry->Socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    KernelSocket::ArmQuickAck(*entry->Socket);
    if (entry->Tls.State() == TTls::Handshake) {
        // Connected once the handshake is done (SocketEncrypted).
        entry->Link = TLink::Handshake;
        return;
    }
    entry->Link = TLink::Connected;
    PostEvent(socket, *entry, FD_CONNECT, 0);
}

// Fresh data is announced straight from the socket's read notification,
// which is a turn of the event loop of its own: posting it would cost every
// reply a second turn. Inside a notification (a dialog's nested loop, say)
// it is posted as usual.
void TQtSocketLayer::SocketReadyRead(TSocket socket)
{
    TSocketEntry *entry = FindSocket(socket);
    if (!entry)
        return;
    KernelSocket::ArmQuickAck(*entry->Socket);
    // TLS records that carry no data (a session ticket, say) wake it too.
    if (entry->Socket->bytesAvailable() == 0)
        return;
    if (Delivering > 0 || entry->ReadQueued || entry->ReadNotified || entry->OutcomePosted ||
        (entry->EventMask & FD_READ) == 0) {
        PostReadIfDue(socket, *entry);
        return;
    }
    entry->ReadNotified = true;
    DeliverNow(entry->Receiver, entry->Message, MakeSelectParam(FD_READ, 0));
    // Data that came during the delivery, unannounced, gets its notification.
    if (TSocketEntry *still = FindSocket(socket)) {
        PostReadIfDue(socket, *still);
        PostCloseIfDue(socket, *still);
    }
}

void TQtSocketLayer::DeliverNow(ISocketEvents *receiver, int message, uint32_t param)
{
    if (!receiver)
        return;
    const QScopedValueRollback<int> depth(Delivering, Delivering + 1);
    receiver->SocketMessage(message, param);
}

void TQtSocketLayer::SocketFailed(TSocket socket, QAbstractSocket::SocketError error, int osError)
{
    TSocketEntry *entry = FindSocket(socket);
    if (!entry)
        return;
    int code = SocketErrors::FromSocketError(error, osError);
    switch (entry->Link) {
    case TLink::Idle:
    case TLink::Connecting:
        // Qt may fail to set up TLS before it reports the TCP connection.
        if (entry->Tls.State() == TTls::Handshake && IsTlsError(error)) {
            TlsFailed(socket, *entry);
            break;
        }
        entry->Link = TLink::Failed;
        PostEvent(socket, *entry, FD_CONNECT, code != 0 ? code : WSAECONNRESET);
        break;
    case TLink::Handshake:
        // Whatever ends a connection during its handshake (an alert, a
        // peer that speaks no TLS and closes) is a failed handshake.
        TlsFailed(socket, *entry);
        break;
    case TLink::Connected:
        if (entry->Tls.State() == TTls::Handshake) {
            TlsFailed(socket, *entry);
            break;
        }
        // Qt reports the cause first and the end of the connection after it
        // (disconnected); the close is announced then.
        if (entry->CloseError == 0)
            entry->CloseError = code;
        break;
    case TLink::Closed:
    case TLink::Failed:
        break;
    }
}

void TQtSocketLayer::SocketDisconnected(TSocket socket)
{
    TSocketEntry *entry = FindSocket(socket);
    if (!entry)
        return;
    if (entry->Link == TLink::Handshake || (entry->Link == TLink::Connected && entry->Tls.State() == TTls::Handshake)) {
        TlsFailed(socket, *entry);
        return;
    }
    if (entry->Link != TLink::Connected)
        return;
    entry->Link = TLink::Closed;
    PostCloseIfDue(socket, *entry);
}

// FD_TLS answers a StartTls call and is posted whatever events were chosen.
void TQtSocketLayer::PostEvent(TSocket socket, TSocketEntry &entry, int event, int error)
{
    if ((entry.EventMask & event) == 0 && event != FD_TLS)
        return;
    if (event == FD_READ) {
        entry.ReadQueued = true;
        entry.ReadNotified = true;
    } else if (event == FD_CLOSE) {
        entry.ClosePosted = true;
    } else if (event == FD_CONNECT || event == FD_TLS) {
        entry.OutcomePosted = true;
    }
    // The message is the one chosen when the event happened, as posted
    // window messages keep theirs when the choice changes later.
    const int message = entry.Message;
    QMetaObject::invokeMethod(
        this, [this, socket, message, event, error] { DeliverEvent(socket, message, event, error); },
        Qt::QueuedConnection);
}

// One FD_READ at a time: the next is posted when the receiver has taken some
// of the data (Receive) and more is waiting, or new data arrives after that.
void TQtSocketLayer::PostReadIfDue(TSocket socket, TSocketEntry &entry)
{
    if (entry.ReadQueued || entry.ReadNotified || entry.Socket->bytesAvailable() == 0)
        return;
    PostEvent(socket, entry, FD_READ, 0);
}

// The close is announced only when everything that came before it has been
// received, so the last reply of a server that closes (QUIT) is read first.
void TQtSocketLayer::PostCloseIfDue(TSocket socket, TSocketEntry &entry)
{
    if (entry.Link != TLink::Closed || entry.ClosePosted)
        return;
    if ((entry.EventMask & FD_READ) != 0 && entry.Socket->bytesAvailable() > 0)
        return;
    PostEvent(socket, entry, FD_CLOSE, entry.CloseError);
}

void TQtSocketLayer::DeliverEvent(TSocket socket, int message, int event, int error)
{
    TSocketEntry *entry = FindSocket(socket);
    if (!entry)
        return; // closed since
    if (event == FD_READ) {
        entry->ReadQueued = false;
        if (entry->Socket->bytesAvailable() == 0) {
            // Taken already by a receive made before this arrived, or
            // dropped by StartTls.
            entry->ReadNotified = false;
            return;
        }
    } else if (event == FD_CONNECT || event == FD_TLS) {
        entry->OutcomePosted = false;
    }
    // The receiver chosen now: one chosen before may be gone.
    DeliverNow(entry->Receiver, message, MakeSelectParam(event, error));
}

bool TQtSocketLayer::AddTrustedAuthority(const QByteArray &pemOrPath)
{
    const QList<QSslCertificate> found = pemOrPath.contains("-----BEGIN")
                                             ? QSslCertificate::fromData(pemOrPath, QSsl::Pem)
                                             : QSslCertificate::fromPath(QString::fromLocal8Bit(pemOrPath), QSsl::Pem);
    ExtraAuthorities.append(found);
    return !found.isEmpty();
}

int TQtSocketLayer::EnableTls(TSocket socket, const std::string &peerName, const std::string &pinnedSha256)
{
    TSocketEntry *entry = UsableSocket(socket);
    if (!entry)
        return SOCKET_ERROR;
    switch (entry->Link) {
    case TLink::Idle:
        break;
    case TLink::Connecting:
    case TLink::Handshake:
    case TLink::Connected:
        return Fail(WSAEISCONN);
    case TLink::Closed:
    case TLink::Failed:
        return Fail(WSAEINVAL);
    }
    if (entry->Tls.State() != TTls::Off)
        return Fail(WSAEINVAL);
    const int error = entry->Tls.Prepare(*entry->Socket, ExtraAuthorities, peerName, pinnedSha256);
    return error == 0 ? 0 : Fail(error);
}

int TQtSocketLayer::StartTls(TSocket socket, const std::string &peerName, const std::string &pinnedSha256)
{
    TSocketEntry *entry = UsableSocket(socket);
    if (!entry)
        return SOCKET_ERROR;
    if (entry->Link != TLink::Connected || entry->Socket->state() != QAbstractSocket::ConnectedState)
        return Fail(entry->Link == TLink::Closed && entry->CloseError != 0 ? entry->CloseError : WSAENOTCONN);
    if (entry->Tls.State() != TTls::Off)
        return Fail(WSAEINVAL);
    const int error = entry->Tls.Prepare(*entry->Socket, ExtraAuthorities, peerName, pinnedSha256);
    if (error != 0)
        return Fail(error);
    // The bytes received before the handshake are dropped: an FD_READ
    // already posted for them finds nothing and is dropped too.
    entry->ReadNotified = false;
    // A failure found at once is signalled from inside; it is posted.
    TTlsChannel::Start(*entry->Socket);
    return 0;
}

// Runs inside the handshake when verification failed.
void TQtSocketLayer::SocketSslErrors(TSocket socket, const QList<QSslError> &errors)
{
    TSocketEntry *entry = FindSocket(socket);
    if (!entry || entry->Tls.State() != TTls::Handshake)
        return;
    entry->Tls.VerificationFailed(*entry->Socket, errors);
}

void TQtSocketLayer::SocketEncrypted(TSocket socket)
{
    TSocketEntry *entry = FindSocket(socket);
    if (!entry || entry->Tls.State() != TTls::Handshake)
        return;
    entry->Tls.Encrypted(*entry->Socket);
    if (entry->Link == TLink::Handshake) {
        entry->Link = TLink::Connected;
        PostEvent(socket, *entry, FD_CONNECT, 0);
    } else if (entry->Link == TLink::Connected) {
        PostEvent(socket, *entry, FD_TLS, 0);
    }
}

// A handshake that did not finish ends the connection: FD_CONNECT reports
// it for implicit TLS, FD_TLS for StartTls (and stands for the close).
void TQtSocketLayer::TlsFailed(TSocket socket, TSocketEntry &entry)
{
    const int code = entry.Tls.Failed(*entry.Socket);
    if (entry.Link == TLink::Connected) {
        entry.Link = TLink::Closed;
        entry.CloseError = code;
        entry.ClosePosted = true;
        PostEvent(socket, entry, FD_TLS, code);
    } else {
        entry.Link = TLink::Failed;
        PostEvent(socket, entry, FD_CONNECT, code);
    }
    // Not from inside the socket's own signal; a socket closed meanwhile
    // takes the call with it.
    QMetaObject::invokeMethod(entry.Socket, &QSslSocket::abort, Qt::QueuedConnection);
}

TCertificateInfo TQtSocketLayer::PeerCertificate(TSocket socket) const
{
    const auto it = Sockets.find(socket);
    return it == Sockets.end() ? TCertificateInfo{} : it->second.Tls.Certificate();
}

std::string TQtSocketLayer::TlsDescription(TSocket socket) const
{
    const auto it = Sockets.find(socket);
    return it == Sockets.end() ? std::string() : it->second.Tls.Description();
}
