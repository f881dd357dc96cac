#include "session/MailboxCheck.h"

#include "Dialogue.h"
#include "SaslScript.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

// One background check on a scripted server: its greeting and the CAPA
// before the login are played by the test.
class MailboxCheckLoginTest : public ::testing::Test
{
protected:
    void Start(TLoginMethod method, TSecurity security = secNone, bool providerWantsOAuth2 = false)
    {
        TWatchedAccount watched;
        watched.Name = "Work";
        watched.Account.User = "user";
        watched.Account.Server = "127.0.0.1:9955";
        watched.Account.Security = security;
        watched.Account.Login = method;
        watched.Account.ProviderWantsOAuth2 = providerWantsOAuth2;
        Check = std::make_unique<TMailboxCheck>(Sockets, &Source, watched, std::nullopt,
                                                [this](const TCheckResult &result) { Results.push_back(result); });
        Check->SetScramNonce(ScramNonce);
        Check->Start();
        ASSERT_EQ(Sockets.Connects.size(), 1u);
        Sockets.FinishConnect(0);
    }
    // The greeting and a CAPA that lists these capabilities.
    static Strings Offer(const Strings &capabilities, const std::string &greeting = "+OK POP3 ready")
    {
        Strings script = {"S: " + greeting, "C: capa", "S: +OK"};
        for (const std::string &capability : capabilities)
            script.push_back("S: " + capability);
        script.push_back("S: .");
        return script;
    }
    // A sign-in script followed by the look into an empty mailbox.
    static Strings ThenChecked(Strings script)
    {
        script.insert(script.end(), {"C: capa", "S: -ERR", "C: stat", "S: +OK 0 0", "C: quit", "S: +OK"});
        return script;
    }
    static Strings Join(Strings first, const Strings &second)
    {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }
    const TCheckResult &Result()
    {
        static const TCheckResult none;
        EXPECT_EQ(Results.size(), 1u);
        return Results.empty() ? none : Results.front();
    }

    TScriptedSocketLayer Sockets;
    TTokenSource Source;
    std::unique_ptr<TMailboxCheck> Check;
    std::vector<TCheckResult> Results;
};

TEST_F(MailboxCheckLoginTest, automaticTakesScramSha256AndAWrongServerSignatureEndsTheCheck)
{
    Start(TLoginMethod::Automatic);
    PlayDialogue(Sockets, Join(Offer({"USER", "SASL PLAIN SCRAM-SHA-1 SCRAM-SHA-256"}),
                               ThenChecked({"C: auth SCRAM-SHA-256 " + B64(ScramClientFirst),
                                            "S: + " + B64(ScramServerFirst), "C: " + B64(ScramClientFinal),
                                            "S: + " + B64(ScramServerFinal), "C: ", "S: +OK Logged in."})));
    EXPECT_EQ(Result().Kind, TCheckKind::NothingNew);

    Results.clear();
    Sockets.Connects.clear();
    Start(TLoginMethod::Automatic);
    PlayDialogue(Sockets, Join(Offer({"SASL SCRAM-SHA-256"}),
                               {"C: auth SCRAM-SHA-256 " + B64(ScramClientFirst), "S: + " + B64(ScramServerFirst),
                                "C: " + B64(ScramClientFinal),
                                "S: + " + B64("v=AAAATRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=")}));
    EXPECT_EQ(Result().Kind, TCheckKind::Failed);
    EXPECT_EQ(Result().Text, "The server could not prove that it knows the password (wrong SCRAM-SHA-256 "
                             "signature): it may not be your server");
    EXPECT_FALSE(Check->Running());

    // "+OK" without the server's signature: not the user's server either.
    Results.clear();
    Sockets.Connects.clear();
    Start(TLoginMethod::Scram);
    PlayDialogue(Sockets, Join(Offer({"SASL SCRAM-SHA-256"}),
                               {"C: auth SCRAM-SHA-256 " + B64(ScramClientFirst), "S: + " + B64(ScramServerFirst),
                                "C: " + B64(ScramClientFinal), "S: +OK Logged in."}));
    EXPECT_EQ(Result().Kind, TCheckKind::Failed);
    EXPECT_EQ(Result().Text, "The server accepted the sign-in without proving that it knows the password: it may "
                             "not be your server");
    EXPECT_EQ(Sockets.TakeSent(), "") << "no STAT, no QUIT";
}

// The mechanisms listed before STLS are not those over TLS (RFC 2595
// section 4): CAPA is asked again, and the password goes as PLAIN only
// inside TLS.
TEST_F(MailboxCheckLoginTest, plainGoesOnlyOverTlsWithTheMechanismsListedThere)
{
    Start(TLoginMethod::Password, secStartTls);
    PlayDialogue(Sockets, Join(Offer({"STLS", "USER"}), {"C: stls", "S: +OK Begin TLS"}));
    ASSERT_EQ(Sockets.TlsCalls.size(), 1u);
    Sockets.FinishTls(0);
    PlayDialogue(Sockets, Join({"C: capa", "S: +OK", "S: USER", "S: SASL PLAIN", "S: ."},
                               ThenChecked({"C: auth PLAIN " + B64("\0user\0pencil"s), "S: +OK Logged in."})));
    EXPECT_EQ(Result().Kind, TCheckKind::NothingNew);
}

// Nothing weaker is taken in place of what the user chose, and no
// credentials go out: the account waits for the user.
TEST_F(MailboxCheckLoginTest, aChosenMethodTheServerLacksEndsTheCheckWithWhatItOffers)
{
    const struct
    {
        TLoginMethod Method;
        TSecurity Security;
        Strings Capabilities;
        std::string Greeting;
        std::string Text;
    } rows[] = {
        {TLoginMethod::Scram,
         secNone,
         {"USER", "SASL PLAIN"},
         "+OK ready",
         "The server does not offer SCRAM-SHA-256 sign-in (it offers: PLAIN)"},
        {TLoginMethod::OAuth2,
         secNone,
         {"USER"},
         "+OK ready",
         "The server does not offer OAuth2 sign-in (it offers: USER and PASS only)"},
        {TLoginMethod::Apop,
         secNone,
         {"USER"},
         "+OK ready <1896.697170952@dbc.mtview.ca.us>",
         "APOP sign-in is used only over TLS: choose TLS or STARTTLS"},
        {TLoginMethod::Apop,
         secTls,
         {"USER"},
         "+OK ready",
         "The server does not offer APOP sign-in (its greeting has no timestamp)"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Text);
        Results.clear();
        Sockets.Connects.clear();
        Start(row.Method, row.Security);
        PlayDialogue(Sockets, Offer(row.Capabilities, row.Greeting));
        EXPECT_EQ(Result().Kind, TCheckKind::AuthRefused);
        EXPECT_EQ(Result().Text, row.Text);
        EXPECT_TRUE(StopsChecks(Result().Kind));
    }
}

TEST_F(MailboxCheckLoginTest, apopWhenChosenInsideTls)
{
    Source.Password = "tanstaaf";
    Start(TLoginMethod::Apop, secTls);
    PlayDialogue(Sockets, Join(Offer({"USER"}, "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>"),
                               ThenChecked({"C: apop user c4c9334bac560ecc979e58001b3e22fb", "S: +OK"})));
    EXPECT_EQ(Result().Kind, TCheckKind::NothingNew);
}

// A refused token is renewed once; the renewed one refused too stops the
// account with the server's reason.
TEST_F(MailboxCheckLoginTest, aRefusedTokenIsRenewedOnce)
{
    const std::string error = B64(R"({"status":"invalid_token","scope":"mail"})");
    auto bearer = [](const std::string &token) {
        return "C: auth OAUTHBEARER " +
               B64("n,a=user,\001host=127.0.0.1\001port=9955\001auth=Bearer " + token + "\001\001");
    };
    Source.Tokens = {"first", "second"};
    Start(TLoginMethod::OAuth2);
    PlayDialogue(Sockets,
                 Join(Offer({"SASL OAUTHBEARER"}),
                      ThenChecked({bearer("first"), "S: + " + error, "C: " + B64("\001"),
                                   "S: -ERR [AUTH] Authentication failed.", bearer("second"), "S: +OK Logged in."})));
    EXPECT_EQ(Result().Kind, TCheckKind::NothingNew);
    EXPECT_EQ(Source.Renewals, (std::vector<bool>{false, true}));

    Results.clear();
    Sockets.Connects.clear();
    Source.Renewals.clear();
    Source.Tokens = {"third", "fourth"};
    Start(TLoginMethod::OAuth2);
    PlayDialogue(Sockets, Join(Offer({"SASL OAUTHBEARER"}),
                               {bearer("third"), "S: + " + error, "C: " + B64("\001"),
                                "S: -ERR [AUTH] Authentication failed.", bearer("fourth"), "S: + " + error,
                                "C: " + B64("\001"), "S: -ERR [AUTH] Authentication failed."}));
    EXPECT_EQ(Result().Kind, TCheckKind::AuthRefused);
    EXPECT_EQ(Result().Text, "The server refused the OAuth2 token (invalid_token): [AUTH] Authentication failed.");
    EXPECT_EQ(Source.Renewals, (std::vector<bool>{false, true}));
}

// A provider that asks for OAuth2 makes Automatic take it; with no token
// to be had without the user, nothing is sent and the account waits for
// the user to sign in.
TEST_F(MailboxCheckLoginTest, noTokenWithoutTheUserEndsAsNeedingTheUser)
{
    Source.NoToken = "Sign in to Example in Pelorin's window";
    Start(TLoginMethod::Automatic, secNone, true);
    PlayDialogue(Sockets, Offer({"USER", "SASL PLAIN XOAUTH2"}));
    EXPECT_EQ(Result().Kind, TCheckKind::SignInNeeded);
    EXPECT_EQ(Result().Text, "Sign in to Example in Pelorin's window");
    EXPECT_TRUE(StopsChecks(Result().Kind));
    EXPECT_EQ(CheckKindText(Result().Kind), "sign-in needed");
    EXPECT_EQ(Sockets.TakeSent(), "");
    EXPECT_FALSE(Check->Running());

    // A token that may come later (the provider unreachable): tried again
    // at the next interval.
    Results.clear();
    Sockets.Connects.clear();
    Source.NoToken = "The token endpoint did not answer";
    Source.NoTokenNeedsUser = false;
    Start(TLoginMethod::OAuth2);
    PlayDialogue(Sockets, Offer({"SASL XOAUTH2"}));
    EXPECT_EQ(Result().Kind, TCheckKind::Failed);
    EXPECT_FALSE(StopsChecks(Result().Kind));
}

} // namespace
