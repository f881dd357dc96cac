#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The socket operations the transport relies on, with Windows Sockets
// numbers and results, so the dialogue behaves the same on every platform.
using TSocket = uint32_t;

namespace Winsock {
constexpr int SOCKET_ERROR = -1;
constexpr TSocket INVALID_SOCKET = ~TSocket(0);
constexpr uint32_t INADDR_NONE = 0xFFFFFFFFu;

constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
// The name exists but has no address.
constexpr int WSANO_DATA = 11004;
// TLS failures, numbered past the socket errors.
// The peer did not complete a TLS handshake (no TLS on that port, or a
// protocol error).
constexpr int WSA_TLS_HANDSHAKE = 20001;
// The peer's certificate failed verification; PeerCertificate tells why.
constexpr int WSA_TLS_CERTIFICATE = 20002;

// Notification events chosen with AsyncSelect.
constexpr int FD_READ = 1;
constexpr int FD_CONNECT = 16;
constexpr int FD_CLOSE = 32;
// A TLS handshake started by StartTls finished (error 0) or failed; posted
// with the message chosen for the socket's reads, whether or not FD_TLS is
// among the chosen events. A failed handshake ends the connection: no
// FD_CLOSE follows, and Receive and Send fail with the same error.
constexpr int FD_TLS = 1024;

// The private messages posted to the session.
constexpr int WM_HOSTLOOKUP = 1124;
constexpr int WM_CONNECTEVENT = 1125;
constexpr int WM_SOCKETEVENT = 1126;

// A message parameter: event in the low 16 bits, error in the high 16 bits.
constexpr uint32_t MakeSelectParam(int event, int error)
{
    return (static_cast<uint32_t>(error) << 16) | (static_cast<uint32_t>(event) & 0xFFFFu);
}
constexpr int SelectEvent(uint32_t param)
{
    return static_cast<int>(param & 0xFFFFu);
}
constexpr int SelectError(uint32_t param)
{
    return static_cast<int>(param >> 16);
}
} // namespace Winsock

// An IPv4 or IPv6 address, its bytes in network order as a socket address
// holds them.
struct TInetAddress
{
    enum TFamily : uint8_t { IPv4, IPv6 };
    TFamily Family = IPv4;
    std::array<uint8_t, 16> Bytes{}; // IPv4 uses the first four

    // a.b.c.d as a << 24 | b << 16 | c << 8 | d.
    static constexpr TInetAddress FromIPv4(uint32_t address)
    {
        TInetAddress result;
        for (int i = 0; i < 4; ++i)
            result.Bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(address >> (24 - 8 * i));
        return result;
    }
    static constexpr TInetAddress FromIPv6(const std::array<uint8_t, 16> &bytes) { return {IPv6, bytes}; }
    constexpr uint32_t IPv4Value() const
    {
        return uint32_t{Bytes[0]} << 24 | uint32_t{Bytes[1]} << 16 | uint32_t{Bytes[2]} << 8 | Bytes[3];
    }
    bool operator==(const TInetAddress &) const = default;
};

// The certificate a TLS peer presented, as a user can judge it.
struct TCertificateInfo
{
    std::string Subject;
    std::string Issuer;
    std::string ValidFrom; // ISO 8601, UTC
    std::string ValidTo;
    std::string Sha256; // upper-case hexadecimal pairs separated by ':'
    // Why verification failed, in plain words; empty when it passed.
    std::vector<std::string> Problems;
};

// Receives the messages the socket layer posts for the sockets and lookups
// that name it. Delivery is always later than the call that caused it, on the
// GUI thread, from the event loop. A receiver closes its sockets and cancels
// its lookups before it goes: nothing reaches it after that.
class ISocketEvents
{
public:
    virtual ~ISocketEvents() = default;
    virtual void SocketMessage(int message, uint32_t param) = 0;
};

class ISocketLayer
{
public:
    virtual ~ISocketLayer() = default;

    // 0 on success, else the error number.
    virtual int Startup() = 0;
    // 0 or SOCKET_ERROR.
    virtual int Cleanup() = 0;
    // The error number of the last failed call.
    virtual int LastError() const = 0;

    // Starts resolving host; a nonzero handle, or 0 when it cannot start.
    // Exactly one WM_HOSTLOOKUP follows a started lookup, to receiver,
    // unless cancelled.
    virtual int32_t AsyncGetHostByName(ISocketEvents *receiver, const std::string &host) = 0;
    // Stops a lookup: its WM_HOSTLOOKUP, even one already posted, never
    // comes. 0 or SOCKET_ERROR (WSAEALREADY once the lookup's notification
    // has been delivered); either way the layer forgets the lookup's
    // addresses.
    virtual int CancelAsyncRequest(int32_t handle) = 0;
    // Every address that lookup found, IPv6 and IPv4, in the resolver's
    // order; the connect tries them in turn. Empty before its WM_HOSTLOOKUP,
    // after a failure, and once the lookup is forgotten: when it is
    // cancelled, or when its receiver starts another lookup (the layer may
    // also forget the oldest answers of receivers that never do).
    virtual std::vector<TInetAddress> LookupAddresses(int32_t handle) const = 0;

    // A new TCP socket, or INVALID_SOCKET; its family is the one of the
    // address it connects to.
    virtual TSocket CreateSocket() = 0;
    // Chooses which events of the socket post which message to which
    // receiver; replaces an earlier choice. A notification posted and not
    // yet delivered keeps its message and goes to the receiver chosen last:
    // a receiver no longer chosen gets nothing more. A null receiver gets
    // nothing. 0 or SOCKET_ERROR.
    virtual int AsyncSelect(TSocket socket, ISocketEvents *receiver, int message, int eventMask) = 0;
    // Starts a connect; SOCKET_ERROR with WSAEWOULDBLOCK while it goes on,
    // the outcome arriving as FD_CONNECT.
    virtual int Connect(TSocket socket, const TInetAddress &address, uint16_t port) = 0;
    // Bytes received (1..length), 0 after the peer's orderly close, or
    // SOCKET_ERROR. While bytes remain unread a further FD_READ follows.
    virtual int Receive(TSocket socket, char *buffer, int length) = 0;
    // Bytes sent, or SOCKET_ERROR.
    virtual int Send(TSocket socket, const char *data, int length) = 0;
    // 0 or SOCKET_ERROR; no notification follows for that socket.
    virtual int CloseSocket(TSocket socket) = 0;

    // TLS. EnableTls, called before Connect, makes the connection implicit
    // TLS: FD_CONNECT is posted once the handshake is done, or with
    // WSA_TLS_HANDSHAKE or WSA_TLS_CERTIFICATE when it failed. StartTls
    // starts the handshake on a connected socket (STLS): every byte
    // received and not yet read is discarded first (no FD_READ announces
    // it), and FD_TLS follows; data that comes with the end of the
    // handshake is announced after FD_TLS (after FD_CONNECT for implicit TLS).
    // The certificate is verified against the trusted authorities and
    // peerName; one whose SHA-256 fingerprint equals pinnedSha256 is
    // accepted whatever verification says. 0 or SOCKET_ERROR.
    virtual int EnableTls(TSocket, const std::string & /*peerName*/, const std::string & /*pinnedSha256*/)
    {
        return Winsock::SOCKET_ERROR;
    }
    virtual int StartTls(TSocket, const std::string & /*peerName*/, const std::string & /*pinnedSha256*/)
    {
        return Winsock::SOCKET_ERROR;
    }
    // The certificate of the last handshake on the socket, also a failed one.
    virtual TCertificateInfo PeerCertificate(TSocket) const { return {}; }
    // "TLS 1.3, TLS_AES_256_GCM_SHA384" once encrypted; empty before.
    virtual std::string TlsDescription(TSocket) const { return {}; }

    // Hooks for a blocking call in progress; this system makes none.
    virtual bool IsBlocking() const { return false; }
    virtual int CancelBlockingCall() { return 0; }
};
