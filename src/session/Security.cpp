// TLS around the dialogue: implicit TLS from the connect on (RFC 8314),
// STLS after the greeting (RFC 2595), and the user's say over a
// certificate that fails verification. USER and PASS go out only over an
// encrypted connection, unless the user chose no security.
#include "session/Session.h"

#include "session/ServerAddress.h"
#include "session/ServerReply.h"
#include "session/SessionView.h"

#include <algorithm>
#include <cctype>

namespace {

// A capability line's name, as CAPA lists it ("STLS", "SASL PLAIN").
std::string CapabilityName(const std::string &line)
{
    std::string name = line.substr(0, line.find(' '));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

} // namespace

std::string TSession::HostPort() const
{
    // Host names are the same in any case, and so is their pinned certificate.
    std::string host = ServerHost;
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An IPv6 literal in brackets, so the key reads one way only.
    return HostPortText(host, ServerPort);
}

TTlsRequest TSession::TlsRequest() const
{
    return {ServerHost, View.PinnedCertificate(HostPort())};
}

void TSession::HandleGreeting()
{
    switch (View.Security()) {
    case secStartTls:
        if (!View.Encrypted()) {
            SendCapa();
            return;
        }
        break;
    case secNone:
        View.LogLine("Security: none - the password is sent unencrypted");
        break;
    case secTls:
        break;
    }
    SendUser();
}

void TSession::SendCapa()
{
    Capabilities.clear();
    BeginWait(ssCapaReply);
    Connection.SendCommand("capa");
}

void TSession::HandleCapaLine(const std::string &line)
{
    BeginWait(ssCapa);
    // A server that lists without end is cut off like any long answer.
    if (Capabilities.size() >= 1000) {
        AbortConnection("The server's capability list has no end");
        return;
    }
    Capabilities.push_back(CapabilityName(line));
}

void TSession::HandleCapaEnd()
{
    if (LoggedIn) {
        Pipelining = std::find(Capabilities.begin(), Capabilities.end(), "PIPELINING") != Capabilities.end();
        SendStat();
        return;
    }
    if (View.Encrypted()) {
        SendUser();
        return;
    }
    if (std::find(Capabilities.begin(), Capabilities.end(), "STLS") == Capabilities.end()) {
        AbortConnection("The server does not offer STARTTLS; choose TLS or another server");
        return;
    }
    BeginWait(ssStls);
    Connection.SendCommand("stls");
}

void TSession::HandleStlsReply()
{
    // Whatever came with the "+OK" is dropped by the connection.
    View.ShowStatus("Starting TLS...");
    BeginWait(ssHandshake);
    Connection.StartTls(TlsRequest());
}

void TSession::TlsStarted(int error)
{
    if (FState != ssHandshake)
        return;
    if (error != 0) {
        HandleTlsFailure(error);
        return;
    }
    HandleEncrypted();
    // The capabilities may differ over TLS (RFC 2595 section 4).
    SendCapa();
}

void TSession::HandleEncrypted()
{
    const std::string description = Connection.TlsDescription();
    View.SetEncryption(description.empty() ? "TLS" : description);
    View.LogLine(View.EncryptionText());
}

void TSession::HandleTlsFailure(int error)
{
    const std::string hostPort = HostPort();
    if (error != Winsock::WSA_TLS_CERTIFICATE) {
        AbortConnection(View.Security() == secTls
                            ? "The server did not answer TLS on this port; try STARTTLS or another port"
                            : "The TLS handshake failed");
        View.FocusField(afServer);
        return;
    }
    const TCertificateInfo certificate = Connection.PeerCertificate();
    const bool changed = !View.PinnedCertificate(hostPort).empty();
    std::string reason = certificate.Problems.empty() ? "verification failed" : certificate.Problems.front();
    AbortConnection("The server's certificate is not trusted: " + reason);
    View.FocusField(afServer);
    // Nothing is trusted without the user's word, and a trusted
    // certificate is kept for this server and port only.
    if (!View.ConfirmCertificate(certificate, hostPort, changed) || certificate.Sha256.empty())
        return;
    View.PinCertificate(hostPort, certificate.Sha256);
    ConnectToServer();
}
