// The one TCP connection: lookup, connect, line framing, sending, closing,
// and turning every socket failure into one status message.
#include "session/Session.h"

#include "decode/TextUtils.h"
#include "session/ServerAddress.h"
#include "session/SessionView.h"
#include "session/WinsockErrors.h"

#include <cstring>

namespace {

constexpr int RecvChunkSize = 4098;

// Removes bytes 0 to 32 at both ends: the CR, the LF the previous line
// left, and blanks and tabs around the line.
std::string_view TrimLine(std::string_view text)
{
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string InetNtoa(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

} // namespace

void TSession::StartWinsock()
{
    const int result = Sockets.Startup();
    if (result == 0)
        View.ShowStatus("Ready");
    else
        ReportSocketError(result);
}

void TSession::StopWinsock()
{
    CheckSocketResult(Sockets.Cleanup(), Winsock::SOCKET_ERROR);
}

void TSession::CheckSocketResult(int64_t value, int64_t failValue)
{
    if (value == failValue)
        ReportSocketError(Sockets.LastError());
}

void TSession::ReportSocketError(int code)
{
    if (code == Winsock::WSAEWOULDBLOCK)
        return;
    EndWait();
    View.ShowError(std::to_string(code) + ": " + WinsockErrorName(code));
}

void TSession::StartLookup(const std::string &host)
{
    View.ShowStatus("Looking up " + host + "...");
    BeginWait(ssLookup);
    LookupHandle = Sockets.AsyncGetHostByName(host);
    CheckSocketResult(LookupHandle, 0);
}

void TSession::WMHostLookup(uint32_t param)
{
    EndWait();
    const int error = Winsock::SelectError(param);
    if (error == 0) {
        ConnectToResolved();
    } else {
        ReportSocketError(error);
        View.FocusField(afServer);
    }
}

void TSession::ConnectToResolved()
{
    StartConnect(InetNtoa(Sockets.LookupAddress()));
}

void TSession::StartConnect(const std::string &address)
{
    View.ShowStatus("Connecting... (" + address + ")");
    BeginWait(ssConnecting);
    // Whatever an earlier connection left unfinished is not this server's.
    RecvBuffer.clear();
    RecvScanned = 0;
    Sock = Sockets.CreateSocket();
    CheckSocketResult(Sock, Winsock::INVALID_SOCKET);
    // A refused text gives 255.255.255.255, and the connect goes there.
    const uint32_t target = InetAddr(address);
    const auto port = static_cast<uint16_t>(ParseIntegerOrRaise(ServerPort));
    CheckSocketResult(Sockets.AsyncSelect(Sock, Winsock::WM_CONNECTEVENT, Winsock::FD_CONNECT), Winsock::SOCKET_ERROR);
    CheckSocketResult(Sockets.Connect(Sock, target, port), Winsock::SOCKET_ERROR);
}

void TSession::WMConnectEvent(uint32_t param)
{
    EndWait();
    const int error = Winsock::SelectError(param);
    if (error == 0) {
        HandleConnected();
        return;
    }
    ReportSocketError(error);
    View.FocusField(afServer);
    ReleaseSocket();
}

void TSession::HandleConnected()
{
    View.ShowStatus("Connected");
    Connected = true;
    View.SetConnectButton("Dis&connect", false);
    BeginWait(ssGreeting);
    CheckSocketResult(Sockets.AsyncSelect(Sock, Winsock::WM_SOCKETEVENT, Winsock::FD_READ | Winsock::FD_CLOSE),
                      Winsock::SOCKET_ERROR);
}

void TSession::SocketMessage(int message, uint32_t param)
{
    // Posted from the event loop: nothing may escape into it.
    try {
        switch (message) {
        case Winsock::WM_HOSTLOOKUP:
            WMHostLookup(param);
            break;
        case Winsock::WM_CONNECTEVENT:
            WMConnectEvent(param);
            break;
        case Winsock::WM_SOCKETEVENT:
            WMSocketEvent(param);
            break;
        default:
            break;
        }
    } catch (const std::exception &error) {
        View.ReportUncaughtError(error.what());
    }
}

void TSession::WMSocketEvent(uint32_t param)
{
    switch (Winsock::SelectEvent(param)) {
    case Winsock::FD_READ:
        ReadSocket();
        break;
    case Winsock::FD_CLOSE:
        HandleServerClose();
        break;
    default:
        break;
    }
}

void TSession::ReadSocket()
{
    View.Flash(alRead);
    char chunk[RecvChunkSize + 2];
    const int count = Sockets.Receive(Sock, chunk, RecvChunkSize);
    CheckSocketResult(count, Winsock::SOCKET_ERROR);
    if (count == Winsock::SOCKET_ERROR)
        return;
    if (count > 0) {
        // A zero byte ends the chunk: what follows it in this receive is dropped.
        const size_t received = std::min<size_t>(static_cast<size_t>(count), RecvChunkSize);
        RecvBuffer.append(chunk, strnlen(chunk, received));
    }

    // Lines end at CR alone. A line leaves the buffer only after HandleLine
    // returns, so a line it fails on is delivered again at the next read.
    size_t start = 0;
    struct Consume
    {
        std::string &buffer;
        size_t &start;
        size_t &scanned;
        ~Consume()
        {
            buffer.erase(0, start);
            scanned = scanned > start ? scanned - start : 0;
        }
    } consume{RecvBuffer, start, RecvScanned};
    for (;;) {
        const size_t cr = RecvBuffer.find('\r', std::max(start, RecvScanned));
        if (cr == std::string::npos) {
            RecvScanned = RecvBuffer.size(); // a long line is not scanned twice
            break;
        }
        const std::string line(TrimLine(std::string_view(RecvBuffer).substr(start, cr + 1 - start)));
        RecvScanned = start;
        HandleLine(line);
        start = cr + 1;
        RecvScanned = start;
    }
}

void TSession::HandleServerClose()
{
    View.ShowStatus("Connection closed by host");
    ReleaseSocket();
    ResetSession();
}

void TSession::SendCommand(const std::string &command)
{
    // Never logged: "pass " carries the password.
    const std::string line = command + "\r\n";
    View.Flash(alWrite);
    const int sent = Sockets.Send(Sock, line.data(), static_cast<int>(line.size()));
    CheckSocketResult(sent, Winsock::SOCKET_ERROR);
}

bool TSession::Disconnect()
{
    if (View.ApplyEnabled() && !View.ConfirmDisconnect())
        return false;
    if (Sockets.IsBlocking())
        CheckSocketResult(Sockets.CancelBlockingCall(), Winsock::SOCKET_ERROR);
    // The server may have closed while the question was open, which
    // released the socket already.
    if (Sock != 0)
        ReleaseSocket();
    View.ShowStatus("Disconnected");
    ResetSession();
    return true;
}

void TSession::ReleaseSocket()
{
    CheckSocketResult(Sockets.CloseSocket(Sock), Winsock::SOCKET_ERROR);
    Sock = 0;
}

void TSession::ResetSession()
{
    Connected = false;
    EndWait();
    View.ProgressHide();
    View.SetConnectButton("&Connect", true);
    View.SetDeleteEnabled(false);
    View.SetReadEnabled(false);
    View.SetApplyEnabled(false);
    View.UpdateConnectButton();
}
