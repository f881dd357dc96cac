#include "SessionHarness.h"

namespace {

class WatchdogTest : public SessionHarness
{
protected:
    // Empties the whole record, other lights included, so each call reports only what flashed
    // since the previous one.
    std::vector<uint32_t> timeoutFlashes()
    {
        std::vector<uint32_t> colours;
        for (const auto &[light, rgb] : Flashes)
            if (light == alTimeout)
                colours.push_back(rgb);
        Flashes.clear();
        return colours;
    }
};

TEST_F(WatchdogTest, lightBrightensAsTheLimitComesNear)
{
    connectToServer();
    tick(2);
    EXPECT_TRUE(timeoutFlashes().empty());
    tick(7); // ticks 3 to 9
    EXPECT_EQ(timeoutFlashes(), std::vector<uint32_t>(7, 0x808080));
    tick(20); // 10 to 29
    EXPECT_EQ(timeoutFlashes(), std::vector<uint32_t>(20, 0x808080));
    tick(20); // 30 to 49
    EXPECT_EQ(timeoutFlashes(), std::vector<uint32_t>(20, 0xC0C0C0));
    // These ten flashes stay unread until after the next tick, which is why the last check expects
    // 10 + 1 = 11: the tick that reaches the limit still flashes.
    tick(10); // 50 to 59
    EXPECT_EQ(Session.State(), ssGreeting);
    tick(1);
    EXPECT_EQ(timeoutFlashes(), std::vector<uint32_t>(11, 0xFFFFFF));
    EXPECT_EQ(Session.State(), ssIdle);
}

// Each line restarts the 30 seconds; the answer as a whole has them and a
// second for every KiB it brought.
TEST_F(WatchdogTest, everyLineRestartsTheCountWhileTheAnswerKeepsItsPace)
{
    View.SetHeadersWanted(false);
    loginWithCount(50);
    serverSays("+OK");
    for (int line = 1; line <= 40; ++line)
        serverSays(std::to_string(line) + " 100 " + std::string(490, 'x'));
    tick(59);
    serverSays("41 100");
    tick(30);
    EXPECT_EQ(Session.State(), ssListing);
    EXPECT_TRUE(Session.Connected());
    serverSays(".");
    EXPECT_EQ(Messages.Count(), 41);
    tick(100);
    EXPECT_TRUE(Session.Connected());
}

// A line every 29 seconds never lets the wait run out: the pace of the
// answer does, and the status says so.
TEST_F(WatchdogTest, answerThatDripsSlowerThanTheFloorEndsTheConnection)
{
    loginWithCount(3);
    serverSays("+OK");
    tick(29);
    serverSays("1 100");
    tick(29);
    serverSays("2 100");
    tick(1);
    EXPECT_TRUE(Session.Connected());
    tick(1);
    EXPECT_EQ(View.StatusText(),
              "Error - Server response too slow: under 1 KiB/s after 30 seconds - the list is incomplete");
    EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::Timeout);
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(Sockets.Closed.size(), 1u);
    expectClientSilent();
    EXPECT_EQ(Messages.Count(), 2);
}

// Each answer has its own time: a pipelined run of slow but steady
// answers goes on.
TEST_F(WatchdogTest, eachAnswerHasItsOwnPace)
{
    loginWithCount(3);
    serverSays("+OK");
    serverSays("1 100");
    tick(50);
    serverSays("2 100");
    serverSays("3 100");
    serverSays(".");
    expectClientWrote("top 1 0\r\n");
    tick(50);
    serverSays("+OK");
    serverSays("Subject: one");
    serverSays(".");
    tick(50);
    EXPECT_TRUE(Session.Connected());
    EXPECT_EQ(Session.State(), ssTopReply);
}

TEST_F(WatchdogTest, silentReplyEndsTheConnectionWithoutQuit)
{
    loginWithCount(2);
    tick(60);
    EXPECT_EQ(View.StatusText(), "Error - Server response timed out - the list is incomplete");
    EXPECT_FALSE(View.Progress().Visible);
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(Session.State(), ssIdle);
    // The state is already idle here, so only LastState still tells which wait ran out.
    EXPECT_EQ(Session.LastState(), ssListReply);
    EXPECT_FALSE(Timer.On);
    EXPECT_FALSE(View.Busy());
    EXPECT_EQ(Sockets.Closed.size(), 1u);
    expectClientSilent();
    EXPECT_EQ(View.ConnectButton().Caption, "&Connect");
    // A late reply belongs to a closed connection: nothing takes it.
    const size_t before = View.Log().size();
    serverSays("+OK");
    EXPECT_EQ(View.Log().size(), before);
}

TEST_F(WatchdogTest, silentLookupIsCancelled)
{
    // A host name forces a lookup; the connect test below gets by with a numeric address.
    View.SetFieldText(afServer, "slow.example");
    Session.ButtonConnClick();
    tick(60);
    EXPECT_EQ(View.StatusText(), "Error - DNS lookup timed out");
    EXPECT_EQ(Sockets.Cancelled, std::vector<int32_t>{Session.Link().LookupHandle()});
    EXPECT_EQ(Focus.back(), afServer);
    EXPECT_FALSE(Session.Connected());
}

TEST_F(WatchdogTest, silentConnectIsTornDown)
{
    Session.ButtonConnClick();
    tick(60);
    EXPECT_EQ(logSince(View.Log().size() - 2),
              (std::vector<std::string>{"Error - Connection attempt timed out (127.0.0.1:995)", "Disconnected"}));
    EXPECT_EQ(Sockets.Closed.size(), 1u);
    EXPECT_EQ(View.ConnectButton().Caption, "&Connect");
    EXPECT_EQ(Focus.back(), afServer);
    EXPECT_EQ(Session.State(), ssIdle);
}

TEST_F(WatchdogTest, ticksWhileIdleCountForNothing)
{
    // Well past the 60-tick limit, so a count running while idle would show up as a log entry.
    tick(100);
    EXPECT_EQ(Session.WaitTicks(), 0);
    EXPECT_TRUE(View.Log().empty());
}

} // namespace
