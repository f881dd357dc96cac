// Getting a connection: the server field checked, the lookup, and every
// address of the server tried in turn until one connects.
#include "session/ConnectAttempt.h"

#include "decode/TextUtils.h"
#include "session/ServerAddress.h"
#include "session/Session.h"
#include "session/SessionView.h"
#include "session/WinsockErrors.h"

namespace {

// An IPv6 address in a text is set off by brackets (RFC 3986 section 3.2.2).
std::string Bracketed(const std::string &address)
{
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

} // namespace

void TConnectAttempt::Start()
{
    const TAccount &account = Session.FAccount;
    // An explicit port wins; else the one of the chosen security.
    const TServerField field = SplitServerField(account.Server, account.Security == secTls ? "995" : "110");
    ServerHost = field.Host;
    ServerPort = field.Port;
    Targets.clear();
    TargetIndex = 0;
    // Without a well-formed bracket there is no telling host from port.
    if (field.BadBrackets) {
        RefuseServerField("Invalid IPv6 address");
        return;
    }
    // The port is tested before the host is looked at.
    if (!IsValidPort(ServerPort)) {
        RefuseServerField("Invalid port");
        return;
    }
    if (field.IPv6) {
        const auto address = ParseIPv6(ServerHost);
        if (!address) {
            RefuseServerField("Invalid IPv6 address");
            return;
        }
        // One spelling for one address: the certificate pin is kept under it.
        ServerHost = AddressText(*address);
        ConnectInTurn({{*address, ServerHost}});
    } else if (IsDottedQuad(ServerHost)) {
        ConnectInTurn({{TInetAddress::FromIPv4(InetAddr(ServerHost)), ServerHost}});
    } else if (IsZeroPaddedQuad(ServerHost)) {
        RefuseServerField("Invalid IPv4 address");
    } else {
        Session.View.ShowStatus("Looking up " + ServerHost + "...");
        Session.BeginWait(ssLookup);
        Session.Connection.StartLookup(ServerHost);
    }
}

void TConnectAttempt::RefuseServerField(const std::string &text)
{
    Session.Report(TOutcomeKind::BadAccount, text);
    Session.View.FocusField(afServer);
}

std::string TConnectAttempt::HostPort() const
{
    return PinKey(ServerHost, ServerPort);
}

void TConnectAttempt::LookupFinished(int error)
{
    Session.EndWait();
    if (error != 0) {
        Session.ReportSocketError(error, TOutcomeKind::Unreachable);
        Session.View.FocusField(afServer);
        return;
    }
    std::vector<TConnectTarget> targets;
    for (const TInetAddress &address : Session.Connection.LookupAddresses())
        targets.push_back({address, AddressText(address)});
    if (targets.empty()) {
        Session.ReportSocketError(Winsock::WSANO_DATA, TOutcomeKind::Unreachable);
        Session.View.FocusField(afServer);
        return;
    }
    ConnectInTurn(std::move(targets));
}

void TConnectAttempt::ConnectInTurn(std::vector<TConnectTarget> targets)
{
    Targets = std::move(targets);
    TargetIndex = 0;
    StartConnect();
}

void TConnectAttempt::StartConnect()
{
    const TConnectTarget &target = Targets.at(TargetIndex);
    Session.View.ShowStatus("Connecting... (" + Bracketed(target.Text) + ")");
    Session.BeginWait(ssConnecting);
    const auto port = static_cast<uint16_t>(ParseIntegerOrRaise(ServerPort));
    int error;
    if (Session.FAccount.Security == secTls) {
        const TTlsRequest tls = Session.TlsRequest();
        error = Session.Connection.Open(target.Address, port, &tls);
    } else {
        error = Session.Connection.Open(target.Address, port);
    }
    if (error != 0)
        AttemptFailed(error);
}

std::string TConnectAttempt::AttemptText() const
{
    if (TargetIndex >= Targets.size())
        return {};
    return HostPortText(AddressText(Targets[TargetIndex].Address),
                        std::to_string(static_cast<uint16_t>(ParseIntegerOrRaise(ServerPort))));
}

void TConnectAttempt::ConnectFinished(int error)
{
    if (error == Winsock::WSA_TLS_HANDSHAKE || error == Winsock::WSA_TLS_CERTIFICATE) {
        // A server answered: its TLS is judged, no other address is tried.
        Session.HandleTlsFailure(error);
        return;
    }
    Session.EndWait();
    if (error == 0)
        Session.HandleConnected();
    else
        AttemptFailed(error);
}

bool TConnectAttempt::TryNextTarget(const std::string &failure)
{
    if (!MoreTargets())
        return false;
    Session.Connection.Close();
    Session.View.LogLine(failure);
    ++TargetIndex;
    StartConnect();
    return true;
}

void TConnectAttempt::AttemptFailed(int error)
{
    const std::string text = std::to_string(error) + ": " + WinsockErrorName(error) + " (" + AttemptText() + ")";
    if (TryNextTarget(text))
        return;
    Session.EndWait();
    Session.Report(TOutcomeKind::Unreachable, text);
    Session.View.FocusField(afServer);
    Session.Connection.Close();
}

void TConnectAttempt::LookupTimedOut()
{
    Session.Report(TOutcomeKind::Unreachable, "DNS lookup timed out");
    Session.Connection.CancelLookup();
    Session.View.FocusField(afServer);
}

void TConnectAttempt::ConnectTimedOut()
{
    const std::string text = "Connection attempt timed out (" + AttemptText() + ")";
    if (TryNextTarget(text))
        return;
    Session.Report(TOutcomeKind::Unreachable, text);
    Session.View.FocusField(afServer);
    Session.Disconnect();
}
