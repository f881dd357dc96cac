// The session against a real Dovecot POP3 server, through the real Qt
// socket layer and the real wait timer, without a window.
#include "SessionRig.h"
#include "WaitUntil.h"
#include "support/DovecotServer.h"

#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"
#include "session/ServerAddress.h"

#include "decode/DateTimeDecode.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using Strings = std::vector<std::string>;

// What Dovecot reports as a message's size: its lines end in CR LF.
std::string WithCrLf(const std::string &text)
{
    // Puts a CR before each LF, so "a\nb\n" grows from 4 to 6 bytes. Input must use bare LF, since
    // an existing CR would be doubled.
    std::string result;
    for (char c : text) {
        if (c == '\n')
            result += '\r';
        result += c;
    }
    return result;
}

// The number in sender and subject tells the rows apart. The same arguments give the same bytes,
// so tests can call it again to compare with what the server stored. A body has to bring its own
// final newline.
std::string SimpleMessage(int n, const std::string &body = "Hello.\n")
{
    return "From: Sender " + std::to_string(n) + " <s" + std::to_string(n) + "@example.org>\nSubject: Message " +
           std::to_string(n) + "\nDate: Tue, 14 Nov 2000 10:00:00 +0000\n\n" + body;
}

// The rig supplies the session, its view, the message list and the record of uncaught errors; this
// fixture adds a server and real sockets and timer. The session works through the event loop, so a
// test triggers an action and then waits for the resulting status instead of checking at once.
class SessionDovecotTest : public ::testing::Test, protected TSessionRigOn<TQtSocketLayer, TQtWaitTimer>
{
protected:
    void SetUp() override
    {
        if (!TDovecotServer::Available())
            GTEST_SKIP() << "Dovecot is not installed";
        // The real timer knows nothing of the session, so its ticks are passed on here; without
        // this the session would get no timeouts.
        QObject::connect(&Timer, &TQtWaitTimer::tick, [this] { Session.TimerTOTimer(); });
        // A zero offset keeps dates in UTC, so results do not depend on the time zone of the
        // machine.
        Session.SetUtcOffset([](double) { return 0; });
        Session.SetDateFormatter([](double value) { return std::to_string(value); });
        Session.StartWinsock();
        // These tests are about the dialogue: plain POP3, as chosen.
        View.SetSecurity(secNone);
        // User and password are known before the server runs, but its port is not, so the address
        // is filled in by start().
        View.SetFieldText(afUser, Server.User());
        View.SetFieldText(afPass, Server.Password());
    }

    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    void TearDown() override { EXPECT_TRUE(Uncaught.empty()) << "an error box nobody expected: " << Uncaught.front(); }

    // Messages and listen addresses are set before this call, and a test that needs another
    // address overwrites the field after it. A failed ASSERT leaves this helper only, not the test
    // that called it.
    void start()
    {
        ASSERT_TRUE(Server.Start()) << Server.ErrorText();
        View.SetFieldText(afServer, "127.0.0.1:" + std::to_string(Server.Port()));
    }

    bool waitUntil(const std::function<bool()> &condition, int milliseconds = 10000)
    {
        return WaitUntil(condition, milliseconds);
    }

    // Waits for the status line to read text, with the session idle.
    void waitForStatus(const std::string &text)
    {
        // Both conditions are needed: the text may appear while the session is still busy, and an
        // idle session may still show another text.
        EXPECT_TRUE(waitUntil([&] { return Session.State() == ssIdle && View.StatusText() == text; }))
            << "status: " << View.StatusText();
    }

    void connectAndList(const std::string &expectedStatus)
    {
        Session.ButtonConnClick();
        waitForStatus(expectedStatus);
    }

    // The cells from top to bottom, so one comparison checks number, order and content of the
    // rows.
    Strings column(TMessageColumn which) const
    {
        Strings cells;
        for (int i = 0; i < Messages.Count(); ++i)
            cells.push_back(Messages.CellText(i, which));
        return cells;
    }

    TDovecotServer Server{"alice", "s3cret"};
};

TEST_F(SessionDovecotTest, logsInAndListsTheMailbox)
{
    const Strings mails = {SimpleMessage(1), SimpleMessage(2, std::string(3000, 'x') + "\n"), SimpleMessage(3)};
    for (const std::string &mail : mails)
        Server.AddMessage(mail);
    start();
    View.SetHeadersWanted(false);
    connectAndList("3 messages");
    EXPECT_TRUE(Session.Connected());
    EXPECT_EQ(column(mcCaption), (Strings{"1", "2", "3"}));
    Strings sizes;
    // The expected size counts line ends as two bytes. Message 1 is stored in 97 bytes with 5 line
    // feeds, so its row must show 102.
    for (const std::string &mail : mails)
        sizes.push_back(std::to_string(WithCrLf(mail).size()));
    EXPECT_EQ(column(mcSize), sizes);
    EXPECT_TRUE(View.DeleteEnabled());
    EXPECT_TRUE(Uncaught.empty());
}

TEST_F(SessionDovecotTest, wrongPasswordThenEnterInThePasswordFieldOnTheSameConnection)
{
    Server.AddMessage(SimpleMessage(1));
    start();
    View.SetHeadersWanted(false);
    View.SetFieldText(afPass, "wrong");
    connectAndList("Error - Sign-in refused: check the user name and password (server: [AUTH] Authentication "
                   "failed.)");
    EXPECT_TRUE(Session.Connected());
    // Dovecot offers PLAIN: Enter in the password field signs in again.
    View.SetFieldText(afPass, Server.Password());
    Session.EditPassKeyPress('\r');
    waitForStatus("1 message");
    EXPECT_EQ(Messages.Count(), 1);
    EXPECT_EQ(std::count(View.Log().begin(), View.Log().end(), "Connected"), 1);
}

TEST_F(SessionDovecotTest, closedPortIsRefused)
{
    // Listening on port 0 makes the system choose a free port. Its number is read before the
    // close, after which nothing listens there and the connect is refused. The Dovecot server is
    // not started here.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    View.SetFieldText(afServer, "127.0.0.1:" + std::to_string(port));
    Session.ButtonConnClick();
    waitForStatus("Error - 10061: Connection refused (127.0.0.1:" + std::to_string(port) + ")");
    EXPECT_FALSE(Session.Connected());
}

TEST_F(SessionDovecotTest, localhostIsLookedUp)
{
    start();
    // Overwrites the numeric address from start(), so the session has to resolve a name; the log
    // entry checked below proves that it did.
    View.SetFieldText(afServer, "localhost:" + std::to_string(Server.Port()));
    View.SetHeadersWanted(false);
    connectAndList("no messages");
    EXPECT_NE(std::find(View.Log().begin(), View.Log().end(), "Looking up localhost..."), View.Log().end());
}

TEST_F(SessionDovecotTest, ipv6LiteralReachesADovecotOnTheIPv6Loopback)
{
    Server.SetListenAddresses({"::1"});
    Server.AddMessage(SimpleMessage(1));
    start();
    View.SetHeadersWanted(false);
    const std::string port = std::to_string(Server.Port());
    // The brackets keep the colons of the address apart from the one before the port.
    View.SetFieldText(afServer, "[::1]:" + port);
    connectAndList("1 message");
    EXPECT_NE(std::find(View.Log().begin(), View.Log().end(), "Connecting... ([::1])"), View.Log().end());
    // The server's own log confirms the remote address, so the connection did not slip over to
    // IPv4.
    EXPECT_NE(Server.LogText().find("rip=::1"), std::string::npos) << Server.LogText();
    Session.Disconnect();

    // The IPv4-mapped form goes to IPv4, where nothing listens.
    View.SetFieldText(afServer, "[::ffff:127.0.0.1]:" + port);
    Session.ButtonConnClick();
    waitForStatus("Error - 10061: Connection refused ([::ffff:127.0.0.1]:" + port + ")");
}

// The resolver here knows localhost only as 127.0.0.1; the layer's own
// table gives it ::1 first, where nothing listens, while the connects are real.
TEST_F(SessionDovecotTest, nameWhoseFirstAddressRefusesIsReachedAtTheNext)
{
    start();
    Sockets.SetHostTable({{"localhost", {*ParseIPv6("::1"), TInetAddress::FromIPv4(0x7F000001)}}});
    View.SetHeadersWanted(false);
    const std::string port = std::to_string(Server.Port());
    View.SetFieldText(afServer, "localhost:" + port);
    connectAndList("no messages");
    const auto &log = View.Log();
    const auto refused = std::find(log.begin(), log.end(), "10061: Connection refused ([::1]:" + port + ")");
    // Fatal, because the next line steps on from this position and must not do so from the end of
    // the log.
    ASSERT_NE(refused, log.end());
    // The refusal of the first address is only logged; the very next entry is the attempt at the
    // second, and the final status is that of a normal login.
    EXPECT_EQ(*std::next(refused), "Connecting... (127.0.0.1)");
    EXPECT_TRUE(Session.Connected());
}

// On both loopbacks, the name as the system resolves it, and either literal.
TEST_F(SessionDovecotTest, dovecotOnBothLoopbacksIsReachedEveryWay)
{
    Server.SetListenAddresses({"127.0.0.1", "::1"});
    start();
    View.SetHeadersWanted(false);
    const std::string port = std::to_string(Server.Port());
    // The list holds C strings; each becomes a std::string here, which the joining with ":" below
    // needs.
    for (const std::string host : {"localhost", "[::1]", "[::ffff:127.0.0.1]", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        View.SetFieldText(afServer, host + ":" + port);
        connectAndList("no messages");
        EXPECT_TRUE(Session.Connected());
        // Ends the session so that the next round makes a connection of its own.
        Session.Disconnect();
    }
}

TEST_F(SessionDovecotTest, serverClosingGivesTheDisconnectedLook)
{
    start();
    connectAndList("no messages");
    // Stopped while the session is idle, so the close arrives without any command waiting for a
    // reply.
    Server.Stop();
    waitForStatus("Connection closed by host");
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(View.ConnectButton().Caption, "&Connect");
    EXPECT_TRUE(View.ConnectButton().IsDefault);
}

TEST_F(SessionDovecotTest, headersAreShownAsTheSenderWroteThem)
{
    // Replaces the plain number from SetUp() with a readable date down to the minute. The 16
    // characters of "2000-11-14 15:00" and the terminator fit in the 32 bytes.
    Session.SetDateFormatter([](double value) {
        const TDateTimeParts p = DecodeDateTimeParts(value);
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute);
        return std::string(text);
    });
    // The subject is folded over three encoded words. White space between encoded words is dropped
    // in decoding, so the visible spaces come from the underscores inside them. The date is 10:00
    // at -0500, shown as 15:00 UTC.
    Server.AddMessage("From: =?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <j@example.de>\n"
                      "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen_und_eine_sehr_lange?=\n"
                      " =?UTF-8?Q?_Betreffzeile,_die_gefaltet_?=\n"
                      "\t=?UTF-8?Q?wird?=\n"
                      "Date: Tue, 14 Nov 2000 10:00:00 -0500\n\nbody\n");
    // Field names in unusual case, two character sets in one subject, and a date folded over two
    // lines whose year 00 must be read as 2000.
    Server.AddMessage("from: =?KOI8-R?B?5M3J1NLJyg==?= <d@example.ru>\n"
                      "SUBJECT: =?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?= =?gb2312?B?xOO6w8rAvec=?=\n"
                      "Date: Wed, 1 Mar 00\n 23:30:00 UTC\n\nbody\n");
    // No Date field, so that column shows "-", as does the sender. In the subject, text outside
    // the encoded words, such as " - ", has to survive between them.
    Server.AddMessage("From: =?Vumb?Q?refused?=\n"
                      "Subject:\n =?windows-1252?Q?=93Angebot=94_=96_=8099?= - =?x-unknown?Q?caf=E9?=\n\nbody\n");
    // Raw bytes without any encoding: the sender's \xE9 is not valid UTF-8 and must still show as
    // é, while the subject is UTF-8. The literal is split after \x9F because the following e would
    // be read as another hex digit.
    Server.AddMessage("From: Ren\xE9 <r@example.fr>\nSubject: Gr\xC3\xBC\xC3\x9F"
                      "e\nDate: Mon, 2 Jan 23 10:00:00 +0000\n\nbody\n");
    start();
    connectAndList("4 messages");
    EXPECT_EQ(column(mcFrom),
              (Strings{"Jörg Müller <j@example.de>", "Дмитрий <d@example.ru>", "-", "René <r@example.fr>"}));
    EXPECT_EQ(column(mcSubject), (Strings{"Grüße aus München und eine sehr lange Betreffzeile, die gefaltet wird",
                                          "こんにちは你好世界", "“Angebot” – €99 - café", "Grüße"}));
    EXPECT_EQ(column(mcDate), (Strings{"2000-11-14 15:00", "2000-03-01 23:30", "-", "2023-01-02 10:00"}));
}

TEST_F(SessionDovecotTest, deletesOnlyWhatWasSelectedOnceApplyIsPressed)
{
    for (int n = 1; n <= 5; ++n)
        Server.AddMessage(SimpleMessage(n));
    start();
    View.SetHeadersWanted(false);
    connectAndList("5 messages");
    // Rows count from 0 and messages from 1, so rows 1 and 3 are messages 2 and 4.
    Messages.SetSelected(1, true);
    Messages.SetSelected(3, true);
    Session.ButtonDeleteClick();
    // A click on another row while the DELEs are under way changes nothing.
    Messages.SelectionModel()->clearSelection();
    // Row 4 is message 5, which must survive: the deletion works on the selection as it was at the
    // click.
    Messages.SetSelected(4, true);
    waitForStatus("3 messages");
    // The remaining rows keep their original numbers, as POP3 does not renumber messages within a
    // session.
    EXPECT_EQ(column(mcCaption), (Strings{"1", "3", "5"}));
    EXPECT_EQ(Server.Messages().size(), 5u); // nothing is gone before QUIT
    Session.ButtonApplyClick();
    waitForStatus("Changes applied");
    EXPECT_FALSE(Session.Connected());
    // Compares the stored bytes, not just the count, so deleting the wrong two messages would
    // show.
    Strings left;
    for (const auto &stored : Server.Messages())
        left.push_back(stored.Bytes);
    EXPECT_EQ(left, (Strings{SimpleMessage(1), SimpleMessage(3), SimpleMessage(5)}));
}

TEST_F(SessionDovecotTest, aThousandHeadersPipelinedFillEveryRowInOrder)
{
    for (int n = 1; n <= 1000; ++n)
        Server.AddMessage(SimpleMessage(n));
    start();
    connectAndList("1000 messages");
    Strings expected;
    for (int n = 1; n <= 1000; ++n)
        expected.push_back("Message " + std::to_string(n));
    // A reply assigned to the wrong row, lost or counted twice would shift the subjects and break
    // this comparison.
    EXPECT_EQ(column(mcSubject), expected);
    // Dovecot lists PIPELINING: the TOP commands went out in windows, and
    // each was answered once.
    Session.Disconnect();
    // The server writes its totals when the session ends, hence the disconnect before and the wait
    // here.
    EXPECT_TRUE(waitUntil([&] { return Server.LogText().find("top=1000/") != std::string::npos; })) << Server.LogText();
}

TEST_F(SessionDovecotTest, disconnectingWithoutApplyKeepsEverything)
{
    for (int n = 1; n <= 5; ++n)
        Server.AddMessage(SimpleMessage(n));
    start();
    View.SetHeadersWanted(false);
    connectAndList("5 messages");
    Messages.SetSelected(0, true);
    Messages.SetSelected(4, true);
    Session.ButtonDeleteClick();
    waitForStatus("3 messages");
    int asked = 0;
    // Counts the question and agrees to it, since the raised counter is above 0 each time.
    View.ConfirmDisconnect = [&] { return ++asked > 0; };
    EXPECT_TRUE(Session.Disconnect());
    EXPECT_EQ(asked, 1);
    // Waits until the server has ended its side, so that the count below is taken after any
    // deletion could have happened.
    EXPECT_TRUE(waitUntil([&] { return Server.LogText().find("Disconnected") != std::string::npos; }));
    EXPECT_EQ(Server.Messages().size(), 5u);
    connectAndList("5 messages");
}

TEST_F(SessionDovecotTest, readsAMessageAsStored)
{
    // Lines that could upset the reading of a reply: in transfer a leading dot is doubled and a
    // lone "." ends the message, while +OK and -ERR inside the body are plain text.
    const std::string body = "first line\n.leading dot\n..two dots\n.\n  indented  \n\t\n+OK in the body\n"
                             "-ERR in the body\n .\ntrailing blanks   \n\nlast\n";
    const std::string mail = "Subject: dots\n\n" + body;
    Server.AddMessage(mail);
    start();
    View.SetHeadersWanted(false);
    connectAndList("1 message");
    Messages.SetSelected(0, true);
    Session.ButtonReadClick();
    waitForStatus("Done");
    // Fatal, because the lines below use the first viewer.
    ASSERT_EQ(Viewers.size(), 1u);
    EXPECT_TRUE(Viewers[0]->Shown);
    EXPECT_EQ(Viewers[0]->Caption, "Message 1");
    // Every line as the Maildir file holds it, then the closing ".".
    Strings stored;
    // Cuts at each line feed, so "Subject: dots\n\n" gives "Subject: dots" and an empty line. Text
    // after the last line feed would be left out; this mail ends with one.
    size_t from = 0;
    for (size_t end; (end = mail.find('\n', from)) != std::string::npos; from = end + 1)
        stored.push_back(mail.substr(from, end - from));
    stored.push_back(".");
    EXPECT_EQ(Viewers[0]->Lines, stored);
    EXPECT_EQ(View.Progress().Position, View.Progress().Max);
}

} // namespace
