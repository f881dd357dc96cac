// A name with several addresses: each is tried in turn until one connects.
#include "SessionHarness.h"

#include "session/ServerAddress.h"

namespace {

using Strings = std::vector<std::string>;

const TInetAddress V6 = *ParseIPv6("2001:db8::1");
const TInetAddress V4 = TInetAddress::FromIPv4(0xC0000201u); // 192.0.2.1
const TInetAddress V4b = TInetAddress::FromIPv4(0xC0000202u);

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
