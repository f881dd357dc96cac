// A name with several addresses: they are tried as Happy Eyeballs (RFC
// 8305) has it, IPv6 first and the families in turn, the next one after a
// failure or after the attempt delay, the first to connect winning.
#include "SessionHarness.h"

#include "session/ServerAddress.h"

namespace {

using Strings = std::vector<std::string>;

const TInetAddress V6 = *ParseIPv6("2001:db8::1");
const TInetAddress V4 = TInetAddress::FromIPv4(0xC0000201u); // 192.0.2.1
const TInetAddress V4b = TInetAddress::FromIPv4(0xC0000202u);
const TInetAddress V6b = *ParseIPv6("2001:db8::2");

class AddressesInTurnTest : public SessionHarness
{
protected:
    AddressesInTurnTest()
    {
        View.SetSecurity(secNone);
        View.SetFieldText(afServer, "mail.example:1110");
    }

    // Looks the name up and answers with these addresses.
    void lookUp(const std::vector<TInetAddress> &addresses)
    {
        Session.ButtonConnClick();
        logStart = View.Log().size();
        Sockets.FinishLookup(0, addresses);
    }

    std::vector<TInetAddress> tried() const
    {
        std::vector<TInetAddress> addresses;
        for (const auto &connect : Sockets.Connects) {
            EXPECT_EQ(connect.Port, 1110);
            addresses.push_back(connect.Address);
        }
        return addresses;
    }

    size_t logStart = 0;
};

TEST_F(AddressesInTurnTest, firstRefusesAndTheSecondAnswers)
{
    lookUp({V6, V4});
    EXPECT_EQ(View.StatusText(), "Connecting... ([2001:db8::1])");
    EXPECT_EQ(tried(), (std::vector{V6}));
    const TSocket first = Sockets.Connects[0].Socket;

    Sockets.FinishConnect(Winsock::WSAECONNREFUSED);
    EXPECT_EQ(Sockets.Closed, std::vector<TSocket>{first}) << "the refused attempt's socket is released";
    EXPECT_EQ(Session.State(), ssConnecting);
    EXPECT_EQ(tried(), (std::vector{V6, V4}));

    Sockets.FinishConnect(0);
    EXPECT_TRUE(Session.Connected());
    serverSays("+OK ready");
    expectClientWrote("capa\r\n");
    serverSays("-ERR");
    expectClientWrote("user alice\r\n");
    EXPECT_EQ(logSince(logStart),
              (Strings{"Connecting... ([2001:db8::1])", "10061: Connection refused ([2001:db8::1]:1110)",
                       "Connecting... (192.0.2.1)", "Connected", "<Server> +OK ready",
                       "Security: none - the password is sent unencrypted", "Logging in..."}));
    EXPECT_TRUE(Focus.empty());
}

TEST_F(AddressesInTurnTest, allFailingShowsTheLastErrorWithItsAddress)
{
    // The first fails inside the connect call (no route), the others later.
    Sockets.FailConnectsTo(V6, Winsock::WSAENETUNREACH);
    lookUp({V6, V4, V4b});
    EXPECT_EQ(tried(), (std::vector{V6, V4}));
    Sockets.FinishConnect(Winsock::WSAETIMEDOUT);
    Sockets.FinishConnect(Winsock::WSAECONNREFUSED);
    EXPECT_EQ(tried(), (std::vector{V6, V4, V4b}));
    EXPECT_EQ(View.StatusText(), "Error - 10061: Connection refused (192.0.2.2:1110)");
    EXPECT_EQ(logSince(logStart),
              (Strings{"Connecting... ([2001:db8::1])", "10051: WSAENETUNREACH ([2001:db8::1]:1110)",
                       "Connecting... (192.0.2.1)", "10060: WSAETIMEDOUT (192.0.2.1:1110)", "Connecting... (192.0.2.2)",
                       "Error - 10061: Connection refused (192.0.2.2:1110)"}));
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(Focus, std::vector<TAccountField>{afServer});
    EXPECT_EQ(Sockets.Closed.size(), 3u);

    // A new Connect starts again from the first address.
    Session.ButtonConnClick();
    Sockets.FinishLookup(0, {V4b, V4});
    EXPECT_EQ(tried().back(), V4b);
}

TEST_F(AddressesInTurnTest, lookupWithoutAnyAddressConnectsNowhere)
{
    lookUp({});
    EXPECT_EQ(View.StatusText(), "Error - 11004: Address does not resolve");
    EXPECT_TRUE(Sockets.Connects.empty());
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_EQ(Focus, std::vector<TAccountField>{afServer});
}

TEST_F(AddressesInTurnTest, familiesTakeTurnsIPv6First)
{
    lookUp({V4, V4b, V6, V6b});
    for (int i = 0; i < 3; ++i)
        Sockets.FinishConnect(Winsock::WSAECONNREFUSED);
    EXPECT_EQ(tried(), (std::vector{V6, V4, V6b, V4b}));
}

// The next address starts when the newest attempt has not connected within
// the attempt delay; the earlier one goes on, and the first to connect wins.
TEST_F(AddressesInTurnTest, theNextAddressStartsAfterTheDelayAndTheFirstToConnectWins)
{
    for (const bool laterWins : {true, false}) {
        SCOPED_TRACE(laterWins);
        Sockets.Connects.clear();
        Sockets.Closed.clear();
        lookUp({V6, V4});
        EXPECT_TRUE(AttemptTimer.On);
        EXPECT_EQ(AttemptTimer.IntervalMs, TConnectAttempt::AttemptDelay);
        Session.TimerAttemptTimer();
        ASSERT_EQ(tried(), (std::vector{V6, V4}));
        EXPECT_TRUE(Sockets.Closed.empty()) << "the first attempt goes on";
        EXPECT_EQ(View.StatusText(), "Connecting... (192.0.2.1)");
        EXPECT_FALSE(AttemptTimer.On) << "no address is left to start";
        Session.TimerAttemptTimer(); // a tick already queued starts nothing
        EXPECT_EQ(tried().size(), 2u);

        const TSocket v6 = Sockets.Connects[0].Socket;
        const TSocket v4 = Sockets.Connects[1].Socket;
        const TSocket winner = laterWins ? v4 : v6;
        Sockets.FinishConnectOf(winner, 0);
        EXPECT_EQ(Sockets.Closed, std::vector<TSocket>{laterWins ? v6 : v4});
        EXPECT_TRUE(Session.Connected());
        // The loser's late word reaches no one.
        Sockets.FinishConnectOf(laterWins ? v6 : v4, 0);
        serverSays("+OK ready");
        expectClientWrote("capa\r\n");
        EXPECT_EQ(Sockets.Current(), winner);
        Session.Disconnect();
    }
}

// A failure starts the next address at once, while the others race on; the
// error shown is that of the last attempt to end.
TEST_F(AddressesInTurnTest, aFailureStartsTheNextAtOnceWhileOthersRace)
{
    lookUp({V6, V4, V4b});
    Session.TimerAttemptTimer();
    const TSocket v6 = Sockets.Connects[0].Socket;
    const TSocket v4 = Sockets.Connects[1].Socket;
    Sockets.FinishConnectOf(v6, Winsock::WSAENETUNREACH);
    ASSERT_EQ(tried(), (std::vector{V6, V4, V4b}));
    const TSocket v4b = Sockets.Connects[2].Socket;
    Sockets.FinishConnectOf(v4b, Winsock::WSAECONNREFUSED);
    EXPECT_EQ(Session.State(), ssConnecting) << "192.0.2.1 still goes on";
    Sockets.FinishConnectOf(v4, Winsock::WSAETIMEDOUT);
    EXPECT_EQ(logSince(logStart),
              (Strings{"Connecting... ([2001:db8::1])", "Connecting... (192.0.2.1)",
                       "10051: WSAENETUNREACH ([2001:db8::1]:1110)", "Connecting... (192.0.2.2)",
                       "10061: Connection refused (192.0.2.2:1110)", "Error - 10060: WSAETIMEDOUT (192.0.2.1:1110)"}));
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_EQ(Sockets.Closed, (std::vector<TSocket>{v6, v4b, v4}));
    EXPECT_FALSE(AttemptTimer.On);
}

// An address that swallows the attempt holds the next one back for ten
// seconds; the last one has the full thirty.
TEST_F(AddressesInTurnTest, eachAttemptHasItsOwnTimeout)
{
    lookUp({V6, V4});
    tick(TSession::ConnectTryTicks - 1);
    EXPECT_EQ(tried().size(), 1u);
    tick();
    EXPECT_EQ(tried(), (std::vector{V6, V4}));
    EXPECT_EQ(Sockets.Closed.size(), 1u);
    EXPECT_EQ(Session.State(), ssConnecting);
    EXPECT_EQ(Session.WaitTicks(), 0);
    tick(TSession::TimeoutTicks - 1);
    EXPECT_EQ(Session.State(), ssConnecting);
    tick();
    EXPECT_EQ(logSince(logStart),
              (Strings{"Connecting... ([2001:db8::1])", "Connection attempt timed out ([2001:db8::1]:1110)",
                       "Connecting... (192.0.2.1)", "Error - Connection attempt timed out (192.0.2.1:1110)",
                       "Disconnected"}));
    EXPECT_EQ(Sockets.Closed.size(), 2u);
    EXPECT_EQ(Session.State(), ssIdle);
}

// A server that answered on the first address is judged there: its TLS
// failure is no reason to try another.
TEST_F(AddressesInTurnTest, tlsFailureTriesNoOtherAddress)
{
    View.SetSecurity(secTls);
    lookUp({V6, V4});
    Sockets.FinishConnect(Winsock::WSA_TLS_HANDSHAKE);
    EXPECT_EQ(tried().size(), 1u);
    EXPECT_EQ(View.StatusText(), "Error - The server did not answer TLS on this port; try STARTTLS or another port");
    EXPECT_EQ(Session.State(), ssIdle);
}

} // namespace
