// The one TCP connection: lookup, connect, line framing, sending, closing,
// and turning every socket failure into one status message.
#include "session/Session.h"

#include "decode/TextUtils.h"
#include "session/MessageViewer.h"
#include "session/ServerAddress.h"
#include "session/SessionView.h"
#include "session/WinsockErrors.h"

#include <cstring>

namespace {

constexpr int RecvChunkSize = 4098;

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
    PassRefused = false;
    View.SetConnectButton("Dis&connect", false);
    // Connected, the button disconnects whatever the fields hold.
    View.SetConnectEnabled(true);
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
        HandleServerClose(Winsock::SelectError(param));
        break;
    default:
        break;
    }
}

// Lines end at LF, the CR before it removed; nothing else of a line is
// changed, so message text arrives as the server sent it (RFC 1939 section
// 3). A line leaves the buffer only after HandleLine returns, so a line it
// fails on is delivered again at the next read.
void TSession::ReadSocket()
{
    View.Flash(alRead);
    char chunk[RecvChunkSize];
    const int count = Sockets.Receive(Sock, chunk, RecvChunkSize);
    CheckSocketResult(count, Winsock::SOCKET_ERROR);
    if (count == Winsock::SOCKET_ERROR)
        return;
    if (count > 0)
        RecvBuffer.append(chunk, std::min<size_t>(static_cast<size_t>(count), RecvChunkSize));

    size_t start = 0;
    const TSocket socket = Sock;
    bool delivered = false;
    try {
        for (;;) {
            const size_t lf = RecvBuffer.find('\n', std::max(start, RecvScanned));
            if (lf == std::string::npos) {
                RecvScanned = RecvBuffer.size(); // a long line is not scanned twice
                break;
            }
            size_t end = lf;
            if (end > start && RecvBuffer[end - 1] == '\r')
                --end;
            const std::string line = RecvBuffer.substr(start, end - start);
            RecvScanned = start;
            HandleLine(line);
            start = lf + 1;
            RecvScanned = start;
            // The line ended the connection (or started another): what
            // follows it in the buffer belongs to no one.
            if (Sock != socket) {
                delivered = true;
                break;
            }
        }
    } catch (...) {
        RecvBuffer.erase(0, start);
        RecvScanned = RecvScanned > start ? RecvScanned - start : 0;
        throw;
    }
    if (delivered) {
        RecvBuffer.clear();
        RecvScanned = 0;
        return;
    }
    RecvBuffer.erase(0, start);
    RecvScanned = RecvScanned > start ? RecvScanned - start : 0;
    if (Sock != 0 && RecvBuffer.size() > ReplyRoom()) {
        AbortConnection(InMultiLineAnswer() && State != ssListing
                            ? "The server's answer is longer than the message it announced"
                            : "The server sent a line of more than " + std::to_string(MaxReplyLine) + " bytes");
        RecvBuffer.clear();
        RecvScanned = 0;
    }
}

bool TSession::InMultiLineAnswer() const
{
    return State == ssListing || State == ssHeaders || State == ssReading;
}

size_t TSession::ReplyRoom() const
{
    if (State == ssHeaders || State == ssReading)
        return AnswerLimit > AnswerBytes ? AnswerLimit - AnswerBytes : 0;
    return MaxReplyLine;
}

void TSession::CountAnswerBytes(size_t lineBytes)
{
    if (State != ssHeaders && State != ssReading)
        return;
    AnswerBytes += lineBytes;
    if (AnswerBytes > AnswerLimit)
        AbortConnection("The server's answer is longer than the message it announced");
}

void TSession::HandleServerClose(int error)
{
    const std::string note = LostWorkNote();
    ReleaseSocket();
    ForgetReader();
    RestoreUncommittedRows();
    ResetSession();
    if (error != 0)
        View.ShowError(std::to_string(error) + ": " + WinsockErrorName(error) + note);
    else
        View.ShowStatus("Connection closed by host" + note);
}

void TSession::AbortConnection(const std::string &reason)
{
    const std::string note = LostWorkNote();
    if (Sock != 0)
        ReleaseSocket();
    ForgetReader();
    RestoreUncommittedRows();
    ResetSession();
    View.ShowError(reason + note);
}

std::string TSession::LostWorkNote() const
{
    switch (State) {
    case ssStat:
    case ssListReply:
    case ssListing:
        return " - the list is incomplete";
    case ssTopReply:
    case ssHeaders:
        return " - the headers are incomplete";
    case ssRetrReply:
    case ssReading:
        return " - the message is incomplete";
    case ssQuit:
        return " - the server did not confirm the deletions";
    default:
        break;
    }
    if (State == ssDelete || !DeleteAcknowledged.empty() || !UncommittedRows.empty())
        return " - nothing was deleted";
    return {};
}

void TSession::ForgetReader()
{
    // A viewer still waiting for its first line would stay hidden and
    // empty for ever; one that shows part of the message stays open.
    if (State == ssRetrReply && ReaderForm) {
        ReaderForm->Discard();
        ReaderForm = nullptr;
    }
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
    const std::string note = LostWorkNote();
    if (Sock != 0)
        ReleaseSocket();
    ForgetReader();
    RestoreUncommittedRows();
    ResetSession();
    View.ShowStatus("Disconnected" + note);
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
