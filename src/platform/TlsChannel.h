#pragma once

#include "session/SocketLayer.h"

#include <QList>
#include <QSslCertificate>

#include <string>

class QSslError;
class QSslSocket;

// The TLS side of one socket of the layer: the handshake's set-up on its
// QSslSocket, the check of the server's certificate (verification, or the
// user's pin), and what a handshake leaves behind: the certificate and the
// description of the session. The socket's connection state and the
// notifications stay with the layer.
class TTlsChannel
{
public:
    // Off: plain; Handshake: asked for (EnableTls) or started (StartTls) and
    // not finished; Encrypted; Failed: the handshake failed, which ends the
    // connection.
    enum class TState { Off, Handshake, Encrypted, Failed };

    TState State() const { return FState; }

    // Sets socket up for a handshake that verifies the certificate against
    // the system's authorities, extraAuthorities and peerName, or accepts the
    // one whose SHA-256 fingerprint is pinnedSha256; forgets what an earlier
    // handshake left. 0, or WSAEOPNOTSUPP when Qt has no TLS here.
    int Prepare(QSslSocket &socket, const QList<QSslCertificate> &extraAuthorities, const std::string &peerName,
                const std::string &pinnedSha256);
    // Starts the handshake on a connected socket (STLS), after dropping
    // every byte received and not yet read.
    static void Start(QSslSocket &socket);
    // The certificate failed verification; runs inside the handshake, the
    // one place where its errors can still be ignored. A pinned certificate
    // goes on, any other fails the handshake once this returns.
    void VerificationFailed(QSslSocket &socket, const QList<QSslError> &errors);
    // The handshake is done: keeps the certificate and the session's
    // description.
    void Encrypted(QSslSocket &socket);
    // The handshake did not finish; the error that tells why
    // (WSA_TLS_CERTIFICATE or WSA_TLS_HANDSHAKE).
    int Failed(QSslSocket &socket);

    // The certificate of the last handshake, also a failed one.
    const TCertificateInfo &Certificate() const { return FCertificate; }
    // "TLS 1.3, TLS_AES_256_GCM_SHA384" once encrypted; empty before.
    const std::string &Description() const { return FDescription; }

private:
    void KeepCertificate(QSslSocket &socket, const QList<QSslError> &errors);

    TState FState = TState::Off;
    std::string PinnedSha256;        // its hexadecimal digits, upper case; or empty
    bool CertificateRefused = false; // the handshake's certificate failed verification and is not pinned
    bool CertificateKept = false;    // FCertificate holds this handshake's peer certificate
    TCertificateInfo FCertificate;
    std::string FDescription;
};
