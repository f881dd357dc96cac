#include "SessionHarness.h"

#include <algorithm>

namespace {

using Strings = std::vector<std::string>;

// A server that lists PIPELINING after the login.
class PipeliningTest : public SessionHarness
{
protected:
    PipeliningTest()
    {
        Session.SetDateFormatter([](double value) { return std::to_string(value); });
    }

    void listPipelined(int count, bool headers)
    {
        View.SetHeadersWanted(headers);
        connectToServer();
        Sockets.TakeSent();
        PlayDialogue(Sockets, {"S: +OK POP3 ready", "C: capa", "S: -ERR", "C: user alice", "S: +OK", "C: pass s3cret",
                               "S: +OK", "C: capa", "S: +OK", "S: TOP", "S: PIPELINING", "S: .", "C: stat",
                               "S: +OK " + std::to_string(count) + " 1000", "C: list", "S: +OK"});
        for (int i = 1; i <= count; ++i)
            serverSays(std::to_string(i) + " 100");
        serverSays(".");
    }
    static std::string topCommands(int from, int to)
    {
        std::string commands;
        for (int i = from; i <= to; ++i)
            commands += "top " + std::to_string(i) + " 0\r\n";
        return commands;
    }
    static std::string topAnswer(int n) { return "+OK\r\nSubject: s" + std::to_string(n) + "\r\n.\r\n"; }
    Strings subjects() const
    {
        Strings cells;
        for (int i = 0; i < Messages.Count(); ++i)
            cells.push_back(Messages.CellText(i, mcSubject));
        return cells;
    }
};

TEST_F(PipeliningTest, topsGoOutInAWindowAndAnswersInOneReadFillTheirRows)
{
    listPipelined(5, true);
    expectClientWrote(topCommands(1, 5)); // all at once
    EXPECT_EQ(View.Progress().Position, 0);
    std::string answers;
    for (int n = 1; n <= 5; ++n)
        answers += topAnswer(n);
    serverSendsRaw(answers);
    EXPECT_EQ(subjects(), (Strings{"s1", "s2", "s3", "s4", "s5"}));
    EXPECT_EQ(View.StatusText(), "5 messages");
    EXPECT_EQ(Session.State(), ssIdle);
    expectClientSilent();
}

TEST_F(PipeliningTest, theWindowIsBoundedAndRefilledAsAnswersArrive)
{
    const int count = TCommandWindow::MaxTopCommands + 10;
    listPipelined(count, true);
    expectClientWrote(topCommands(1, TCommandWindow::MaxTopCommands));
    serverSendsRaw(topAnswer(1));
    expectClientWrote(topCommands(TCommandWindow::MaxTopCommands + 1, TCommandWindow::MaxTopCommands + 1));
    EXPECT_EQ(View.Progress().Position, 1); // a step per answer
    for (int n = 2; n <= count; ++n)
        serverSendsRaw(topAnswer(n));
    EXPECT_EQ(View.StatusText(), std::to_string(count) + " messages");
    EXPECT_EQ(subjects().back(), "s" + std::to_string(count));
}

TEST_F(PipeliningTest, answersSplitAtEveryByteGiveTheSameCells)
{
    std::string answers;
    for (int n = 1; n <= 3; ++n)
        answers += topAnswer(n);
    for (size_t cut = 1; cut < answers.size(); ++cut) {
        SCOPED_TRACE(cut);
        if (Session.Connected())
            Session.Disconnect();
        listPipelined(3, true);
        Sockets.TakeSent();
        serverSendsRaw(answers.substr(0, cut));
        serverSendsRaw(answers.substr(cut));
        EXPECT_EQ(subjects(), (Strings{"s1", "s2", "s3"}));
        EXPECT_EQ(View.StatusText(), "3 messages");
    }
}

TEST_F(PipeliningTest, refusedThirdTopLeavesItsRowAndTheRestComeIn)
{
    listPipelined(5, true);
    expectClientWrote(topCommands(1, 5));
    serverSendsRaw(topAnswer(1) + topAnswer(2) + "-ERR no such message\r\n" + topAnswer(4) + topAnswer(5));
    EXPECT_EQ(subjects(), (Strings{"s1", "s2", "-", "s4", "s5"}));
    EXPECT_EQ(View.StatusText(), "5 messages");
}

TEST_F(PipeliningTest, refusedSecondDeleteStopsTheRunAndMarksExactlyTheDeleted)
{
    listPipelined(6, false);
    for (int row : {0, 1, 2, 3})
        Messages.SetSelected(row, true);
    Sockets.TakeSent();
    Session.ButtonDeleteClick();
    expectClientWrote("dele 1\r\ndele 2\r\ndele 3\r\ndele 4\r\n");
    serverSays("+OK");
    EXPECT_EQ(captions(), (Strings{"-", "2", "3", "4", "5", "6"}));
    serverSays("-ERR message 2 locked");
    // The two still in flight are answered; nothing more is sent.
    serverSays("+OK");
    EXPECT_EQ(captions(), (Strings{"-", "2", "-", "4", "5", "6"}));
    serverSays("+OK");
    expectClientSilent();
    EXPECT_EQ(captions(), (Strings{"2", "5", "6"}));
    EXPECT_EQ(View.StatusText(), "Error - Message 2 was not deleted: message 2 locked");
    EXPECT_TRUE(View.ApplyEnabled());
    // Nothing is committed without Apply: a disconnect puts them back.
    Session.Disconnect();
    expectClientSilent();
    EXPECT_EQ(captions(), (Strings{"1", "2", "3", "4", "5", "6"}));
}

TEST_F(PipeliningTest, deletesGoOutInAWiderWindow)
{
    const int count = TCommandWindow::MaxDeleCommands + 3;
    listPipelined(count, false);
    for (int row = 0; row < count; ++row)
        Messages.SetSelected(row, true);
    Sockets.TakeSent();
    Session.ButtonDeleteClick();
    std::string sent = Sockets.TakeSent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), TCommandWindow::MaxDeleCommands);
    serverSays("+OK");
    expectClientWrote("dele " + std::to_string(TCommandWindow::MaxDeleCommands + 1) + "\r\n");
    for (int n = 2; n <= count; ++n)
        serverSays("+OK");
    EXPECT_EQ(Messages.Count(), 0);
    EXPECT_EQ(View.StatusText(), "no messages");
}

TEST_F(PipeliningTest, serverClosingInTheMiddleOfAWindow)
{
    listPipelined(4, true);
    Sockets.TakeSent();
    serverSendsRaw(topAnswer(1) + "+OK\r\nSubject: half");
    Sockets.ServerCloses();
    EXPECT_EQ(View.StatusText(), "Connection closed by host - the headers are incomplete");
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(subjects(), (Strings{"s1", "-", "-", "-"}));
}

TEST_F(PipeliningTest, withoutPipeliningOneCommandAtATime)
{
    View.SetHeadersWanted(true);
    connectToServer();
    Sockets.TakeSent();
    PlayDialogue(Sockets, {"S: +OK",        "C: capa", "S: -ERR", "C: user alice", "S: +OK",  "C: pass s3cret",
                           "S: +OK",        "C: capa", "S: +OK",  "S: TOP",        "S: .",    "C: stat",
                           "S: +OK 2 1000", "C: list", "S: +OK",  "S: 1 10",       "S: 2 10", "S: .",
                           "C: top 1 0",    "S: +OK",  "S: .",    "C: top 2 0",    "S: +OK",  "S: ."});
    EXPECT_EQ(View.StatusText(), "2 messages");
}

// UTF8 (RFC 6856) goes out after the login, before STAT, only when the
// logged-in CAPA lists it; the server's answer to it changes nothing.
struct TUtf8Case
{
    const char *Name;
    Strings Capa;
    Strings Utf8; // what is sent and answered between the CAPA and STAT
};

class Utf8Test : public SessionHarness, public ::testing::WithParamInterface<TUtf8Case>
{
};

TEST_P(Utf8Test, sentBeforeStatOnlyWhenListed)
{
    const TUtf8Case &c = GetParam();
    View.SetHeadersWanted(false);
    connectToServer();
    Sockets.TakeSent();
    Strings script = {"S: +OK POP3 ready", "C: capa", "S: -ERR", "C: user alice", "S: +OK",
                      "C: pass s3cret",    "S: +OK",  "C: capa", "S: +OK"};
    script.insert(script.end(), c.Capa.begin(), c.Capa.end());
    script.push_back("S: .");
    script.insert(script.end(), c.Utf8.begin(), c.Utf8.end());
    script.insert(script.end(), {"C: stat", "S: +OK 1 100", "C: list", "S: +OK", "S: 1 100", "S: ."});
    PlayDialogue(Sockets, script);
    EXPECT_EQ(View.StatusText(), "1 message");
    EXPECT_EQ(Session.State(), ssIdle);
    expectClientSilent();
}

INSTANTIATE_TEST_SUITE_P(
    Capa, Utf8Test,
    ::testing::Values(TUtf8Case{"listedAccepted", {"S: UTF8"}, {"C: utf8", "S: +OK UTF8 enabled"}},
                      TUtf8Case{"listedRefused", {"S: UTF8"}, {"C: utf8", "S: -ERR not now"}},
                      TUtf8Case{"listedWithUserInAnyCase", {"S: TOP", "S: utf8 USER"}, {"C: utf8", "S: +OK"}},
                      TUtf8Case{"listedWithPipelining", {"S: PIPELINING", "S: UTF8"}, {"C: utf8", "S: +OK"}},
                      TUtf8Case{"notListed", {"S: TOP", "S: UTF8X", "S: LANG"}, {}},
                      TUtf8Case{"noCapabilities", {}, {}}),
    [](const ::testing::TestParamInfo<TUtf8Case> &param) { return std::string(param.param.Name); });

} // namespace
