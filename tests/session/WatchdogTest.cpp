/*
 * Drives a mail session with simulated ticks and checks that 60 ticks without a server line end
 * whatever the session is waiting for: greeting, list reply, name lookup or connect. Each test
 * brings the session to one waiting state, advances the ticks, then reads the harness's recorded
 * flashes, log, focus and socket calls.
 */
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

TEST_F(WatchdogTest, everyLineRestartsTheCount)
{
    loginWithCount(3);
    serverSays("+OK");
    for (int line = 1; line <= 3; ++line) {
        // One tick short of the limit each time. The three waits add up to 177 ticks, so a count
        // that a line failed to restart would end the listing early.
        tick(59);
        serverSays(std::to_string(line) + " 100");
    }
    EXPECT_EQ(Session.State(), ssListing);
    EXPECT_EQ(Messages.Count(), 3);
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
