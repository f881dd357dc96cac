// The TCP connection: lookup, connect, receive and line framing, sending,
// closing. Every failed socket call is handed up once, as its error number.
#include "session/Connection.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

constexpr int RecvChunkSize = 4098;

} // namespace

// Hands one connect's notifications to the connection with its socket: the
// layer's notifications name their receiver only. It may be gone when the
// call returns, so it keeps nothing of its own past the call.
class TConnection::TAttemptEvents : public ISocketEvents
{
public:
    TAttemptEvents(TConnection &owner, TSocket socket) : Owner(owner), Socket(socket) {}
    void SocketMessage(int message, uint32_t param) override
    {
        TConnection &owner = Owner;
        owner.Dispatch(Socket, message, param);
    }

private:
    TConnection &Owner;
    TSocket Socket;
};

TConnection::TConnection(ISocketLayer &sockets, IConnectionEvents &events)
    : Sockets(sockets), Events(events), Queue([this](const std::string &line) { return SendCommand(line); })
{}

// The layer outlives the connection: what it still holds for this one (a
// socket, a lookup and its answer) must never reach it. Nothing is reported:
// the dialogue above is going too.
TConnection::~TConnection()
{
    for (const TAttempt &attempt : Attempts)
        Sockets.CloseSocket(attempt.Socket);
    if (Sock != 0)
        Sockets.CloseSocket(Sock);
    if (Lookup != 0)
        Sockets.CancelAsyncRequest(Lookup);
}

int TConnection::Startup()
{
    return Sockets.Startup();
}

void TConnection::Cleanup()
{
    CheckSocketResult(Sockets.Cleanup(), Winsock::SOCKET_ERROR);
}

void TConnection::CheckSocketResult(int64_t value, int64_t failValue)
{
    if (value != failValue)
        return;
    const int code = Sockets.LastError();
    if (code != Winsock::WSAEWOULDBLOCK)
        Events.SocketFailed(code);
}

void TConnection::StartLookup(const std::string &host)
{
    Lookup = Sockets.AsyncGetHostByName(this, host);
    CheckSocketResult(Lookup, 0);
}

void TConnection::CancelLookup()
{
    Sockets.CancelAsyncRequest(Lookup);
}

std::vector<TInetAddress> TConnection::LookupAddresses() const
{
    return Sockets.LookupAddresses(Lookup);
}

int TConnection::Open(const TInetAddress &address, uint16_t port, const TTlsRequest *tls, int attempt)
{
    RecvBuffer.clear();
    RecvScanned = 0;
    ++Generation;
    Queue.Clear();
    Caps.Clear();
    ImplicitTls = false;
    FEncrypted = false;
    const TSocket socket = Sockets.CreateSocket();
    CheckSocketResult(socket, Winsock::INVALID_SOCKET);
    auto events = std::make_unique<TAttemptEvents>(*this, socket);
    CheckSocketResult(Sockets.AsyncSelect(socket, events.get(), Winsock::WM_CONNECTEVENT, Winsock::FD_CONNECT),
                      Winsock::SOCKET_ERROR);
    if (tls)
        CheckSocketResult(Sockets.EnableTls(socket, tls->PeerName, tls->PinnedSha256), Winsock::SOCKET_ERROR);
    // A connect that fails at once (no route to an IPv6 address, say) is
    // no report yet: the caller may try another address.
    int error = 0;
    if (Sockets.Connect(socket, address, port) == Winsock::SOCKET_ERROR)
        error = Sockets.LastError() == Winsock::WSAEWOULDBLOCK ? 0 : Sockets.LastError();
    if (error != 0) {
        if (socket != Winsock::INVALID_SOCKET)
            CheckSocketResult(Sockets.CloseSocket(socket), Winsock::SOCKET_ERROR);
        return error;
    }
    Attempts.push_back({attempt, socket, tls != nullptr, std::move(events)});
    return 0;
}

void TConnection::AttemptEnded(TSocket socket, int error)
{
    const auto found =
        std::find_if(Attempts.begin(), Attempts.end(), [socket](const TAttempt &a) { return a.Socket == socket; });
    if (found == Attempts.end())
        return;
    // Its receiver is kept until the call that delivers this returns.
    TAttempt ended = std::move(*found);
    Attempts.erase(found);
    Finished = ended.Number;
    const bool answered =
        error == 0 || (ended.Tls && (error == Winsock::WSA_TLS_HANDSHAKE || error == Winsock::WSA_TLS_CERTIFICATE));
    if (!answered) {
        CheckSocketResult(Sockets.CloseSocket(ended.Socket), Winsock::SOCKET_ERROR);
        Events.ConnectFinished(error);
        return;
    }
    // The winner: the others are closed before anyone hears of it.
    CloseAttempts();
    Sock = ended.Socket;
    ImplicitTls = ended.Tls;
    FEncrypted = ImplicitTls && error == 0;
    // The connection's own receiver hears of it from now on (nothing until
    // StartReading chooses the reads).
    CheckSocketResult(Sockets.AsyncSelect(Sock, this, Winsock::WM_CONNECTEVENT, 0), Winsock::SOCKET_ERROR);
    Events.ConnectFinished(error);
}

void TConnection::CloseAttempts()
{
    for (const TAttempt &attempt : std::exchange(Attempts, {}))
        CheckSocketResult(Sockets.CloseSocket(attempt.Socket), Winsock::SOCKET_ERROR);
}

void TConnection::StartTls(const TTlsRequest &tls)
{
    RecvBuffer.clear();
    RecvScanned = 0;
    ++Generation;
    CheckSocketResult(Sockets.StartTls(Sock, tls.PeerName, tls.PinnedSha256), Winsock::SOCKET_ERROR);
}

TCertificateInfo TConnection::PeerCertificate() const
{
    return Sockets.PeerCertificate(Sock);
}

std::string TConnection::TlsDescription() const
{
    return IsOpen() ? Sockets.TlsDescription(Sock) : std::string();
}

void TConnection::StartReading()
{
    CheckSocketResult(Sockets.AsyncSelect(Sock, this, Winsock::WM_SOCKETEVENT, Winsock::FD_READ | Winsock::FD_CLOSE),
                      Winsock::SOCKET_ERROR);
}

bool TConnection::SendCommand(const std::string &command)
{
    if (Holding) {
        Held += command;
        Held += "\r\n";
        return true;
    }
    const std::string line = command + "\r\n";
    Events.Activity(false);
    const int sent = Sockets.Send(Sock, line.data(), static_cast<int>(line.size()));
    CheckSocketResult(sent, Winsock::SOCKET_ERROR);
    return sent != Winsock::SOCKET_ERROR;
}

bool TConnection::ReleaseSends()
{
    Holding = false;
    if (Held.empty())
        return true;
    const std::string commands = std::exchange(Held, {});
    Events.Activity(false);
    const int sent = Sockets.Send(Sock, commands.data(), static_cast<int>(commands.size()));
    CheckSocketResult(sent, Winsock::SOCKET_ERROR);
    return sent != Winsock::SOCKET_ERROR;
}

void TConnection::Close()
{
    CloseAttempts();
    const TSocket socket = Sock;
    Sock = 0;
    Holding = false;
    Held.clear();
    RecvBuffer.clear();
    RecvScanned = 0;
    ++Generation;
    Queue.Clear();
    Caps.Clear();
    FEncrypted = false;
    if (socket != 0) // else only connects were under way
        CheckSocketResult(Sockets.CloseSocket(socket), Winsock::SOCKET_ERROR);
}

void TConnection::CancelBlockingCall()
{
    if (Sockets.IsBlocking())
        CheckSocketResult(Sockets.CancelBlockingCall(), Winsock::SOCKET_ERROR);
}

void TConnection::SocketMessage(int message, uint32_t param)
{
    Dispatch(Sock, message, param);
}

void TConnection::Dispatch(TSocket socket, int message, uint32_t param)
{
    // Posted from the event loop: nothing may escape into it.
    try {
        switch (message) {
        case Winsock::WM_HOSTLOOKUP:
            Events.LookupFinished(Winsock::SelectError(param));
            break;
        case Winsock::WM_CONNECTEVENT:
            AttemptEnded(socket, Winsock::SelectError(param));
            break;
        case Winsock::WM_SOCKETEVENT:
            if (Winsock::SelectEvent(param) == Winsock::FD_READ)
                ReadSocket();
            else if (Winsock::SelectEvent(param) == Winsock::FD_CLOSE)
                Events.ConnectionClosed(Winsock::SelectError(param));
            else if (Winsock::SelectEvent(param) == Winsock::FD_TLS) {
                FEncrypted = Winsock::SelectError(param) == 0;
                Events.TlsStarted(Winsock::SelectError(param));
            }
            break;
        default:
            break;
        }
    } catch (const std::exception &error) {
        Events.UncaughtError(error.what());
    } catch (...) {
        // The words of the application's own guard for the same case.
        Events.UncaughtError("Unknown error");
    }
}

void TConnection::ReadSocket()
{
    Events.Activity(true);
    char chunk[RecvChunkSize];
    const int count = Sockets.Receive(Sock, chunk, RecvChunkSize);
    CheckSocketResult(count, Winsock::SOCKET_ERROR);
    if (count == Winsock::SOCKET_ERROR)
        return;
    if (count > 0)
        RecvBuffer.append(chunk, std::min<size_t>(static_cast<size_t>(count), RecvChunkSize));
    DeliverLines();
    // Told while the command that waits is still known; the dialogue ends
    // the connection.
    if (IsOpen() && RecvBuffer.size() > Events.ReplyRoom()) {
        Events.ReplyTooLong();
        if (IsOpen())
            Close();
    }
}

// Lines end at LF, the CR before it removed; nothing else of a line is
// changed, so message text arrives as the server sent it (RFC 1939 section
// 3). A line leaves the buffer only after HandleLine returns.
void TConnection::DeliverLines()
{
    size_t start = 0;
    const uint32_t generation = Generation;
    // One string for every line, its room kept from line to line.
    std::string line;
    try {
        for (;;) {
            const size_t lf = RecvBuffer.find('\n', std::max(start, RecvScanned));
            if (lf == std::string::npos) {
                RecvScanned = RecvBuffer.size(); // a long line is not scanned twice
                break;
            }
            const size_t end = lf > start && RecvBuffer[lf - 1] == '\r' ? lf - 1 : lf;
            line.assign(RecvBuffer, start, end - start);
            RecvScanned = start;
            Events.HandleLine(line);
            // The line ended the connection or started TLS: what follows
            // belongs to no one, and has been dropped.
            if (Generation != generation)
                return;
            start = lf + 1;
            RecvScanned = start;
        }
    } catch (...) {
        if (Generation == generation)
            Consume(start);
        throw;
    }
    Consume(start);
}

void TConnection::Consume(size_t count)
{
    RecvBuffer.erase(0, count);
    RecvScanned = RecvScanned > count ? RecvScanned - count : 0;
}
