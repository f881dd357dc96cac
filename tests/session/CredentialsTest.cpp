#include "SessionHarness.h"

#include "session/CredentialsSource.h"

namespace {

// A credentials source that answers when the test says so.
struct TLateCredentials : ICredentialsSource
{
    void RequestPassword(const TAccount &account, TAnswered answered) override
    {
        Asked.push_back(account.User);
        Pending = std::move(answered);
    }
    void Answer(const std::optional<std::string> &password) { std::exchange(Pending, {})(password); }
    std::vector<std::string> Asked;
    TAnswered Pending;
};

class CredentialsTest : public SessionHarness
{
protected:
    CredentialsTest() { Session.SetCredentialsSource(&Source); }
    TLateCredentials Source;
};

TEST_F(CredentialsTest, passWaitsForThePasswordOfTheAccount)
{
    connectToServer();
    Sockets.TakeSent();
    serverSays("+OK ready");
    expectClientWrote("capa\r\n");
    serverSays("-ERR");
    expectClientWrote("user alice\r\n");
    serverSays("+OK");
    expectClientSilent(); // the keyring has not answered yet
    EXPECT_EQ(Source.Asked, (std::vector<std::string>{"alice"}));
    EXPECT_EQ(Session.State(), ssUser);
    Source.Answer("from keyring");
    expectClientWrote("pass from keyring\r\n");
    EXPECT_EQ(Session.State(), ssPass);
}

TEST_F(CredentialsTest, anAnswerAfterTheConnectionEndedSendsNothing)
{
    connectToServer();
    serverSays("+OK ready");
    serverSays("-ERR");
    serverSays("+OK");
    Sockets.TakeSent();
    Session.Disconnect();
    Source.Answer("too late");
    expectClientSilent();
    EXPECT_EQ(View.StatusText(), "Disconnected");
}

} // namespace
