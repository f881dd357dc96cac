#include "SessionHarness.h"

#include "session/ServerAddress.h"

namespace {

struct AddressCase
{
    const char *name;
    std::string field;
    // "invalid port", "connect" or "lookup"
    std::string outcome;
    std::string host;
    uint16_t port;
};

// The rules of the field, on a plain connection (default port 110).
class ServerAddressTest : public SessionHarness, public ::testing::WithParamInterface<AddressCase>
{
protected:
    ServerAddressTest() { View.SetSecurity(secNone); }
};

TEST_P(ServerAddressTest, splitsChecksAndChoosesTheRoute)
{
    const AddressCase &c = GetParam();
    View.SetFieldText(afServer, c.field);
    Session.ButtonConnClick();
    if (c.outcome == "invalid port") {
        EXPECT_EQ(View.StatusText(), "Error - Invalid port");
        EXPECT_EQ(Focus, std::vector<TAccountField>{afServer});
        EXPECT_EQ(Session.State(), ssIdle);
        EXPECT_TRUE(Sockets.Connects.empty());
        EXPECT_TRUE(Sockets.LookedUp.empty());
        return;
    }
    if (c.outcome == "lookup") {
        EXPECT_EQ(Sockets.LookedUp, std::vector<std::string>{c.host});
        EXPECT_TRUE(Sockets.Connects.empty());
        Sockets.FinishLookup(0, 0x7F000001u);
    } else {
        EXPECT_TRUE(Sockets.LookedUp.empty());
        EXPECT_EQ(View.StatusText(), "Connecting... (" + c.host + ")");
    }
    ASSERT_EQ(Sockets.Connects.size(), 1u);
    EXPECT_EQ(Sockets.Connects[0].Port, c.port);
}

INSTANTIATE_TEST_SUITE_P(ServerField, ServerAddressTest,
                         ::testing::Values(AddressCase{"dottedQuad", "192.0.2.1", "connect", "192.0.2.1", 110},
                                           AddressCase{"withPort", "192.0.2.1:995", "connect", "192.0.2.1", 995},
                                           AddressCase{"name", "mail.example.com", "lookup", "mail.example.com", 110},
                                           AddressCase{"emptyPort", "mail:", "invalid port", "", 0},
                                           AddressCase{"portZero", "mail:0", "invalid port", "", 0},
                                           AddressCase{"port65535", "mail:65535", "invalid port", "", 0},
                                           AddressCase{"port65534", "mail:65534", "lookup", "mail", 65534},
                                           AddressCase{"port1", "mail:1", "lookup", "mail", 1},
                                           AddressCase{"blankBeforePort", "mail: 110", "lookup", "mail", 110},
                                           AddressCase{"blankAfterPort", "mail:110 ", "invalid port", "", 0},
                                           AddressCase{"plusPort", "mail:+110", "lookup", "mail", 110},
                                           AddressCase{"zerosPort", "mail:00110", "lookup", "mail", 110},
                                           AddressCase{"minusPort", "mail:-1", "invalid port", "", 0},
                                           AddressCase{"exponentPort", "mail:1e3", "invalid port", "", 0},
                                           AddressCase{"letterPort", "mail:110a", "invalid port", "", 0},
                                           AddressCase{"bareXPort", "mail:x", "invalid port", "", 0},
                                           AddressCase{"dollarHexPort", "mail:$6E", "lookup", "mail", 110},
                                           AddressCase{"xHexPort", "mail:x6E", "lookup", "mail", 110},
                                           AddressCase{"zeroXHexPort", "mail:0X6E", "lookup", "mail", 110},
                                           AddressCase{"secondColon", "192.0.2.1:110:7", "invalid port", "", 0},
                                           AddressCase{"threeFields", "192.0.2", "lookup", "192.0.2", 110},
                                           AddressCase{"octetTooLarge", "192.0.2.256", "lookup", "192.0.2.256", 110},
                                           AddressCase{"fiveFields", "192.0.2.1.5", "connect", "192.0.2.1.5", 110},
                                           AddressCase{"doubleDot", "192..0.2.1", "connect", "192..0.2.1", 110},
                                           AddressCase{"leadingDot", ".192.0.2.1", "connect", ".192.0.2.1", 110},
                                           AddressCase{"leadingBlank", " 192.0.2.1", "connect", " 192.0.2.1", 110},
                                           AddressCase{"trailingBlank", "192.0.2.1 ", "lookup", "192.0.2.1 ", 110},
                                           AddressCase{"hexOctet", "0xC0.0.2.1", "connect", "0xC0.0.2.1", 110},
                                           AddressCase{"dollarOctet", "$C0.0.2.1", "connect", "$C0.0.2.1", 110},
                                           AddressCase{"minusZeroOctet", "-0.0.2.1", "connect", "-0.0.2.1", 110},
                                           AddressCase{"minusOneOctet", "-1.0.2.1", "lookup", "-1.0.2.1", 110},
                                           AddressCase{"emptyHost", ":110", "lookup", "", 110},
                                           AddressCase{"portTestedFirst", "256.1.1.1:0", "invalid port", "", 0}),
                         [](const auto &testCase) { return testCase.param.name; });

TEST(InetAddrTest, readsTheClassicForms)
{
    EXPECT_EQ(InetAddr("127.0.0.1"), 0x7F000001u);
    EXPECT_EQ(InetAddr("0xC0.0.2.1"), 0xC0000201u);
    EXPECT_EQ(InetAddr("192..0.2.1"), Winsock::INADDR_NONE);
    EXPECT_EQ(InetAddr("192.0.2.1.5"), Winsock::INADDR_NONE);
    EXPECT_EQ(InetAddr("127.1"), 0x7F000001u);
    EXPECT_EQ(InetAddr("010.0.0.1"), 0x08000001u);
    EXPECT_EQ(InetAddr("$C0.0.2.1"), Winsock::INADDR_NONE);
    EXPECT_EQ(InetAddr(""), Winsock::INADDR_NONE);
}

} // namespace
