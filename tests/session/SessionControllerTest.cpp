#include "SessionHarness.h"

#include "decode/Exception.h"

namespace {

using Log = std::vector<std::string>;

class LoginTest : public SessionHarness
{
};

TEST_F(LoginTest, greetingStartsTheLogin)
{
    connectToServer();
    serverSays("+OK POP3 ready");
    expectClientWrote("capa\r\n");
    serverSays("-ERR");
    expectClientWrote("user alice\r\n");
    EXPECT_EQ(Session.State(), ssUser);
    EXPECT_EQ(View.StatusText(), "Logging in...");
    EXPECT_EQ(View.Log().at(View.Log().size() - 2), "<Server> +OK POP3 ready");
}

TEST_F(LoginTest, greetingThatIsNotPlusOkIsLoggedAndLeftToTheTimeout)
{
    // The match is case sensitive, and a comma directly after "+OK" is enough to spoil it, while
    // "+OK" alone or followed by a blank passes in the other tests.
    for (const char *greeting : {"+ok lower case", "+OK, almost"}) {
        SCOPED_TRACE(greeting);
        connectToServer();
        const size_t before = View.Log().size();
        serverSays(greeting);
        expectClientSilent();
        EXPECT_EQ(logSince(before), Log{std::string("<Server> ") + greeting});
        EXPECT_EQ(Session.State(), ssGreeting);
        // Nothing else ends this wait. The timeout also disconnects, which lets the next round of
        // the loop connect afresh.
        tick(60);
        EXPECT_EQ(View.StatusText(), "Error - Server response timed out");
        EXPECT_FALSE(Session.Connected());
        EXPECT_EQ(Session.State(), ssIdle);
    }
}

TEST_F(LoginTest, errorGreetingIsShownAndEndsTheConnection)
{
    for (const auto &[greeting, status] :
         {std::pair{"-ERR go away", "Error - go away"}, {"-ERR", "Error - The server refused the connection"}}) {
        SCOPED_TRACE(greeting);
        connectToServer();
        // Both lines arrive in one read. The second must be dropped with the connection, or it
        // would pass as a greeting and start the login.
        serverSendsRaw(std::string(greeting) + "\r\n+OK injected\r\n");
        expectClientSilent();
        EXPECT_EQ(View.StatusText(), status);
        EXPECT_FALSE(Session.Connected());
        EXPECT_EQ(Session.State(), ssIdle);
        // The counts grow with each round, so equality means that no connection of any round was
        // left open.
        EXPECT_EQ(Sockets.Closed.size(), Sockets.Connects.size());
        EXPECT_EQ(View.ConnectButton().Caption, "&Connect");
    }
}

TEST_F(LoginTest, fullLoginAndListingIsLoggedInOrder)
{
    View.SetHeadersWanted(false);
    connectToServer();
    const size_t before = View.Log().size();
    serverSays("+OK POP3 ready");
    serverSays("-ERR no CAPA here");
    serverSays("+OK user fine");
    serverSays("+OK logged in");
    expectClientWrote("capa\r\nuser alice\r\npass s3cret\r\ncapa\r\n");
    serverSays("+OK");
    serverSays("TOP");
    serverSays("UIDL");
    serverSays(".");
    expectClientWrote("stat\r\n");
    serverSays("+OK 2 4600");
    // The list is cleared and the buttons enabled before any LIST line.
    EXPECT_TRUE(View.DeleteEnabled());
    EXPECT_TRUE(View.ReadEnabled());
    EXPECT_EQ(Messages.Count(), 0);
    expectClientWrote("list\r\n");
    serverSays("+OK 2 messages");
    serverSays("1 1200");
    serverSays("2 3400");
    serverSays(".");
    expectClientSilent();
    EXPECT_EQ(logSince(before),
              (Log{"<Server> +OK POP3 ready", "Logging in...", "<Server> +OK user fine", "<Server> +OK logged in",
                   "Checking messages...", "<Server> +OK 2 4600", "2 messages"}));
    ASSERT_EQ(Messages.Count(), 2);
    EXPECT_EQ((std::vector<std::string>{Messages.CellText(1, mcCaption), Messages.CellText(1, mcSize),
                                        Messages.CellText(1, mcFrom), Messages.CellText(1, mcSubject),
                                        Messages.CellText(1, mcDate)}),
              (std::vector<std::string>{"2", "3400", "-", "-", "-"}));
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_FALSE(View.Progress().Visible);
    EXPECT_FALSE(View.Busy());
    EXPECT_FALSE(Timer.On);
    EXPECT_EQ(Session.LastState(), ssListing);
    for (const std::string &line : View.Log())
        EXPECT_EQ(line.find("s3cret"), std::string::npos);
}

TEST_F(LoginTest, statusLineInTheSameReadAsTheFirstListLines)
{
    View.SetHeadersWanted(false);
    loginWithCount(2);
    // The session has to change from waiting for the status line to reading rows in the middle of
    // one read, or the first rows would be lost.
    serverSendsRaw("+OK\r\n1 1200\r\n2 3400\r\n.\r\n");
    EXPECT_EQ(captions(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(View.StatusText(), "2 messages");
}

TEST_F(LoginTest, statCountOfZero)
{
    // A count of zero ends the login at STAT: the session is idle at once, without waiting for a
    // list.
    loginWithCount(0);
    EXPECT_EQ(View.StatusText(), "no messages");
    EXPECT_FALSE(View.DeleteEnabled());
    EXPECT_EQ(Session.State(), ssIdle);

    // Rows from an earlier listing stay and are counted.
    for (const char *n : {"1", "2", "3"})
        Messages.AddRow(TMessageRow::Listed(n, "10"));
    Session.Disconnect();
    loginWithCount(0);
    EXPECT_EQ(Messages.Count(), 3);
    EXPECT_EQ(View.StatusText(), "3 messages");
}

TEST_F(LoginTest, statReplyWithoutACountSaysWhatTheServerSentAndDisconnects)
{
    connectToServer();
    serverSays("+OK");
    serverSays("-ERR"); // no CAPA
    serverSays("+OK");
    serverSays("+OK");
    serverSays("-ERR"); // no CAPA
    Sockets.TakeSent();
    serverSays("+OK x");
    expectClientSilent();
    const std::string text = "The server's answer to STAT gives no message count: \"+OK x\"";
    EXPECT_EQ(Uncaught, (Log{text}));
    Uncaught.clear();
    EXPECT_EQ(View.StatusText(), "Error - " + text + " - the list is incomplete");
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(Session.State(), ssIdle);
}

TEST_F(LoginTest, wrongPasswordThenEnterInThePasswordFieldLogsInAgain)
{
    connectToServer();
    serverSays("+OK");
    serverSays("-ERR");
    serverSays("+OK");
    serverSays("-ERR [AUTH] Authentication failed.");
    EXPECT_EQ(View.StatusText(),
              "Error - Sign-in refused: check the user name and password (server: [AUTH] Authentication failed.)");
    EXPECT_EQ(Focus.back(), afPass);
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_TRUE(Session.Connected());
    Sockets.TakeSent();

    // The server forgot the USER with the refused PASS: both go again.
    View.SetFieldText(afPass, "right");
    Session.EditPassKeyPress('a'); // only Enter counts
    expectClientSilent();
    Session.EditPassKeyPress('\r');
    expectClientWrote("user alice\r\n");
    serverSays("+OK");
    expectClientWrote("pass right\r\n");
    serverSays("+OK");
    expectClientWrote("capa\r\n");
}

TEST_F(LoginTest, loginRefusalsShowTheServersWordsOrAFixedText)
{
    connectToServer();
    serverSays("+OK");
    serverSays("-ERR");
    serverSays("-ERR [AUTH] Plaintext authentication disallowed");
    EXPECT_EQ(View.StatusText(),
              "Error - Sign-in refused: check the user name and password (server: [AUTH] Plaintext authentication "
              "disallowed)");
    Session.EditUserKeyPress('\r');
    serverSays("-ERR");
    EXPECT_EQ(View.StatusText(), "Error - Invalid username");
    Session.EditUserKeyPress('\r');
    serverSays("+OK");
    serverSays("-ERR ");
    EXPECT_EQ(View.StatusText(), "Error - Invalid password");
}

TEST_F(LoginTest, wrongUserThenEnterInTheUserField)
{
    connectToServer();
    serverSays("+OK");
    serverSays("-ERR");
    serverSays("-ERR no such user");
    EXPECT_EQ(View.StatusText(), "Error - no such user");
    EXPECT_EQ(Focus.back(), afUser);
    Sockets.TakeSent();
    Session.EditUserKeyPress('\r');
    expectClientWrote("user alice\r\n");
    Session.EditUserKeyPress('\r'); // not idle any more
    expectClientSilent();
}

TEST_F(LoginTest, errorToStatOrListEndsTheWaitWithTheServersWords)
{
    loginWithCount(1);
    // This line stands where the status line of LIST is due, so it is an error. Once the list has
    // started, the same text is a row, as the next test shows.
    serverSays("-ERR busy");
    EXPECT_EQ(View.StatusText(), "Error - busy");
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_TRUE(Session.Connected());
    EXPECT_FALSE(View.Progress().Visible);
}

TEST_F(LoginTest, listLinesThatLookLikeRepliesAreRows)
{
    View.SetHeadersWanted(false);
    // The count covers the three lines below. With a smaller one the session would disconnect for
    // listing more than was counted.
    loginWithCount(3);
    serverSays("+OK");
    serverSays("1 100");
    serverSays("-ERR inside");
    serverSays("+OK inside");
    serverSays(".");
    // The first word of each line becomes the caption, whatever it looks like.
    EXPECT_EQ(captions(), (std::vector<std::string>{"1", "-ERR", "+OK"}));
    EXPECT_EQ(View.StatusText(), "3 messages");
}

TEST_F(LoginTest, listingMoreMessagesThanCountedEndsTheConnection)
{
    loginWithCount(2);
    serverSays("+OK");
    serverSays("1 10");
    serverSays("2 10");
    // The third row exceeds the count of 2: it is not added, and the two rows before it stay.
    serverSays("3 10");
    EXPECT_EQ(View.StatusText(), "Error - The server listed more messages than it counted - the list is incomplete");
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(Messages.Count(), 2);
}

TEST_F(LoginTest, linesWhileIdleAreIgnoredUnlogged)
{
    loginWithCount(0);
    const size_t before = View.Log().size();
    serverSays("+OK stray");
    serverSays("1 100");
    EXPECT_TRUE(logSince(before).empty());
    expectClientSilent();
}

TEST_F(LoginTest, failedSendEndsTheWaitBeforeOrAfterTheSend)
{
    connectToServer();
    // The failure is armed before the greeting, because the greeting is what triggers the send of
    // USER.
    Sockets.FailNext(TScriptedSocketLayer::scSend, 10054);
    serverSays("+OK");
    EXPECT_EQ(View.StatusText(), "Error - 10054: WSAECONNRESET");
    EXPECT_EQ(Session.State(), ssIdle); // SendUser waits before it sends

    Session.EditUserKeyPress('\r');
    serverSays("+OK");
    serverSays("+OK");
    Sockets.FailNext(TScriptedSocketLayer::scSend, 10054);
    // Refusing CAPA moves the session on to STAT, and that send meets the armed failure.
    serverSays("-ERR");
    EXPECT_EQ(Session.State(), ssStat); // SendStat waits after it sends
}

TEST_F(LoginTest, waitKeepsTheTimerPhase)
{
    connectToServer();
    // Restarting the timer would show up as a write to its interval or its enabled flag. A reply
    // starts the count of ticks again at 0 but leaves the running timer alone.
    const int intervalWrites = Timer.IntervalWrites;
    const int enabledWrites = Timer.EnabledWrites;
    tick(5);
    serverSays("+OK");
    EXPECT_EQ(Session.WaitTicks(), 0);
    EXPECT_EQ(Timer.IntervalWrites, intervalWrites);
    EXPECT_EQ(Timer.EnabledWrites, enabledWrites);
    EXPECT_TRUE(Timer.On);
    EXPECT_TRUE(View.Busy());
}

} // namespace
