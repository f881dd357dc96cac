#include "platform/TlsChannel.h"

#include "platform/CertificateDescription.h"

#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

using namespace Winsock;

namespace {

constexpr int WSAEOPNOTSUPP = 10045;

// The hexadecimal digits of a fingerprint, upper case: the separators and
// the case of a pasted fingerprint do not matter.
std::string HexDigits(const std::string &fingerprint)
{
    std::string digits;
    for (char c : fingerprint) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c >= 'a' && c <= 'f')
            digits += static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'F')
            digits += c;
    }
    return digits;
}

} // namespace

int TTlsChannel::Prepare(QSslSocket &socket, const QList<QSslCertificate> &extraAuthorities,
                         const std::string &peerName, const std::string &pinnedSha256)
{
    if (!QSslSocket::supportsSsl())
        return WSAEOPNOTSUPP;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extraAuthorities.isEmpty())
        configuration.addCaCertificates(extraAuthorities);
    socket.setSslConfiguration(configuration);
    socket.setPeerVerifyName(QString::fromStdString(peerName));
    PinnedSha256 = HexDigits(pinnedSha256);
    FState = TState::Handshake;
    CertificateRefused = false;
    CertificateKept = false;
    FCertificate = TCertificateInfo{};
    FDescription.clear();
    return 0;
}

void TTlsChannel::Start(QSslSocket &socket)
{
    // Whatever came after the reply to STLS was sent before the handshake
    // by the server or by someone in between: it must not pass for a reply
    // that came over TLS, nor be taken for the start of the handshake.
    while (socket.bytesAvailable() > 0 && !socket.readAll().isEmpty()) {
    }
    socket.startClientEncryption();
}

void TTlsChannel::VerificationFailed(QSslSocket &socket, const QList<QSslError> &errors)
{
    KeepCertificate(socket, errors);
    if (!PinnedSha256.empty() && HexDigits(FCertificate.Sha256) == PinnedSha256) {
        socket.ignoreSslErrors();
        return;
    }
    CertificateRefused = true;
}

void TTlsChannel::Encrypted(QSslSocket &socket)
{
    FState = TState::Encrypted;
    if (!CertificateKept)
        KeepCertificate(socket, {});
    const QSslCipher cipher = socket.sessionCipher();
    QString protocol;
    switch (socket.sessionProtocol()) {
    case QSsl::TlsV1_2:
        protocol = QStringLiteral("TLS 1.2");
        break;
    case QSsl::TlsV1_3:
        protocol = QStringLiteral("TLS 1.3");
        break;
    default:
        protocol = cipher.protocolString();
        break;
    }
    FDescription = (protocol + QStringLiteral(", ") + cipher.name()).toStdString();
}

int TTlsChannel::Failed(QSslSocket &socket)
{
    const int code = CertificateRefused ? WSA_TLS_CERTIFICATE : WSA_TLS_HANDSHAKE;
    if (!CertificateKept && !socket.peerCertificate().isNull())
        KeepCertificate(socket, {});
    FState = TState::Failed;
    return code;
}

void TTlsChannel::KeepCertificate(QSslSocket &socket, const QList<QSslError> &errors)
{
    FCertificate = DescribeCertificate(socket.peerCertificate(), errors);
    CertificateKept = true;
}
