#include "SaslScript.h"
#include "SessionHarness.h"

#include "sasl/ApopDigest.h"
#include "session/Capabilities.h"
#include "session/CredentialsSource.h"
#include "session/LoginChoice.h"

namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

class SaslLoginTest : public SessionHarness
{
protected:
    SaslLoginTest()
    {
        View.SetHeadersWanted(false);
        View.SetFieldText(afUser, "user");
        Session.SetCredentialsSource(&Source);
    }

    // Connects with the login method, greets with greeting and answers the
    // first CAPA with these capabilities.
    void offer(TLoginMethod method, const Strings &capabilities, const std::string &greeting = "+OK POP3 ready")
    {
        View.SetLogin(method);
        connectToServer();
        Sockets.TakeSent();
        Strings script = {"S: " + greeting, "C: capa", "S: +OK"};
        for (const std::string &capability : capabilities)
            script.push_back("S: " + capability);
        PlayDialogue(Sockets, script);
        // What the client sends on the "." is the caller's to check.
        serverSays(".");
    }
    // A sign-in script followed by the rest of the login after its "+OK".
    static Strings thenListed(Strings script)
    {
        script.insert(script.end(), {"C: capa", "S: -ERR", "C: stat", "S: +OK 0 0"});
        return script;
    }
    void expectLoggedIn()
    {
        EXPECT_EQ(View.StatusText(), "no messages");
        EXPECT_TRUE(Session.Connected());
    }
    void expectNotLogged(const std::string &secret)
    {
        for (const std::string &line : View.Log())
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }

    TTokenSource Source;
};

// RFC 7677 section 3, played as AUTH (RFC 5034): the client's nonce fixed,
// the server signature checked, and the last challenge answered with an
// empty line.
TEST_F(SaslLoginTest, automaticTakesScramSha256AndChecksTheServerSignature)
{
    Session.SetScramNonce("rOprNGfwEbeRWgbNEkqO");
    offer(TLoginMethod::Automatic, {"USER", "SASL PLAIN SCRAM-SHA-1 SCRAM-SHA-256"});
    PlayDialogue(Sockets, thenListed({"C: auth SCRAM-SHA-256 " + B64("n,,n=user,r=rOprNGfwEbeRWgbNEkqO"),
                                      "S: + " + B64(ScramServerFirst), "C: " + B64(ScramClientFinal),
                                      "S: + " + B64(ScramServerFinal), "C: ", "S: +OK Logged in."}));
    expectLoggedIn();
    expectNotLogged(B64(ScramClientFinal));
}

TEST_F(SaslLoginTest, aWrongServerSignatureEndsTheConnection)
{
    Session.SetScramNonce("rOprNGfwEbeRWgbNEkqO");
    offer(TLoginMethod::Scram, {"SASL SCRAM-SHA-256"});
    PlayDialogue(Sockets,
                 {"C: auth SCRAM-SHA-256 " + B64("n,,n=user,r=rOprNGfwEbeRWgbNEkqO"), "S: + " + B64(ScramServerFirst),
                  "C: " + B64(ScramClientFinal), "S: + " + B64("v=AAAATRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=")});
    EXPECT_EQ(View.StatusText(), "Error - The server could not prove that it knows the password (wrong SCRAM-SHA-256 "
                                 "signature): it may not be your server");
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::ProtocolError);
}

TEST_F(SaslLoginTest, anOkWithoutTheServerSignatureEndsTheConnection)
{
    Session.SetScramNonce("rOprNGfwEbeRWgbNEkqO");
    offer(TLoginMethod::Scram, {"SASL SCRAM-SHA-256"});
    PlayDialogue(Sockets, {"C: auth SCRAM-SHA-256 " + B64("n,,n=user,r=rOprNGfwEbeRWgbNEkqO"),
                           "S: + " + B64(ScramServerFirst), "C: " + B64(ScramClientFinal), "S: +OK Logged in."});
    EXPECT_EQ(View.StatusText(), "Error - The server accepted the sign-in without proving that it knows the password: "
                                 "it may not be your server");
    EXPECT_FALSE(Session.Connected());
}

// A challenge the mechanism cannot answer is cancelled with "*" (RFC 5034
// section 4); the server's "-ERR" follows and the connection stays.
TEST_F(SaslLoginTest, aChallengeThatCannotBeAnsweredIsCancelled)
{
    for (const std::string &challenge : {"+ not*base64"s, "+ " + B64("r=other,s=QSXCR+Q6sek8bf92,i=4096")}) {
        SCOPED_TRACE(challenge);
        Session.SetScramNonce("abc");
        offer(TLoginMethod::Scram, {"SASL SCRAM-SHA-1"});
        PlayDialogue(Sockets, {"C: auth SCRAM-SHA-1 " + B64("n,,n=user,r=abc"), "S: " + challenge, "C: *",
                               "S: -ERR Authentication aborted by client."});
        EXPECT_TRUE(View.StatusText().starts_with("Error - The server's SCRAM-SHA-1 ")) << View.StatusText();
        EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::ProtocolError);
        EXPECT_TRUE(Session.Connected());
        EXPECT_EQ(Session.State(), ssIdle);
        Session.Disconnect();
    }
}

// A server that goes on challenging after "*" gets no answer, and its
// challenges do not hold the timeout off.
TEST_F(SaslLoginTest, challengesAfterTheCancelAreLeftToTheTimeout)
{
    offer(TLoginMethod::Automatic, {"SASL LOGIN"});
    PlayDialogue(Sockets,
                 {"C: auth LOGIN", "S: + ", "C: " + B64("user"), "S: + ", "C: " + B64("pencil"), "S: + ", "C: *"});
    tick(TSession::TimeoutTicks - 1);
    PlayDialogue(Sockets, {"S: + ", "S: + "});
    tick(1);
    EXPECT_EQ(View.StatusText(), "Error - Server response timed out");
    EXPECT_FALSE(Session.Connected());
}

TEST_F(SaslLoginTest, passwordTakesPlainInOneLineAndARefusalIsToldInUserTerms)
{
    offer(TLoginMethod::Password, {"USER", "SASL PLAIN LOGIN"});
    PlayDialogue(Sockets, {"C: auth PLAIN " + B64("\0user\0pencil"s), "S: -ERR [AUTH] Authentication failed."});
    EXPECT_EQ(View.StatusText(),
              "Error - Sign-in refused: check the user name and password (server: [AUTH] Authentication failed.)");
    EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::AuthRefused);
    EXPECT_EQ(Focus.back(), afPass);
    expectNotLogged(B64("\0user\0pencil"s));

    // Enter in the password field signs in again on the same connection.
    Source.Password = "right";
    Session.EditPassKeyPress('\r');
    PlayDialogue(Sockets, thenListed({"C: auth PLAIN " + B64("\0user\0right"s), "S: +OK Logged in."}));
    expectLoggedIn();
}

TEST_F(SaslLoginTest, loginAnswersTheUserAndPasswordChallenges)
{
    offer(TLoginMethod::Automatic, {"SASL LOGIN"});
    PlayDialogue(Sockets, thenListed({"C: auth LOGIN", "S: + " + B64("Username:"), "C: " + B64("user"),
                                      "S: + " + B64("Password:"), "C: " + B64("pencil"), "S: +OK"}));
    expectLoggedIn();
}

TEST_F(SaslLoginTest, automaticWithoutSaslSendsUserAndPass)
{
    offer(TLoginMethod::Automatic, {"USER", "SASL CRAM-MD5"});
    PlayDialogue(Sockets, thenListed({"C: user user", "S: +OK", "C: pass pencil", "S: +OK"}));
    expectLoggedIn();
}

// XOAUTH2 with a token too long for a 255-octet AUTH line: AUTH alone, the
// server's empty "+ ", then the response. The refused token's JSON error is
// answered with an empty line; a renewed token is asked for once and
// signs in.
TEST_F(SaslLoginTest, aLongTokenGoesAfterTheContinuationAndARefusedOneIsRenewedOnce)
{
    const std::string longToken(3000, 'T');
    Source.Tokens = {longToken, "fresh"};
    View.SetFieldText(afUser, "someone@example.com");
    offer(TLoginMethod::OAuth2, {"SASL XOAUTH2"});
    const std::string error = R"({"status":"401","schemes":"bearer"})";
    PlayDialogue(Sockets, thenListed({"C: auth XOAUTH2", "S: + ",
                                      "C: " + B64("user=someone@example.com\001auth=Bearer " + longToken + "\001\001"),
                                      "S: + " + B64(error), "C: ", "S: -ERR [AUTH] Invalid token",
                                      "C: auth XOAUTH2 " + B64("user=someone@example.com\001auth=Bearer fresh\001\001"),
                                      "S: +OK Logged in."}));
    EXPECT_EQ(Source.Renewals, (std::vector<bool>{false, true}));
    expectLoggedIn();
    expectNotLogged("fresh");
    expectNotLogged(B64("user=someone@example.com\001auth=Bearer fresh\001\001"));
}

// OAUTHBEARER (RFC 7628 section 3.2.3): the error is answered with ^A; the
// renewed token refused too, the server's reason and the JSON status are
// shown.
TEST_F(SaslLoginTest, aRenewedTokenRefusedToShowsTheServersReason)
{
    Source.Tokens = {"first", "second"};
    View.SetFieldText(afServer, "127.0.0.1:9955");
    View.SetFieldText(afUser, "u");
    offer(TLoginMethod::OAuth2, {"SASL XOAUTH2 OAUTHBEARER"});
    const std::string error = B64(R"({"status":"invalid_token","scope":"mail"})");
    PlayDialogue(Sockets,
                 {"C: auth OAUTHBEARER " + B64("n,a=u,\001host=127.0.0.1\001port=9955\001auth=Bearer first\001\001"),
                  "S: + " + error, "C: " + B64("\001"), "S: -ERR [AUTH] Authentication failed.",
                  "C: auth OAUTHBEARER " + B64("n,a=u,\001host=127.0.0.1\001port=9955\001auth=Bearer second\001\001"),
                  "S: + " + error, "C: " + B64("\001"), "S: -ERR [AUTH] Authentication failed."});
    EXPECT_EQ(View.StatusText(),
              "Error - The server refused the OAuth2 token (invalid_token): [AUTH] Authentication failed.");
    EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::AuthRefused);
    EXPECT_EQ(Source.Renewals, (std::vector<bool>{false, true}));
    EXPECT_TRUE(Session.Connected());
}

TEST_F(SaslLoginTest, noTokenToBeHadIsToldAndNothingIsSent)
{
    offer(TLoginMethod::OAuth2, {"SASL XOAUTH2"});
    expectClientSilent();
    EXPECT_EQ(View.StatusText(), "Error - The OAuth2 sign-in was cancelled");
    EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::AuthRefused);
}

TEST_F(SaslLoginTest, aChosenMethodTheServerLacksIsAClearErrorAndNoWeakerOne)
{
    offer(TLoginMethod::Scram, {"USER", "SASL PLAIN"});
    expectClientSilent();
    EXPECT_EQ(View.StatusText(), "Error - The server does not offer SCRAM-SHA-256 sign-in (it offers: PLAIN)");
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::BadAccount);
}

TEST_F(SaslLoginTest, apopOnlyWhenChosenAndOnlyOverTls)
{
    const std::string greeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>";
    Source.Password = "tanstaaf";
    offer(TLoginMethod::Apop, {"USER"}, greeting);
    PlayDialogue(Sockets, thenListed({"C: apop user c4c9334bac560ecc979e58001b3e22fb", "S: +OK"}));
    expectLoggedIn();
    expectNotLogged("c4c9334bac560ecc979e58001b3e22fb");
    Session.Disconnect();

    // Automatic never takes it.
    offer(TLoginMethod::Automatic, {"USER"}, greeting);
    PlayDialogue(Sockets, {"C: user user"});
    Session.Disconnect();

    View.SetSecurity(secNone);
    offer(TLoginMethod::Apop, {"USER"}, greeting);
    expectClientSilent();
    EXPECT_EQ(View.StatusText(), "Error - APOP sign-in is used only over TLS: choose TLS or STARTTLS");
    EXPECT_FALSE(Session.Connected());
}

// After STLS the mechanisms are asked again: the ones listed in the clear
// count for nothing.
TEST_F(SaslLoginTest, theMechanismsListedOverTlsDecide)
{
    View.SetSecurity(secStartTls);
    View.SetLogin(TLoginMethod::Automatic);
    connectToServer();
    Sockets.TakeSent();
    PlayDialogue(Sockets,
                 {"S: +OK", "C: capa", "S: +OK", "S: STLS", "S: SASL PLAIN", "S: .", "C: stls", "S: +OK Begin TLS"});
    Sockets.FinishTls(0);
    Session.SetScramNonce("abc");
    PlayDialogue(Sockets,
                 {"C: capa", "S: +OK", "S: SASL SCRAM-SHA-1", "S: .", "C: auth SCRAM-SHA-1 " + B64("n,,n=user,r=abc")});
}

// Response codes of RFC 2449 and RFC 3206 in the user's terms.
TEST_F(SaslLoginTest, responseCodesAreToldInUserTerms)
{
    const struct
    {
        Strings Capabilities;
        const char *Refusal;
        const char *Status;
        const char *Code;
    } cases[] = {
        {{"SASL PLAIN"},
         "-ERR [SYS/TEMP] Try again",
         "Error - The server cannot sign you in just now: try again later (server: [SYS/TEMP] Try again)",
         "SYS/TEMP"},
        {{"SASL PLAIN"},
         "-ERR [IN-USE] Mailbox locked",
         "Error - Another mail program has this mailbox open: close it there, or wait, and connect again (server: "
         "[IN-USE] Mailbox locked)",
         "IN-USE"},
        {{"SASL PLAIN", "LOGIN-DELAY 900"},
         "-ERR [LOGIN-DELAY] Wait",
         "Error - The server allows one sign-in every 15 minutes: try again later (server: [LOGIN-DELAY] Wait)",
         "LOGIN-DELAY"},
        {{"SASL PLAIN"},
         "-ERR [LOGIN-DELAY] Wait",
         "Error - The server wants a longer wait between sign-ins: try again later (server: [LOGIN-DELAY] Wait)",
         "LOGIN-DELAY"},
        {{"SASL PLAIN"}, "-ERR", "Error - Invalid password", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Refusal);
        offer(TLoginMethod::Automatic, c.Capabilities);
        PlayDialogue(Sockets, {"C: auth PLAIN " + B64("\0user\0pencil"s), "S: "s + c.Refusal});
        EXPECT_EQ(View.StatusText(), c.Status);
        EXPECT_EQ(Session.LastOutcome().ResponseCode, c.Code);
        EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::AuthRefused);
        EXPECT_EQ(Session.LastOutcome().LoginDelay, c.Capabilities.size() > 1 ? 900 : 0);
        Session.Disconnect();
    }
}

// The logged-in CAPA's LOGIN-DELAY goes with the outcome, for a later
// check to wait that long.
TEST_F(SaslLoginTest, theServersLoginDelayGoesWithTheOutcome)
{
    offer(TLoginMethod::Automatic, {"SASL PLAIN"});
    PlayDialogue(Sockets, {"C: auth PLAIN " + B64("\0user\0pencil"s), "S: +OK", "C: capa", "S: +OK",
                           "S: LOGIN-DELAY 300", "S: .", "C: stat", "S: +OK 0 0"});
    expectLoggedIn();
    EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::Done);
    EXPECT_EQ(Session.LastOutcome().LoginDelay, 300);
}

// What each method takes from what the server lists.
TEST(LoginChoiceTable, takesTheStrongestOfferedOrSaysWhatIsMissing)
{
    const struct
    {
        TLoginMethod Method;
        const char *Sasl; // the SASL line, or nullptr for none
        const char *Expected;
    } cases[] = {
        {TLoginMethod::Automatic, "SASL PLAIN SCRAM-SHA-1 SCRAM-SHA-256", "SCRAM-SHA-256"},
        {TLoginMethod::Automatic, "SASL plain scram-sha-1", "SCRAM-SHA-1"},
        {TLoginMethod::Automatic, "SASL LOGIN PLAIN", "PLAIN"},
        {TLoginMethod::Automatic, "SASL XOAUTH2", "USER/PASS"},
        {TLoginMethod::Automatic, nullptr, "USER/PASS"},
        {TLoginMethod::Password, "SASL SCRAM-SHA-256 PLAIN", "PLAIN"},
        {TLoginMethod::Password, "SASL SCRAM-SHA-256", "USER/PASS"},
        {TLoginMethod::Scram, "SASL SCRAM-SHA-1", "SCRAM-SHA-1"},
        {TLoginMethod::Scram, nullptr,
         "The server does not offer SCRAM-SHA-256 sign-in (it offers: USER and PASS only)"},
        {TLoginMethod::OAuth2, "SASL XOAUTH2 OAUTHBEARER", "OAUTHBEARER"},
        {TLoginMethod::OAuth2, "SASL PLAIN LOGIN",
         "The server does not offer OAuth2 sign-in (it offers: PLAIN, LOGIN)"},
        {TLoginMethod::Apop, "SASL PLAIN", "APOP"},
    };
    for (const auto &c : cases) {
        TCapabilities capabilities;
        if (c.Sasl)
            capabilities.Add(c.Sasl);
        TAccount account;
        account.Login = c.Method;
        const TLoginChoice choice = ChooseLogin(account, {capabilities, "<1.2@host>", true});
        const std::string got = choice.Way == TLoginChoice::Sasl       ? choice.Mechanism
                                : choice.Way == TLoginChoice::UserPass ? "USER/PASS"
                                : choice.Way == TLoginChoice::Apop     ? "APOP"
                                                                       : choice.Error;
        EXPECT_EQ(got, c.Expected) << static_cast<int>(c.Method) << " " << (c.Sasl ? c.Sasl : "-");
    }
}

TEST(LoginChoiceTable, automaticTakesOAuth2WhenTheProviderAsksForIt)
{
    TAccount account;
    account.ProviderWantsOAuth2 = true;
    TCapabilities capabilities;
    capabilities.Add("SASL SCRAM-SHA-256 XOAUTH2");
    const TLoginChoice choice = ChooseLogin(account, {capabilities, {}, true});
    EXPECT_EQ(choice.Mechanism, "XOAUTH2");
    EXPECT_TRUE(choice.UsesToken());
    TCapabilities scramOnly;
    scramOnly.Add("SASL SCRAM-SHA-256");
    EXPECT_EQ(ChooseLogin(account, {scramOnly, {}, true}).Error,
              "The server does not offer OAuth2 sign-in (it offers: SCRAM-SHA-256)");
}

TEST(ApopGreeting, takesTheTimestampAtTheEndOfTheGreeting)
{
    EXPECT_EQ(ApopTimestamp("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>"),
              "<1896.697170952@dbc.mtview.ca.us>");
    EXPECT_EQ(ApopTimestamp("+OK <a@b> ready"), "<a@b>");
    EXPECT_EQ(ApopTimestamp("+OK Dovecot ready."), "");
    EXPECT_EQ(ApopTimestamp("+OK <no-at-sign>"), "");
    EXPECT_EQ(ApopTimestamp("+OK <a b@c>"), "");
}

} // namespace
