#include "sasl/ApopDigest.h"
#include "sasl/Base64.h"
#include "sasl/LoginMechanism.h"
#include "sasl/OAuthBearerMechanism.h"
#include "sasl/PlainMechanism.h"
#include "sasl/SaslPrep.h"
#include "sasl/ScramMechanism.h"
#include "sasl/XOAuth2Mechanism.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// One exchange: the client's first message, then for each server message
// the client's answer ("" for an empty message).
struct TExchange
{
    const char *Name;
    std::function<std::unique_ptr<ISaslMechanism>()> Make;
    std::string First;
    std::vector<std::pair<std::string, std::string>> Steps;
};

void PrintTo(const TExchange &exchange, std::ostream *out)
{
    *out << exchange.Name;
}

class SaslExchange : public ::testing::TestWithParam<TExchange>
{
};

TEST_P(SaslExchange, answersAsTheRfcExchangeShows)
{
    const TExchange &exchange = GetParam();
    const auto mechanism = exchange.Make();
    const TSaslStep first = mechanism->Start();
    ASSERT_EQ(first.Kind, TSaslStep::Send) << first.Error;
    EXPECT_EQ(first.Message, exchange.First);
    for (const auto &[challenge, answer] : exchange.Steps) {
        const TSaslStep step = mechanism->Respond(challenge);
        ASSERT_EQ(step.Kind, TSaslStep::Send) << step.Error;
        EXPECT_EQ(step.Message, answer);
    }
    // A finished exchange leaves nothing unproven.
    if (!exchange.Steps.empty()) {
        EXPECT_TRUE(mechanism->ServerVerified());
    }
}

// RFC 5802 section 5 (SHA-1) and RFC 7677 section 3 (SHA-256): user "user",
// password "pencil"; the client's nonce given, the last answer the empty
// message of RFC 5034 after a server signature that checks out.
// RFC 4616 section 4 for PLAIN; Google's XOAUTH2 page and RFC 7628 section
// 4.1 for the bearer forms.
INSTANTIATE_TEST_SUITE_P(
    Vectors, SaslExchange,
    ::testing::Values(
        TExchange{"ScramSha1",
                  [] {
                      return std::make_unique<TScramMechanism>(TScramHash::Sha1, "user", "pencil",
                                                               "fyko+d2lbbFgONRv9qkxdawL");
                  },
                  "n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL",
                  {{"r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096",
                    "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts="},
                   {"v=rmF9pqV8S7suAoZWja4dJRkFsKQ=", ""}}},
        TExchange{"ScramSha256",
                  [] {
                      return std::make_unique<TScramMechanism>(TScramHash::Sha256, "user", "pencil",
                                                               "rOprNGfwEbeRWgbNEkqO");
                  },
                  "n,,n=user,r=rOprNGfwEbeRWgbNEkqO",
                  {{"r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
                    "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                    "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ="},
                   {"v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=", ""}}},
        // "," and "=" in the name are escaped (RFC 5802 section 5.1).
        TExchange{"ScramEscapedName",
                  [] { return std::make_unique<TScramMechanism>(TScramHash::Sha256, "a,b=c", "x", "nonce"); },
                  "n,,n=a=2Cb=3Dc,r=nonce",
                  {}},
        TExchange{"Plain",
                  [] { return std::make_unique<TPlainMechanism>("tim", "tanstaaftanstaaf"); },
                  "\0tim\0tanstaaftanstaaf"s,
                  {}},
        TExchange{"XOAuth2",
                  [] {
                      return std::make_unique<TXOAuth2Mechanism>("someuser@example.com",
                                                                 "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg");
                  },
                  "user=someuser@example.com\001auth=Bearer ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg\001\001",
                  // A refused token: the JSON error is answered with an empty message.
                  {{R"({"status":"401","schemes":"bearer","scope":"https://mail.google.com/"})", ""}}},
        TExchange{"OAuthBearer",
                  [] {
                      return std::make_unique<TOAuthBearerMechanism>(
                          "user@example.com", "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==", "server.example.com", 143);
                  },
                  "n,a=user@example.com,\001host=server.example.com\001port=143\001"
                  "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\001\001",
                  // RFC 7628 section 4.3: the error, answered with ^A alone.
                  {{R"({"status":"invalid_token","scope":"example_scope"})", "\001"}}},
        TExchange{"OAuthBearerWithoutHost",
                  [] { return std::make_unique<TOAuthBearerMechanism>("u=1", "token"); },
                  "n,a=u=3D1,\001auth=Bearer token\001\001",
                  {}}),
    [](const auto &row) { return std::string(row.param.Name); });

TEST(SaslWireForms, matchTheBase64OfThePublishedExamples)
{
    // The encoded forms the RFC and Google's page print.
    EXPECT_EQ(EncodeBase64("\0tim\0tanstaaftanstaaf"s), "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");
    EXPECT_EQ(
        EncodeBase64(
            TXOAuth2Mechanism("someuser@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg").Start().Message),
        "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRHRX"
        "VZMjl0Q2cBAQ==");
    EXPECT_EQ(EncodeBase64("n,,"), "biws");
}

// RFC 1939 section 7's example.
TEST(Apop, digestsTheTimestampAndPassword)
{
    EXPECT_EQ(ApopDigest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"), "c4c9334bac560ecc979e58001b3e22fb");
}

TEST(SaslLogin, answersTheUserThenThePasswordThenRefusesMore)
{
    TLoginMechanism login("alice", "s3cret");
    EXPECT_EQ(login.Start().Kind, TSaslStep::AwaitChallenge);
    EXPECT_EQ(login.Respond("Username:").Message, "alice");
    EXPECT_EQ(login.Respond("Password:").Message, "s3cret");
    EXPECT_EQ(login.Respond("More:").Kind, TSaslStep::Cancel);
}

TEST(SaslPlain, sendsItsMessageOnAnEmptyChallengeWhenNotStartedAndRefusesNul)
{
    TPlainMechanism plain("tim", "pw");
    EXPECT_EQ(plain.Respond("").Message, "\0tim\0pw"s);
    EXPECT_EQ(plain.Respond("").Kind, TSaslStep::Cancel);
    EXPECT_EQ(TPlainMechanism("ti\0m"s, "pw").Start().Kind, TSaslStep::Cancel);
}

TEST(SaslOAuth, refusesATokenOrNameThatWouldBreakTheMessage)
{
    for (const std::string token : {"", "a b", "tok\001en", "=abc", "abc=d"})
        EXPECT_EQ(TXOAuth2Mechanism("u", token).Start().Kind, TSaslStep::Cancel) << token;
    EXPECT_EQ(TXOAuth2Mechanism("u\001", "t").Start().Kind, TSaslStep::Cancel);
    EXPECT_EQ(TOAuthBearerMechanism("u", "a b").Start().Kind, TSaslStep::Cancel);
    EXPECT_EQ(TOAuthBearerMechanism("\xff", "t").Start().Kind, TSaslStep::Cancel);
}

TEST(SaslOAuth, keepsTheServersErrorAndCancelsASecondChallenge)
{
    TOAuthBearerMechanism bearer("u", "t");
    bearer.Start();
    EXPECT_EQ(bearer.Respond(R"({"status":"invalid_token"})").Message, "\001");
    EXPECT_EQ(bearer.ServerError(), R"({"status":"invalid_token"})");
    EXPECT_EQ(bearer.Respond("{}").Kind, TSaslStep::Cancel);
}

// A SCRAM-SHA-256 client on the RFC 7677 vector, up to its final message.
TScramMechanism ScramAtServerFinal()
{
    TScramMechanism scram(TScramHash::Sha256, "user", "pencil", "rOprNGfwEbeRWgbNEkqO");
    scram.Start();
    scram.Respond("r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096");
    return scram;
}

TEST(SaslScram, distrustsAServerWhoseSignatureIsWrongOrMissing)
{
    for (const std::string final : {"v=7rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=", "v=", "v=6rriTRBi23Wp",
                                    "x=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=", ""}) {
        TScramMechanism scram = ScramAtServerFinal();
        const TSaslStep step = scram.Respond(final);
        EXPECT_EQ(step.Kind, TSaslStep::Distrust) << final;
        EXPECT_FALSE(scram.ServerVerified());
        EXPECT_EQ(step.Error,
                  "The server could not prove that it knows the password (wrong SCRAM-SHA-256 signature): it may "
                  "not be your server");
    }
    // Before its final message the server has proved nothing.
    EXPECT_FALSE(ScramAtServerFinal().ServerVerified());
}

TEST(SaslScram, cancelsAServerErrorAndMoreAfterTheEnd)
{
    TScramMechanism refused = ScramAtServerFinal();
    const TSaslStep error = refused.Respond("e=invalid-proof");
    EXPECT_EQ(error.Kind, TSaslStep::Cancel);
    EXPECT_EQ(error.Error, "The server refused the sign-in: invalid-proof");

    TScramMechanism done = ScramAtServerFinal();
    EXPECT_EQ(done.Respond("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=").Kind, TSaslStep::Send);
    EXPECT_EQ(done.Respond("").Kind, TSaslStep::Cancel);
}

// Server-first messages that must not be answered.
TEST(SaslScram, cancelsAServerFirstMessageItMustNotAnswer)
{
    const struct
    {
        const char *Message;
        const char *Error;
    } cases[] = {
        {"r=other123,s=QSXCR+Q6sek8bf92,i=4096", "The server's SCRAM-SHA-1 nonce does not continue the client's"},
        {"r=abc,s=QSXCR+Q6sek8bf92,i=4096", "The server's SCRAM-SHA-1 nonce does not continue the client's"},
        {"m=ext,r=abcX,s=QSXCR+Q6sek8bf92,i=4096",
         "The server's SCRAM-SHA-1 challenge is not one this client can answer"},
        {"s=QSXCR+Q6sek8bf92,r=abcX,i=4096", "The server's SCRAM-SHA-1 challenge is malformed"},
        {"r=abcX,s=QSXCR+Q6sek8bf92", "The server's SCRAM-SHA-1 challenge is not one this client can answer"},
        {"r=abcX,s=not*base64,i=4096", "The server's SCRAM-SHA-1 salt is not base64"},
        {"r=abcX,s=QSXCR+Q6sek8bf92,i=4095", "The server's SCRAM-SHA-1 iteration count (4095) is out of bounds"},
        {"r=abcX,s=QSXCR+Q6sek8bf92,i=1000001", "The server's SCRAM-SHA-1 iteration count (1000001) is out of bounds"},
        {"r=abcX,s=QSXCR+Q6sek8bf92,i=4096x", "The server's SCRAM-SHA-1 iteration count (4096x) is out of bounds"},
        {"r=abc X,s=QSXCR+Q6sek8bf92,i=4096", "The server's SCRAM-SHA-1 nonce does not continue the client's"},
        {"garbage", "The server's SCRAM-SHA-1 challenge is not one this client can answer"},
    };
    for (const auto &[message, error] : cases) {
        TScramMechanism scram(TScramHash::Sha1, "user", "pencil", "abc");
        scram.Start();
        const TSaslStep step = scram.Respond(message);
        EXPECT_EQ(step.Kind, TSaslStep::Cancel) << message;
        EXPECT_EQ(step.Error, error) << message;
    }
}

TEST(SaslScram, makesAFreshNonceEachTime)
{
    TScramMechanism one(TScramHash::Sha256, "user", "pencil");
    TScramMechanism two(TScramHash::Sha256, "user", "pencil");
    const std::string first = one.Start().Message;
    EXPECT_TRUE(first.starts_with("n,,n=user,r="));
    EXPECT_EQ(first.size(), std::string("n,,n=user,r=").size() + 24);
    EXPECT_NE(first, two.Start().Message);
}

TEST(SaslScram, preparesTheNameAndPasswordWithSaslPrep)
{
    // U+00AA FEMININE ORDINAL INDICATOR becomes "a" (NFKC); a password
    // with U+00AD SOFT HYPHEN signs in like the one without it.
    TScramMechanism scram(TScramHash::Sha1, "\xc2\xaauser",
                          "pen\xc2\xad"
                          "cil",
                          "fyko+d2lbbFgONRv9qkxdawL");
    EXPECT_EQ(scram.Start().Message, "n,,n=auser,r=fyko+d2lbbFgONRv9qkxdawL");
    TScramMechanism hyphen(TScramHash::Sha1, "user",
                           "pen\xc2\xad"
                           "cil",
                           "fyko+d2lbbFgONRv9qkxdawL");
    hyphen.Start();
    EXPECT_EQ(hyphen.Respond("r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096").Message,
              "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=");
    EXPECT_EQ(TScramMechanism(TScramHash::Sha1, "us\aer", "p").Start().Kind, TSaslStep::Cancel);
}

// RFC 4013 section 3's examples, and what it prohibits.
TEST(SaslPrepTable, mapsNormalisesAndProhibits)
{
    const struct
    {
        const char *In;
        std::optional<std::string> Out;
    } cases[] = {
        {"I\xc2\xadX", "IX"},   // soft hyphen mapped to nothing
        {"user", "user"},       // no transformation
        {"USER", "USER"},       // case preserved
        {"\xc2\xaa", "a"},      // NFKC
        {"\xe2\x85\xa8", "IX"}, // ROMAN NUMERAL NINE, NFKC
        {"a\xc2\xa0"
         "b",
         "a b"},                // non-ASCII space mapped to SPACE
        {"\x07", std::nullopt}, // prohibited control character
        {"\xd8\xa7"
         "1",
         std::nullopt},             // RandALCat first, a digit last: bidi rule
        {"\xff\xfe", std::nullopt}, // not UTF-8
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(SaslPrep(in), out) << in;
}

TEST(Base64Strict, roundTripsAndRefusesWhatIsNotCanonical)
{
    for (const std::string &bytes : {""s, "f"s, "fo"s, "foo"s, "foob"s, "\0\xff\x01"s})
        EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
    EXPECT_EQ(EncodeBase64("foobar"), "Zm9vYmFy");
    for (const char *bad : {"Zm9", "Zm9v YmFy", "Zg=a", "Z===", "Zh==", "Zm9\x80", "=Zm9", "Zm9v\r\n"})
        EXPECT_EQ(DecodeBase64(bad), std::nullopt) << bad;
}

} // namespace
