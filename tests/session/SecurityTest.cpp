#include "SessionHarness.h"

namespace {

using Strings = std::vector<std::string>;

class SecurityTest : public SessionHarness
{
protected:
    SecurityTest() { View.SetHeadersWanted(false); }

    // Connects with the given choice and says the greeting.
    void greet(TSecurity security)
    {
        View.SetSecurity(security);
        connectToServer();
        Sockets.TakeSent();
        serverSays("+OK POP3 ready");
    }
    // Takes the STARTTLS path up to the handshake.
    void startTls()
    {
        greet(secStartTls);
        PlayDialogue(Sockets, {"C: capa", "S: +OK", "S: TOP", "S: stls", "S: .", "C: stls", "S: +OK Begin TLS"});
    }
    void certificateRefused(const std::string &problem)
    {
        Sockets.Certificate = {"CN=other.example",     "CN=Test CA", "2026-01-01T00:00:00Z",
                               "2027-01-01T00:00:00Z", "AB:CD:EF",   {problem}};
    }

    struct TAsked
    {
        std::string Subject;
        std::string HostPort;
        bool Changed;
    };
    std::vector<TAsked> asked;
    bool trust = false;
    void answerCertificates()
    {
        View.ConfirmCertificate = [this](const TCertificateInfo &certificate, const std::string &hostPort,
                                         bool changed) {
            asked.push_back({certificate.Subject, hostPort, changed});
            return trust;
        };
    }
};

TEST_F(SecurityTest, implicitTlsVerifiesTheTypedNameAndLogsInOverIt)
{
    View.SetFieldText(afServer, "127.0.0.1");
    greet(secTls);
    ASSERT_EQ(Sockets.TlsCalls.size(), 1u);
    EXPECT_TRUE(Sockets.TlsCalls[0].Implicit);
    EXPECT_EQ(Sockets.TlsCalls[0].PeerName, "127.0.0.1");
    EXPECT_EQ(Sockets.Connects[0].Port, 995);
    EXPECT_TRUE(View.Encrypted());
    EXPECT_EQ(View.EncryptionText(), "TLS 1.3, TLS_AES_256_GCM_SHA384");
    expectClientWrote("capa\r\n");
    serverSays("-ERR");
    expectClientWrote("user alice\r\n");
}

TEST_F(SecurityTest, startTlsDropsWhatCameWithItsOkAndAsksCapaAgain)
{
    greet(secStartTls);
    EXPECT_EQ(Sockets.Connects[0].Port, 110);
    EXPECT_TRUE(Sockets.TlsCalls.empty());
    expectClientWrote("capa\r\n");
    serverSays("+OK");
    serverSays("USER");
    serverSays("STLS");
    serverSays(".");
    expectClientWrote("stls\r\n");
    // An injected reply in the same read as the "+OK" is never taken.
    serverSendsRaw("+OK Begin TLS\r\n+OK injected\r\n");
    EXPECT_EQ(Session.State(), ssHandshake);
    EXPECT_EQ(Session.Link().Pending(), "");
    ASSERT_EQ(Sockets.TlsCalls.size(), 1u);
    EXPECT_FALSE(Sockets.TlsCalls[0].Implicit);
    expectClientSilent();
    EXPECT_FALSE(View.Encrypted());

    Sockets.FinishTls(0);
    EXPECT_TRUE(View.Encrypted());
    PlayDialogue(Sockets, {"C: capa", "S: +OK", "S: USER", "S: .", "C: user alice", "S: +OK", "C: pass s3cret",
                           "S: +OK", "C: capa", "S: -ERR", "C: stat", "S: +OK 0 0"});
    EXPECT_EQ(View.StatusText(), "no messages");
    // Each delivery after the handshake reads from the start of the buffer.
    EXPECT_EQ(Session.Link().Pending(), "");
}

TEST_F(SecurityTest, startTlsStopsBeforeTheLoginWhenTheServerCannot)
{
    struct Case
    {
        const char *name;
        Strings script;
        std::string status;
    };
    const Case cases[] = {
        {"no STLS in CAPA",
         {"C: capa", "S: +OK", "S: USER", "S: ."},
         "Error - The server does not offer STARTTLS; choose TLS or another server"},
        {"CAPA refused",
         {"C: capa", "S: -ERR unknown command"},
         "Error - The server does not offer STARTTLS (CAPA refused: unknown command)"},
        {"STLS refused",
         {"C: capa", "S: +OK", "S: STLS", "S: .", "C: stls", "S: -ERR not now"},
         "Error - The server refused STARTTLS: not now"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        greet(secStartTls);
        PlayDialogue(Sockets, c.script);
        EXPECT_EQ(View.StatusText(), c.status);
        EXPECT_FALSE(Session.Connected());
        expectClientSilent(); // no USER, no PASS
    }
}

TEST_F(SecurityTest, failedHandshakeStopsBeforeTheLogin)
{
    startTls();
    Sockets.FinishTls(Winsock::WSA_TLS_HANDSHAKE);
    EXPECT_EQ(View.StatusText(), "Error - The TLS handshake failed");
    EXPECT_FALSE(Session.Connected());
    expectClientSilent();
}

TEST_F(SecurityTest, plainServerOnTheTlsPortGetsTheClearError)
{
    View.SetSecurity(secTls);
    Session.ButtonConnClick();
    Sockets.FinishConnect(Winsock::WSA_TLS_HANDSHAKE);
    EXPECT_EQ(View.StatusText(), "Error - The server did not answer TLS on this port; try STARTTLS or another port");
    EXPECT_FALSE(Session.Connected());
    expectClientSilent();
}

TEST_F(SecurityTest, refusedCertificateIsPutToTheUserAndCancelDisconnects)
{
    answerCertificates();
    certificateRefused("The host name did not match any of the valid hosts for this certificate");
    View.SetSecurity(secTls);
    Session.ButtonConnClick();
    Sockets.FinishConnect(Winsock::WSA_TLS_CERTIFICATE);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Subject, "CN=other.example");
    EXPECT_EQ(asked[0].HostPort, "127.0.0.1:995");
    EXPECT_FALSE(asked[0].Changed);
    EXPECT_EQ(View.StatusText(), "Error - The server's certificate is not trusted: The host name did not match any "
                                 "of the valid hosts for this certificate");
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(Sockets.Connects.size(), 1u);
    EXPECT_TRUE(View.PinnedCertificates().empty());
    expectClientSilent();
}

TEST_F(SecurityTest, trustedCertificateIsPinnedAndTheConnectionMadeAgain)
{
    answerCertificates();
    trust = true;
    certificateRefused("The certificate is self-signed, and untrusted");
    View.SetSecurity(secTls);
    Session.ButtonConnClick();
    Sockets.FinishConnect(Winsock::WSA_TLS_CERTIFICATE);
    EXPECT_EQ(View.PinnedCertificate("127.0.0.1:995"), "AB:CD:EF");
    ASSERT_EQ(Sockets.Connects.size(), 2u);
    EXPECT_EQ(Sockets.TlsCalls.back().PinnedSha256, "AB:CD:EF");
    Sockets.FinishConnect(0);
    serverSays("+OK");
    expectClientWrote("capa\r\n");
    serverSays("-ERR");
    expectClientWrote("user alice\r\n");

    // Another certificate for the pinned server asks again, and says so.
    Session.Disconnect();
    Session.ButtonConnClick();
    Sockets.FinishConnect(Winsock::WSA_TLS_CERTIFICATE);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].Changed);
}

// An IPv6 literal is verified as the address, and its pin is kept as
// "[addr]:port" whatever spelling was typed, so the key reads one way only.
TEST_F(SecurityTest, ipv6LiteralIsVerifiedAsTheAddressAndPinnedInBrackets)
{
    answerCertificates();
    trust = true;
    certificateRefused("The certificate is self-signed, and untrusted");
    View.SetSecurity(secTls);
    View.SetFieldText(afServer, "[0:0::1]:1995");
    Session.ButtonConnClick();
    EXPECT_EQ(Sockets.TlsCalls.at(0).PeerName, "::1");
    Sockets.FinishConnect(Winsock::WSA_TLS_CERTIFICATE);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].HostPort, "[::1]:1995");
    EXPECT_EQ(View.PinnedCertificates(), (std::map<std::string, std::string>{{"[::1]:1995", "AB:CD:EF"}}));

    Sockets.FinishConnect(0);
    Session.Disconnect();
    View.SetFieldText(afServer, "[::1]:1995");
    Session.ButtonConnClick();
    EXPECT_EQ(Sockets.TlsCalls.back().PinnedSha256, "AB:CD:EF");
}

TEST_F(SecurityTest, plainTextOnlyWhenChosenAndTheLogSaysSo)
{
    greet(secNone);
    EXPECT_TRUE(Sockets.TlsCalls.empty());
    EXPECT_EQ(Sockets.Connects[0].Port, 110);
    EXPECT_FALSE(View.Encrypted());
    expectClientWrote("capa\r\n");
    serverSays("-ERR");
    EXPECT_EQ(
        logSince(View.Log().size() - 3),
        (Strings{"<Server> +OK POP3 ready", "Security: none - the password is sent unencrypted", "Logging in..."}));
    expectClientWrote("user alice\r\n");
}

} // namespace
