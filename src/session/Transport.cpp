// Connecting, and the session's side of the connection: what each of its
// events means for the dialogue, and how every failure reaches the status.
#include "session/Session.h"

#include "decode/TextUtils.h"
#include "session/MessageViewer.h"
#include "session/ServerAddress.h"
#include "session/SessionView.h"
#include "session/WinsockErrors.h"

namespace {

// An IPv6 address in a text is set off by brackets (RFC 3986 section 3.2.2).
std::string Bracketed(const std::string &address)
{
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

} // namespace

void TSession::StartWinsock()
{
    const int result = Connection.Startup();
    if (result == 0)
        View.ShowStatus("Ready");
    else
        ReportSocketError(result);
}

void TSession::StopWinsock()
{
    Connection.Cleanup();
}

void TSession::ReportSocketError(int code)
{
    if (code == Winsock::WSAEWOULDBLOCK)
        return;
    EndWait();
    View.ShowError(std::to_string(code) + ": " + WinsockErrorName(code));
}

void TSession::SocketFailed(int code)
{
    ReportSocketError(code);
}

void TSession::UncaughtError(const std::string &message)
{
    View.ReportUncaughtError(message);
}

void TSession::Activity(bool read)
{
    View.Flash(read ? alRead : alWrite);
}

void TSession::ButtonConnClick()
{
    // A lookup or connect under way is left to finish or time out; a second
    // attempt would take over its notifications.
    if (FState == ssLookup || FState == ssConnecting)
        return;
    if (FConnected)
        Disconnect();
    else
        ConnectToServer();
}

void TSession::ConnectToServer()
{
    // An explicit port wins; else the one of the chosen security.
    const TServerField field = SplitServerField(View.FieldText(afServer), View.Security() == secTls ? "995" : "110");
    ServerHost = field.Host;
    ServerPort = field.Port;
    // Without a well-formed bracket there is no telling host from port.
    if (field.BadBrackets) {
        View.ShowError("Invalid IPv6 address");
        View.FocusField(afServer);
        return;
    }
    // The port is tested before the host is looked at.
    if (!IsValidPort(ServerPort)) {
        View.ShowError("Invalid port");
        View.FocusField(afServer);
        return;
    }
    if (field.IPv6) {
        const auto address = ParseIPv6(ServerHost);
        if (!address) {
            View.ShowError("Invalid IPv6 address");
            View.FocusField(afServer);
            return;
        }
        // One spelling for one address: the certificate pin is kept under it.
        ServerHost = AddressText(*address);
        ConnectInTurn({{*address, ServerHost}});
    } else if (IsDottedQuad(ServerHost)) {
        // A refused text gives 255.255.255.255, and the connect goes there.
        ConnectInTurn({{TInetAddress::FromIPv4(InetAddr(ServerHost)), ServerHost}});
    } else {
        StartLookup(ServerHost);
    }
}

void TSession::StartLookup(const std::string &host)
{
    View.ShowStatus("Looking up " + host + "...");
    BeginWait(ssLookup);
    Connection.StartLookup(host);
}

void TSession::LookupFinished(int error)
{
    EndWait();
    if (error != 0) {
        ReportSocketError(error);
        View.FocusField(afServer);
        return;
    }
    std::vector<TConnectTarget> targets;
    for (const TInetAddress &address : Connection.LookupAddresses())
        targets.push_back({address, AddressText(address)});
    if (targets.empty()) {
        ReportSocketError(Winsock::WSANO_DATA);
        View.FocusField(afServer);
        return;
    }
    ConnectInTurn(std::move(targets));
}

void TSession::ConnectInTurn(std::vector<TConnectTarget> targets)
{
    Targets = std::move(targets);
    TargetIndex = 0;
    StartConnect();
}

void TSession::StartConnect()
{
    const TConnectTarget &target = Targets.at(TargetIndex);
    View.ShowStatus("Connecting... (" + Bracketed(target.Text) + ")");
    BeginWait(ssConnecting);
    const auto port = static_cast<uint16_t>(ParseIntegerOrRaise(ServerPort));
    int error;
    if (View.Security() == secTls) {
        const TTlsRequest tls = TlsRequest();
        error = Connection.Open(target.Address, port, &tls);
    } else {
        error = Connection.Open(target.Address, port);
    }
    if (error != 0)
        ConnectAttemptFailed(error);
}

std::string TSession::AttemptText() const
{
    if (TargetIndex >= Targets.size())
        return {};
    return HostPortText(AddressText(Targets[TargetIndex].Address),
                        std::to_string(static_cast<uint16_t>(ParseIntegerOrRaise(ServerPort))));
}

void TSession::ConnectFinished(int error)
{
    if (error == Winsock::WSA_TLS_HANDSHAKE || error == Winsock::WSA_TLS_CERTIFICATE) {
        // A server answered: its TLS is judged, no other address is tried.
        HandleTlsFailure(error);
        return;
    }
    EndWait();
    if (error == 0)
        HandleConnected();
    else
        ConnectAttemptFailed(error);
}

bool TSession::TryNextTarget(const std::string &failure)
{
    if (!MoreTargets())
        return false;
    Connection.Close();
    View.LogLine(failure);
    ++TargetIndex;
    StartConnect();
    return true;
}

void TSession::ConnectAttemptFailed(int error)
{
    const std::string text = std::to_string(error) + ": " + WinsockErrorName(error) + " (" + AttemptText() + ")";
    if (TryNextTarget(text))
        return;
    EndWait();
    View.ShowError(text);
    View.FocusField(afServer);
    Connection.Close();
}

void TSession::HandleConnected()
{
    View.ShowStatus("Connected");
    FConnected = true;
    PassRefused = false;
    LoggedIn = false;
    Pipelining = false;
    View.SetConnectButton("Dis&connect", false);
    // Connected, the button disconnects whatever the fields hold.
    View.SetConnectEnabled(true);
    if (View.Security() == secTls)
        HandleEncrypted();
    BeginWait(ssGreeting);
    Connection.StartReading();
}

void TSession::ConnectionClosed(int error)
{
    const std::string note = EndConnection();
    if (error != 0)
        View.ShowError(std::to_string(error) + ": " + WinsockErrorName(error) + note);
    else
        View.ShowStatus("Connection closed by host" + note);
}

void TSession::ReplyTooLong()
{
    AbortConnection(InMultiLineAnswer() && FState != ssListing
                        ? "The server's answer is longer than the message it announced"
                        : "The server sent a line of more than " + std::to_string(MaxReplyLine) + " bytes");
}

void TSession::AbortConnection(const std::string &reason)
{
    View.ShowError(reason + EndConnection());
}

std::string TSession::EndConnection()
{
    const std::string note = LostWorkNote();
    if (Connection.IsOpen())
        Connection.Close();
    ForgetReader();
    RestoreUncommittedRows();
    ResetSession();
    return note;
}

bool TSession::InMultiLineAnswer() const
{
    return FState == ssListing || FState == ssHeaders || FState == ssReading;
}

size_t TSession::ReplyRoom() const
{
    if (FState == ssHeaders || FState == ssReading)
        return AnswerLimit > AnswerBytes ? AnswerLimit - AnswerBytes : 0;
    return MaxReplyLine;
}

void TSession::CountAnswerBytes(size_t lineBytes)
{
    if (FState != ssHeaders && FState != ssReading)
        return;
    AnswerBytes += lineBytes;
    if (AnswerBytes > AnswerLimit)
        AbortConnection("The server's answer is longer than the message it announced");
}

std::string TSession::LostWorkNote() const
{
    switch (FState) {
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
    if (FState == ssDelete || !DeleteAcknowledged.empty() || !UncommittedRows.empty())
        return " - nothing was deleted";
    return {};
}

void TSession::ForgetReader()
{
    // A viewer still waiting for its first line would stay hidden and
    // empty for ever; one that shows part of the message stays open.
    if (FState == ssRetrReply && ReaderForm) {
        ReaderForm->Discard();
        ReaderForm = nullptr;
    }
}

bool TSession::Disconnect()
{
    if (View.ApplyEnabled() && !View.ConfirmDisconnect())
        return false;
    Connection.CancelBlockingCall();
    // The server may have closed while the question was open, which
    // closed the connection already.
    View.ShowStatus("Disconnected" + EndConnection());
    return true;
}

void TSession::ResetSession()
{
    // A field that arrived whole keeps its cell when the answer breaks off
    // after it; only the lines that would have continued it are missing.
    FinishHeaderField();
    FConnected = false;
    View.SetEncryption({});
    EndWait();
    View.ProgressHide();
    View.SetConnectButton("&Connect", true);
    View.SetDeleteEnabled(false);
    View.SetReadEnabled(false);
    View.SetApplyEnabled(false);
    View.UpdateConnectButton();
}
