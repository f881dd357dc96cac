#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// A private Dovecot POP3 server for one test: its own configuration, one
// user and a Maildir under a short temporary directory, started by
// tests/support/dovecot.sh as a child process on 127.0.0.1 at a free port.
// The directory is removed again when the server object goes.
//
// With TTls::Tls it also speaks TLS, with a certificate signed by a
// throw-away certificate authority made with the openssl command in the
// same directory: Port() offers STLS (and still takes USER/PASS in clear),
// TlsPort() is POP3S. Dovecot logs a login over TLS, through either port, as
//   pop3-login: Info: Login: user=<x>, method=PLAIN, rip=127.0.0.1,
//     lip=127.0.0.1, mpid=123, TLS, session=<...>
// where a login in clear says "secured" instead of "TLS" (Dovecot trusts
// loopback); a failed handshake as "Disconnected: ... TLS handshaking:
// SSL_accept() failed: ..." with OpenSSL's reason (e.g. "alert unknown ca").
class TDovecotServer
{
public:
    enum class TTls {
        None, // plain POP3 only, `ssl = no`
        Tls,  // STLS on Port() and POP3S on TlsPort()
    };

    // One message file in the Maildir.
    struct TStoredMessage
    {
        std::string File; // its name, flags included ("...:2,S" once seen)
        std::string Bytes;
    };

    explicit TDovecotServer(std::string user = "x", std::string password = "y", TTls tls = TTls::None);
    ~TDovecotServer();
    TDovecotServer(const TDovecotServer &) = delete;
    TDovecotServer &operator=(const TDovecotServer &) = delete;

    // Whether Dovecot and the start script are installed; tests skip without.
    static bool Available();
    // Available() and the openssl command too, for TLS.
    static bool TlsAvailable();

    // Takes effect at the next Start.
    void SetTls(TTls tls) { TlsMode = tls; }
    // The addresses Dovecot listens on, both ports; {"127.0.0.1"} unless
    // set, e.g. {"::1"} or {"127.0.0.1", "::1"}. Takes effect at the next
    // Start.
    void SetListenAddresses(std::vector<std::string> addresses) { ListenAddresses = std::move(addresses); }
    TTls Tls() const { return TlsMode; }
    // Takes only OAuth2 tokens (XOAUTH2, OAUTHBEARER), checked at this RFC
    // 7662 introspection URL on 127.0.0.1, whose "sub" must be User(); ""
    // for passwords again. Takes effect at the next Start.
    void SetOAuth2Introspection(std::string url) { Introspection = std::move(url); }
    // Dovecot's auth_mechanisms, e.g. "scram-sha-256" (then USER/PASS is
    // refused) or "plain"; "plain login" unless set. Takes effect at the
    // next Start.
    void SetMechanisms(std::string mechanisms) { Mechanisms = std::move(mechanisms); }

    // Puts a message with exactly these bytes into the Maildir. Messages are
    // numbered in the order they were added. Works before and after Start.
    void AddMessage(const std::string &bytes);

    // Starts Dovecot and waits until its ports listen. False, with the
    // reason in ErrorText(), when it does not come up within ten seconds.
    // A restart keeps the ports of the last run while they are free. With
    // TLS, makes the certificates first if none were made yet.
    bool Start();
    // Stops it (SIGTERM to its PID and the processes it started, then waits
    // for it). Safe to repeat.
    void Stop();
    bool Running() const { return Pid > 0; }

    uint16_t Port() const { return ListenPort; }
    // The POP3S port with TLS, else 0.
    uint16_t TlsPort() const { return TlsMode == TTls::Tls ? TlsListenPort : 0; }
    const std::string &User() const { return UserName; }
    const std::string &Password() const { return UserPassword; }
    const std::string &Directory() const { return Root; }
    std::string MaildirPath() const;
    const std::string &ErrorText() const { return Error; }

    // The certificate authority's certificate (PEM), for a client to trust,
    // and the server's certificate (PEM) it signed. Both exist once Start
    // with TLS, SetCertificateNames or RenewCertificate has run; the
    // authority stays the same for the server object's life.
    std::string CaCertificatePath() const;
    std::string ServerCertificatePath() const;
    // Issues a new server certificate (with a new key) for these
    // subjectAltName entries, e.g. {"DNS:other.example"} or
    // {"DNS:localhost", "IP:127.0.0.1"} (the default). A running server
    // keeps its certificate until Stop and Start. False, with the reason in
    // ErrorText() and the names unchanged, when openssl fails or a name
    // says neither DNS: nor IP:.
    bool SetCertificateNames(std::vector<std::string> names);
    const std::vector<std::string> &CertificateNames() const { return Names; }
    // Issues a new key and server certificate for the same names, signed by
    // the same authority: the same identity, another fingerprint.
    bool RenewCertificate();

    // Everything Dovecot has logged so far (a TLS login: see above).
    std::string LogText() const;
    // The messages in cur/ and new/, in the order they were added.
    std::vector<TStoredMessage> Messages() const;

private:
    bool StartOnce(uint16_t port, uint16_t tlsPort);
    bool IssueCertificate(const std::vector<std::string> &names);
    // Dovecot listens on every one of ListenAddresses at port.
    bool IsListening(uint16_t port) const;
    void ReapIfExited();

    std::string UserName;
    std::string UserPassword;
    std::string Root;
    std::string Error;
    std::vector<std::string> Names{"DNS:localhost", "IP:127.0.0.1"};
    std::vector<std::string> ListenAddresses{"127.0.0.1"};
    TTls TlsMode = TTls::None;
    std::string Introspection;
    std::string Mechanisms = "plain login";
    uint16_t ListenPort = 0;
    uint16_t TlsListenPort = 0;
    pid_t Pid = 0;
    int AddedCount = 0;
};
