// TLS around the dialogue: implicit TLS from the connect on (RFC 8314),
// STLS after the greeting (RFC 2595, in the login), and the user's say over
// a certificate that fails verification.
#include "session/Session.h"

#include "session/SessionView.h"

TTlsRequest TSession::TlsRequest() const
{
    const auto pin = FAccount.Pins.find(Connect.HostPort());
    return {Connect.Host(), pin == FAccount.Pins.end() ? std::string() : pin->second};
}

void TSession::TlsStarted(int error)
{
    Login.TlsStarted(error);
}

void TSession::HandleEncrypted()
{
    const std::string description = Connection.TlsDescription();
    View.SetEncryption(description.empty() ? "TLS" : description);
    View.LogLine(View.EncryptionText());
}

void TSession::HandleTlsFailure(int error)
{
    const std::string hostPort = Connect.HostPort();
    if (error != Winsock::WSA_TLS_CERTIFICATE) {
        AbortConnection(TOutcomeKind::TlsRefused,
                        FAccount.Security == secTls
                            ? "The server did not answer TLS on this port; try STARTTLS or another port"
                            : "The TLS handshake failed");
        View.FocusField(afServer);
        return;
    }
    const TCertificateInfo certificate = Connection.PeerCertificate();
    const bool changed = FAccount.Pins.contains(hostPort);
    std::string reason = certificate.Problems.empty() ? "verification failed" : certificate.Problems.front();
    AbortConnection(TOutcomeKind::CertificateUntrusted, "The server's certificate is not trusted: " + reason);
    View.FocusField(afServer);
    // Nothing is trusted without the user's word, and a trusted
    // certificate is kept for this server and port only.
    if (!View.ConfirmCertificate(certificate, hostPort, changed) || certificate.Sha256.empty())
        return;
    View.PinCertificate(hostPort, certificate.Sha256);
    ConnectToServer();
}
