// Getting a connection: the server field checked, the lookup, and the
// addresses of the server raced as Happy Eyeballs (RFC 8305) has it.
#include "session/ConnectAttempt.h"

#include "decode/TextUtils.h"
#include "session/ServerAddress.h"
#include "session/Session.h"
#include "session/SessionView.h"
#include "session/WaitTimer.h"
#include "session/WinsockErrors.h"

namespace {

// An IPv6 address in a text is set off by brackets (RFC 3986 section 3.2.2).
std::string Bracketed(const std::string &address)
{
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// The addresses in the order RFC 8305 section 4 tries them: the families
// take turns, IPv6 first; each keeps the resolver's order.
std::vector<TConnectTarget> FamiliesInTurn(std::vector<TConnectTarget> targets)
{
    std::vector<TConnectTarget> families[2];
    for (TConnectTarget &target : targets)
        families[target.Address.Family == TInetAddress::IPv6 ? 0 : 1].push_back(std::move(target));
    std::vector<TConnectTarget> ordered;
    ordered.reserve(targets.size());
    for (size_t i = 0; i < std::max(families[0].size(), families[1].size()); ++i)
        for (std::vector<TConnectTarget> &family : families)
            if (i < family.size())
                ordered.push_back(std::move(family[i]));
    return ordered;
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
    NextTarget = 0;
    Newest = 0;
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
    Targets = FamiliesInTurn(std::move(targets));
    NextTarget = 0;
    Newest = 0;
    StartConnect();
}

void TConnectAttempt::StartConnect()
{
    Newest = NextTarget++;
    const TConnectTarget &target = Targets.at(Newest);
    Session.View.ShowStatus("Connecting... (" + Bracketed(target.Text) + ")");
    Session.BeginWait(ssConnecting);
    const auto port = static_cast<uint16_t>(ParseIntegerOrRaise(ServerPort));
    const int attempt = static_cast<int>(Newest);
    int error;
    if (Session.FAccount.Security == secTls) {
        const TTlsRequest tls = Session.TlsRequest();
        error = Session.Connection.Open(target.Address, port, &tls, attempt);
    } else {
        error = Session.Connection.Open(target.Address, port, nullptr, attempt);
    }
    if (error != 0)
        AttemptFailed(Newest, error);
    else
        ArmDelay();
}

void TConnectAttempt::AttemptDelayPassed()
{
    if (Session.State() != ssConnecting || !MoreTargets() || Session.Connection.AttemptsUnderWay() == 0) {
        DisarmDelay();
        return;
    }
    StartConnect();
}

void TConnectAttempt::ArmDelay()
{
    IWaitTimer *timer = Session.AttemptTimer;
    if (!timer)
        return;
    // Counted from the start of the newest attempt.
    timer->SetEnabled(false);
    if (!MoreTargets())
        return;
    if (timer->Interval() != AttemptDelay)
        timer->SetInterval(AttemptDelay);
    timer->SetEnabled(true);
}

void TConnectAttempt::DisarmDelay()
{
    if (Session.AttemptTimer && Session.AttemptTimer->Enabled())
        Session.AttemptTimer->SetEnabled(false);
}

std::string TConnectAttempt::AttemptText(size_t target) const
{
    if (target >= Targets.size())
        return {};
    return HostPortText(AddressText(Targets[target].Address),
                        std::to_string(static_cast<uint16_t>(ParseIntegerOrRaise(ServerPort))));
}

void TConnectAttempt::ConnectFinished(int error)
{
    const auto attempt = static_cast<size_t>(Session.Connection.FinishedAttempt());
    if (error == Winsock::WSA_TLS_HANDSHAKE || error == Winsock::WSA_TLS_CERTIFICATE) {
        // A server answered: its TLS is judged, no other address is tried.
        DisarmDelay();
        Session.HandleTlsFailure(error);
        return;
    }
    if (error == 0) {
        DisarmDelay();
        Session.EndWait();
        Session.HandleConnected();
    } else {
        AttemptFailed(attempt, error);
    }
}

void TConnectAttempt::AttemptFailed(size_t target, int error)
{
    const std::string text = std::to_string(error) + ": " + WinsockErrorName(error) + " (" + AttemptText(target) + ")";
    // A failure starts the next address at once (RFC 8305 section 5).
    if (MoreTargets()) {
        Session.View.LogLine(text);
        StartConnect();
        return;
    }
    if (Session.Connection.AttemptsUnderWay() > 0) {
        Session.View.LogLine(text); // the others still go on
        return;
    }
    DisarmDelay();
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
    const std::string text = "Connection attempt timed out (" + AttemptText(Newest) + ")";
    // Those under way are given up for the addresses not yet tried.
    if (MoreTargets()) {
        Session.Connection.Close();
        Session.View.LogLine(text);
        StartConnect();
        return;
    }
    DisarmDelay();
    Session.Report(TOutcomeKind::Unreachable, text);
    Session.View.FocusField(afServer);
    Session.Disconnect();
}
