#include "SessionHarness.h"

namespace {

using Strings = std::vector<std::string>;

class HeaderTest : public SessionHarness
{
protected:
    HeaderTest()
    {
        Session.SetUtcOffset([](double) { return 0; });
        Session.SetDateFormatter([](double value) { return std::to_string(value); });
    }

    // A LIST answer of the given count; with headers wanted the first TOP
    // goes out after its ".".
    void listCount(int count)
    {
        loginWithCount(count);
        serverSays("+OK");
        for (int i = 1; i <= count; ++i)
            serverSays(std::to_string(i) + " 100");
        serverSays(".");
    }
    // One TOP answer made of the given header lines.
    void header(const Strings &lines)
    {
        serverSays("+OK");
        for (const std::string &line : lines)
            serverSays(line);
        serverSays(".");
    }
    Strings cells(int position) const
    {
        const TMessageRow &row = Messages.Row(position);
        return {row.From, row.Subject, row.Date};
    }
};

TEST_F(HeaderTest, fetchesEveryHeaderInTurn)
{
    const size_t before = View.Log().size();
    listCount(2);
    EXPECT_EQ(View.StatusText(), "Retrieving headers...");
    expectClientWrote("top 1 0\r\n");
    EXPECT_EQ(Session.State(), ssTopReply);
    header({"From: Ann <ann@example.org>", "Subject: Hello", "Date: Sat, 1 Jan 2000 12:00:00 +0000"});
    expectClientWrote("top 2 0\r\n");
    header({"Subject: =?iso-8859-1?Q?Caf=E9?="});
    expectClientSilent();
    EXPECT_EQ(View.StatusText(), "2 messages");
    EXPECT_EQ(cells(0), (Strings{"Ann <ann@example.org>", "Hello", std::to_string(36526.5)}));
    EXPECT_EQ(cells(1), (Strings{"-", "Caf\xE9", "-"}));
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_FALSE(Session.ListFresh());
    // Nothing of the LIST and TOP answers is logged.
    const Strings log(View.Log().begin() + static_cast<std::ptrdiff_t>(before), View.Log().end());
    EXPECT_EQ(log, (Strings{"Connecting... (127.0.0.1)", "Connected", "TLS 1.3, TLS_AES_256_GCM_SHA384",
                            "<Server> +OK POP3 ready", "Logging in...", "<Server> +OK", "<Server> +OK",
                            "Checking messages...", "<Server> +OK 2 1000", "Retrieving headers...", "2 messages"}));
}

TEST_F(HeaderTest, fieldNamesAndCutsAreExact)
{
    listCount(1);
    header({"FROM: shouting", "from: quiet", "Subject:NoBlank", "Subject: first", "X-Other: x",
            "Subject: =?Vumb?Q?abc?=", "Date: not a date", " folded continuation"});
    EXPECT_EQ(cells(0), (Strings{"-", "first", "-"}));

    Sockets.ServerCloses();
    listCount(1);
    header({"Subject:NoBlank", "From:", "Date:"});
    EXPECT_EQ(cells(0), (Strings{"", "oBlank", "-"}));
}

TEST_F(HeaderTest, laterLineOfTheSameNameOverwrites)
{
    listCount(1);
    header({"Subject: one", "Subject: two"});
    EXPECT_EQ(cells(0)[1], "two");
}

TEST_F(HeaderTest, refusedTopLeavesItsCellsAndTheRunGoesOn)
{
    listCount(4);
    header({"Subject: a"});
    serverSays("-ERR no such message");
    expectClientWrote("top 1 0\r\ntop 2 0\r\ntop 3 0\r\n");
    header({"Subject: c"});
    header({"Subject: d"});
    EXPECT_EQ(cells(1)[1], "-");
    EXPECT_EQ(cells(2)[1], "c");
    EXPECT_EQ(View.StatusText(), "4 messages");
    EXPECT_EQ(Session.State(), ssIdle);
}

TEST_F(HeaderTest, serverWithoutTopIsAskedThriceAndSaysSoOnce)
{
    listCount(5);
    for (int i = 0; i < 3; ++i)
        serverSays("-ERR unknown command");
    expectClientWrote("top 1 0\r\ntop 2 0\r\ntop 3 0\r\n");
    EXPECT_EQ(View.StatusText(), "Error - The server gives no headers (TOP refused: unknown command)");
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_FALSE(View.Progress().Visible);
    EXPECT_TRUE(Session.Connected());

    Session.Disconnect();
    listCount(1); // a single message refused: the same, at once
    Sockets.TakeSent();
    serverSays("-ERR");
    EXPECT_EQ(View.StatusText(), "Error - The server gives no headers (TOP refused: no reason given)");
}

TEST_F(HeaderTest, headerBlockBeyondItsCapEndsTheConnection)
{
    listCount(2);
    serverSays("+OK");
    const std::string line = "X-Filler: " + std::string(1000, 'x');
    for (size_t sent = 0; sent <= TSession::MaxHeaderBlock && Session.Connected(); sent += line.size() + 2)
        serverSays(line);
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(View.StatusText(),
              "Error - The server's answer is longer than the message it announced - the headers are incomplete");
}

TEST_F(HeaderTest, tickingTheBoxFetchesOnceForAFreshList)
{
    View.SetHeadersWanted(false);
    listCount(2);
    EXPECT_EQ(View.StatusText(), "2 messages");
    expectClientSilent();

    View.SetHeadersWanted(true);
    Session.CheckBoxHdrClick();
    expectClientWrote("top 1 0\r\n");
    header({});
    header({});
    View.SetHeadersWanted(false);
    Session.CheckBoxHdrClick();
    View.SetHeadersWanted(true);
    Session.CheckBoxHdrClick();
    expectClientWrote("top 2 0\r\n");
}

TEST_F(HeaderTest, boxTickedWhileTheListArrivesIsEnough)
{
    View.SetHeadersWanted(false);
    loginWithCount(1);
    serverSays("+OK");
    serverSays("1 100");
    View.SetHeadersWanted(true);
    serverSays(".");
    expectClientWrote("top 1 0\r\n");
}

TEST_F(HeaderTest, boxDoesNothingWhileDisconnectedOrBusy)
{
    Session.CheckBoxHdrClick();
    loginWithCount(2); // a fresh list is being loaded, not idle
    Session.CheckBoxHdrClick();
    expectClientSilent();
}

class LocalDateTest : public SessionHarness
{
protected:
    std::string dateCell(const std::string &date)
    {
        if (!Session.Connected())
            loginWithCount(1);
        else
            Session.CheckBoxHdrClick();
        serverSays("+OK");
        serverSays("1 100");
        serverSays(".");
        serverSays("+OK");
        serverSays("Date: " + date);
        serverSays(".");
        return Messages.Row(0).Date;
    }
};

TEST_F(LocalDateTest, theDefaultCellLeavesTheTimeOutAtMidnight)
{
    const std::string midnight = dateCell("Sat, 1 Jan 2000 00:00:00 +0000");
    Session.Disconnect();
    const std::string noon = dateCell("Sat, 1 Jan 2000 12:00:00 +0000");
    EXPECT_FALSE(midnight.empty());
    EXPECT_EQ(noon.rfind(midnight + " ", 0), 0u) << noon;
    EXPECT_GT(noon.size(), midnight.size() + 1);
}

TEST_F(LocalDateTest, theInstantIsMovedByTheOffsetOfItsOwnDate)
{
    // A zone an hour east of UTC in winter and two in summer.
    std::vector<double> asked;
    Session.SetUtcOffset([&asked](double utc) {
        asked.push_back(utc);
        return utc >= 36617.0 && utc < 36820.0 ? 120 : 60; // April to October 2000
    });
    Session.SetDateFormatter([](double value) { return std::to_string(value); });
    EXPECT_EQ(dateCell("Sat, 1 Jan 2000 10:00:00 +0000"), std::to_string(36526.0 + 11.0 / 24));
    Session.Disconnect();
    EXPECT_EQ(dateCell("Thu, 1 Jun 2000 10:00:00 -0200"), std::to_string(36678.0 + 14.0 / 24));
    EXPECT_EQ(asked, (std::vector<double>{36526.0 + 10.0 / 24, 36678.0 + 12.0 / 24}));
}

} // namespace
