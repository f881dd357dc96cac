#include "SessionHarness.h"

#include "session/ServerAddress.h"

namespace {

// One row of the table. For the two "invalid" outcomes the test returns before it reads host and
// port, so those rows carry "" and 0.
struct AddressCase
{
    // Becomes part of the GoogleTest test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    std::string field;
    // "invalid port", "invalid address" (IPv6), "invalid ipv4", "connect"
    // or "lookup"
    std::string outcome;
    // For "connect" this is the host as the status line shows it, which can differ from the typed
    // text; for "lookup" it is the exact name handed to the resolver.
    std::string host;
    uint16_t port;
};

// The rules of the field, on a plain connection (default port 110).
class ServerAddressTest : public SessionHarness, public ::testing::WithParamInterface<AddressCase>
{
protected:
    // Must be set before the button is pressed. With TLS the default port is 995, and the rows
    // that name no port would miss their expected 110.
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
    if (c.outcome == "invalid address" || c.outcome == "invalid ipv4") {
        EXPECT_EQ(View.StatusText(),
                  c.outcome == "invalid address" ? "Error - Invalid IPv6 address" : "Error - Invalid IPv4 address");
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

INSTANTIATE_TEST_SUITE_P(
    ServerField, ServerAddressTest,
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
                      AddressCase{"fiveFields", "192.0.2.1.5", "lookup", "192.0.2.1.5", 110},
                      AddressCase{"doubleDot", "192..0.2.1", "lookup", "192..0.2.1", 110},
                      AddressCase{"leadingDot", ".192.0.2.1", "lookup", ".192.0.2.1", 110},
                      AddressCase{"leadingBlank", " 192.0.2.1", "lookup", " 192.0.2.1", 110},
                      AddressCase{"trailingBlank", "192.0.2.1 ", "lookup", "192.0.2.1 ", 110},
                      AddressCase{"hexOctet", "0xC0.0.2.1", "lookup", "0xC0.0.2.1", 110},
                      AddressCase{"dollarOctet", "$C0.0.2.1", "lookup", "$C0.0.2.1", 110},
                      AddressCase{"minusZeroOctet", "-0.0.2.1", "lookup", "-0.0.2.1", 110},
                      AddressCase{"plusOctet", "+192.0.2.1", "lookup", "+192.0.2.1", 110},
                      AddressCase{"nameThatStartsWithAQuad", "10.0.0.1.example.net", "lookup", "10.0.0.1.example.net",
                                  110},
                      AddressCase{"zeroOctets", "0.0.0.0", "connect", "0.0.0.0", 110},
                      AddressCase{"highestQuad", "255.255.255.255:995", "connect", "255.255.255.255", 995},
                      AddressCase{"leadingZeroOctet", "010.0.0.1", "invalid ipv4", "", 0},
                      AddressCase{"zeroPaddedQuadWithPort", "192.000.002.001:995", "invalid ipv4", "", 0},
                      AddressCase{"zeroPaddedPortTestedFirst", "010.0.0.1:0", "invalid port", "", 0},
                      AddressCase{"fourDigitOctet", "1921.0.2.1", "lookup", "1921.0.2.1", 110},
                      AddressCase{"minusOneOctet", "-1.0.2.1", "lookup", "-1.0.2.1", 110},
                      AddressCase{"emptyHost", ":110", "lookup", "", 110},
                      AddressCase{"portTestedFirst", "256.1.1.1:0", "invalid port", "", 0},
                      AddressCase{"ipv6", "[::1]", "connect", "[::1]", 110},
                      AddressCase{"ipv6WithPort", "[::1]:1110", "connect", "[::1]", 1110},
                      AddressCase{"ipv6ShownInOneSpelling", "[2001:DB8:0:0::1]:0x6E", "connect", "[2001:db8::1]", 110},
                      AddressCase{"ipv4Mapped", "[::ffff:127.0.0.1]", "connect", "[::ffff:127.0.0.1]", 110},
                      AddressCase{"bareIPv6", "2001:db8::1", "connect", "[2001:db8::1]", 110},
                      // A bare literal has no port: this is the address ::1:110.
                      AddressCase{"bareIPv6TakesNoPort", "::1:110", "connect", "[::1:110]", 110},
                      AddressCase{"unclosedBracket", "[::1", "invalid address", "", 0},
                      AddressCase{"unclosedBracketWithPort", "[::1:110", "invalid address", "", 0},
                      AddressCase{"notHex", "[zz::1]", "invalid address", "", 0},
                      AddressCase{"junkAfterBracket", "[::1]x", "invalid address", "", 0},
                      AddressCase{"blankAfterBracket", "[::1] :110", "invalid address", "", 0},
                      AddressCase{"emptyBrackets", "[]", "invalid address", "", 0},
                      AddressCase{"ipv4InBrackets", "[192.0.2.1]", "invalid address", "", 0},
                      AddressCase{"zone", "[fe80::1%eth0]", "invalid address", "", 0},
                      AddressCase{"emptyPortAfterBracket", "[::1]:", "invalid port", "", 0},
                      AddressCase{"bracketPortTestedFirst", "[zz::1]:0", "invalid port", "", 0}),
    [](const auto &testCase) { return testCase.param.name; });

// Only the whole dotted-decimal form is an address, read as decimal: the
// classic forms (octal, hexadecimal, fewer parts) would reach an address
// other than the one the certificate is checked for.
TEST(InetAddrTest, readsOnlyAWholeDottedQuad)
{
    EXPECT_EQ(InetAddr("127.0.0.1"), 0x7F000001u);
    EXPECT_EQ(InetAddr("192.0.2.255"), 0xC00002FFu);
    EXPECT_EQ(InetAddr("0.0.0.0"), 0u);
    for (const char *refused : {"010.0.0.1", "0xC0.0.2.1", "127.1", "192..0.2.1", "192.0.2.1.5", "10.0.0.1.example.net",
                                "$C0.0.2.1", "192.0.2.256", "192.0.2.1 ", "192.0.2.", "", "1.2.3.4\n"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(InetAddr(refused), Winsock::INADDR_NONE);
        EXPECT_FALSE(IsDottedQuad(refused));
    }
    EXPECT_TRUE(IsZeroPaddedQuad("010.0.0.1"));
    EXPECT_TRUE(IsZeroPaddedQuad("0.0.0.00"));
    EXPECT_FALSE(IsZeroPaddedQuad("10.0.0.1"));
    EXPECT_FALSE(IsZeroPaddedQuad("010.0.0.1.example.net"));
}

// The address a dotted quad connects to is the one it reads as.
TEST_F(SessionHarness, aDottedQuadConnectsToTheAddressItReads)
{
    View.SetSecurity(secNone);
    View.SetFieldText(afServer, "10.0.0.1");
    Session.ButtonConnClick();
    ASSERT_EQ(Sockets.Connects.size(), 1u);
    EXPECT_EQ(Sockets.Connects[0].Address, TInetAddress::FromIPv4(0x0A000001u));
}

struct IPv6Case
{
    const char *text;
    const char *shown; // nullptr: refused
};

// Parsing and the one spelling it is shown in (RFC 5952).
TEST(IPv6TextTest, parsesAndShowsInTheRecommendedForm)
{
    const IPv6Case cases[] = {
        {"::", "::"},
        {"::1", "::1"},
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1"}, // the first of equal runs
        {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},                                // the longest run
        {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},                           // one zero group stays
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
        {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
        {"fe80::", "fe80::"},
        {"::ffff:127.0.0.1", "::ffff:127.0.0.1"},
        {"::FFFF:7f00:1", "::ffff:127.0.0.1"},
        {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
        {"", nullptr},
        {":", nullptr},
        {":::", nullptr},
        {"1::2::3", nullptr},
        {"1:2:3:4:5:6:7", nullptr},
        {"1:2:3:4:5:6:7:8:9", nullptr},
        {"1::2:3:4:5:6:7:8", nullptr}, // "::" must stand for a group
        {"12345::", nullptr},
        {":1::", nullptr},
        {"1::2:", nullptr},
        {"::g", nullptr},
        {" ::1", nullptr},
        {"::1 ", nullptr},
        {"fe80::1%eth0", nullptr},
        {"::1.2.3", nullptr},
        {"::01.2.3.4", nullptr},
        {"::256.1.1.1", nullptr},
        {"1.2.3.4::", nullptr},
        {"127.0.0.1", nullptr},
        {"[::1]", nullptr},
    };
    for (const IPv6Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = ParseIPv6(c.text);
        // Ends the whole test at the first disagreement. After it, a parsed address implies that
        // shown is not null, so the comparison below has a text to work with.
        ASSERT_EQ(address.has_value(), c.shown != nullptr);
        if (address) {
            EXPECT_EQ(address->Family, TInetAddress::IPv6);
            EXPECT_EQ(AddressText(*address), c.shown);
        }
    }
    // Bytes stand in the order they are written: two groups fill the first four, "::" stands for
    // four zero groups or eight bytes, and 102:304 ends as 1, 2, 3, 4.
    EXPECT_EQ(ParseIPv6("2001:db8::102:304")->Bytes,
              (std::array<uint8_t, 16>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(AddressText(TInetAddress::FromIPv4(0xC0000201u)), "192.0.2.1");
}

// The brackets keep the port apart from the address's own colons. Unbracketed, "::1:995" would
// read as a bare address without a port, as the row bareIPv6TakesNoPort shows.
TEST(IPv6TextTest, hostAndPortSetAnIPv6AddressInBrackets)
{
    EXPECT_EQ(HostPortText("mail.example", "110"), "mail.example:110");
    EXPECT_EQ(HostPortText("192.0.2.1", "995"), "192.0.2.1:995");
    EXPECT_EQ(HostPortText("::1", "995"), "[::1]:995");
}

} // namespace
