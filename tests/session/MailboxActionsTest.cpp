#include "SessionHarness.h"

#include "decode/Exception.h"

namespace {

using Strings = std::vector<std::string>;

class DeleteTest : public SessionHarness
{
protected:
    void SetUp() override
    {
        View.SetHeadersWanted(false);
        listMessages({"100", "200", "300", "400", "500"});
    }
    void select(std::initializer_list<int> positions)
    {
        for (int position : positions)
            Messages.SetSelected(position, true);
    }
};

TEST_F(DeleteTest, deletesTheSelectedRowsOneAtATime)
{
    select({1, 3});
    Session.ButtonDeleteClick();
    EXPECT_EQ(View.StatusText(), "Deleting 2 messages...");
    expectClientWrote("dele 2\r\n");
    // Marked only once the server has deleted it.
    EXPECT_EQ(captions(), (Strings{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(Session.State(), ssDelete);
    serverSays("+OK message 2 deleted");
    expectClientWrote("dele 4\r\n");
    EXPECT_EQ(captions(), (Strings{"1", "-", "3", "4", "5"}));
    serverSays("+OK message 4 deleted");
    expectClientSilent();
    EXPECT_EQ(captions(), (Strings{"1", "3", "5"}));
    EXPECT_EQ(View.StatusText(), "3 messages");
    EXPECT_TRUE(View.ApplyEnabled());
    EXPECT_TRUE(Session.ApplyArmed());
    EXPECT_FALSE(View.Progress().Visible);
    EXPECT_EQ(Session.State(), ssIdle);
}

TEST_F(DeleteTest, oneRowIsOneMessageAndASecondRunKeepsApply)
{
    select({0});
    Session.ButtonDeleteClick();
    EXPECT_EQ(View.StatusText(), "Deleting 1 message...");
    serverSays("+OK");
    select({0});
    Session.ButtonDeleteClick();
    expectClientWrote("dele 1\r\ndele 2\r\n");
    serverSays("+OK");
    EXPECT_TRUE(View.ApplyEnabled());
    EXPECT_EQ(captions(), (Strings{"3", "4", "5"}));
}

TEST_F(DeleteTest, refusedDeleteEndsTheRunAndLeavesItsRowUnmarked)
{
    select({0, 1, 2});
    Session.ButtonDeleteClick();
    serverSays("+OK");
    serverSays("-ERR message 2 is locked");
    expectClientWrote("dele 1\r\ndele 2\r\n");
    EXPECT_EQ(View.StatusText(), "Error - Message 2 was not deleted: message 2 is locked");
    EXPECT_EQ(View.Log().back(), View.StatusText());
    EXPECT_EQ(captions(), (Strings{"2", "3", "4", "5"}));
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_TRUE(View.ApplyEnabled());
    EXPECT_FALSE(View.Progress().Visible);
}

TEST_F(DeleteTest, refusedFirstDeleteArmsNoApply)
{
    select({0});
    Session.ButtonDeleteClick();
    serverSays("-ERR");
    EXPECT_EQ(View.StatusText(), "Error - Message 1 was not deleted: the server refused");
    EXPECT_EQ(captions(), (Strings{"1", "2", "3", "4", "5"}));
    EXPECT_FALSE(View.ApplyEnabled());
}

TEST_F(DeleteTest, theRunDeletesTheRowsChosenWhenDeleteWasPressed)
{
    select({0, 1});
    Session.ButtonDeleteClick();
    // The user clicks another row while the first DELE is under way.
    Messages.SelectionModel()->clearSelection();
    select({4});
    serverSays("+OK");
    serverSays("+OK");
    expectClientWrote("dele 1\r\ndele 2\r\n");
    EXPECT_EQ(captions(), (Strings{"3", "4", "5"}));
}

TEST_F(DeleteTest, connectionEndingDuringARunDeletesNothingAndRestoresTheRows)
{
    enum TEnd { ServerCloses, TimesOut, UserDisconnects };
    struct Ending
    {
        TEnd end;
        std::string status;
    };
    const Ending endings[] = {
        {ServerCloses, "Connection closed by host - nothing was deleted"},
        {TimesOut, "Error - Server response timed out - nothing was deleted"},
        {UserDisconnects, "Disconnected - nothing was deleted"},
    };
    for (const Ending &ending : endings) {
        SCOPED_TRACE(ending.status);
        if (!Session.Connected())
            listMessages({"100", "200", "300", "400", "500"});
        select({3});
        Session.ButtonDeleteClick();
        serverSays("+OK"); // an earlier run: row 4 is removed
        Messages.SelectionModel()->clearSelection();
        select({0, 1});
        Session.ButtonDeleteClick();
        serverSays("+OK");
        EXPECT_EQ(captions(), (Strings{"-", "2", "3", "5"}));
        Sockets.TakeSent();
        if (ending.end == ServerCloses)
            Sockets.ServerCloses();
        else if (ending.end == TimesOut)
            tick(60);
        else
            Session.Disconnect();
        expectClientSilent(); // no QUIT, and no DELE after the end
        EXPECT_EQ(View.StatusText(), ending.status);
        EXPECT_EQ(captions(), (Strings{"1", "2", "3", "4", "5"}));
        EXPECT_FALSE(Session.Connected());
        EXPECT_FALSE(View.ApplyEnabled());
        Messages.SelectionModel()->clearSelection();
    }
}

TEST_F(DeleteTest, nothingStartsWithoutASelectionOrWhileBusy)
{
    Session.ButtonDeleteClick();
    Session.ButtonReadClick();
    expectClientSilent();
    select({0});
    Session.ButtonApplyClick();
    Session.ButtonDeleteClick(); // waiting for the QUIT reply
    expectClientWrote("quit\r\n");
}

TEST_F(DeleteTest, applySendsQuitAndItsAnswerEndsTheConnection)
{
    select({0});
    Session.ButtonDeleteClick();
    serverSays("+OK");
    Sockets.TakeSent();
    Session.ButtonApplyClick();
    expectClientWrote("quit\r\n");
    serverSays("+OK Logging out, messages deleted.");
    EXPECT_EQ(View.StatusText(), "Changes applied");
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(Sockets.Closed.size(), 1u);
    EXPECT_FALSE(View.DeleteEnabled());
    EXPECT_FALSE(View.ReadEnabled());
    EXPECT_FALSE(View.ApplyEnabled());
    EXPECT_EQ(captions(), (Strings{"2", "3", "4", "5"}));
}

TEST_F(DeleteTest, refusedQuitSaysTheDeletionsWereNotCommitted)
{
    select({0});
    Session.ButtonDeleteClick();
    serverSays("+OK");
    Session.ButtonApplyClick();
    serverSays("-ERR some deleted messages not removed");
    EXPECT_EQ(View.StatusText(), "Error - The server did not commit the deletions: some deleted messages not removed");
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(Session.State(), ssIdle);
    // Nothing is known to be deleted: the rows are shown as the server
    // listed them.
    EXPECT_EQ(captions(), (Strings{"1", "2", "3", "4", "5"}));
    EXPECT_FALSE(View.ApplyEnabled());
}

TEST_F(DeleteTest, failedSendEndsTheRunUnmarked)
{
    select({0});
    Sockets.FailNext(TScriptedSocketLayer::scSend, 10057);
    Session.ButtonDeleteClick();
    EXPECT_EQ(View.StatusText(), "Error - 10057: WSAENOTCONN");
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_EQ(Messages.CellText(0, mcCaption), "1");
}

class ReadTest : public SessionHarness
{
protected:
    void SetUp() override
    {
        View.SetHeadersWanted(false);
        listMessages({"1500", "0", "2000"});
        Messages.SetSelected(0, true);
    }
};

TEST_F(ReadTest, readsAMessageIntoANewViewer)
{
    Session.ButtonReadClick();
    EXPECT_EQ(View.StatusText(), "Retrieving message 1...");
    expectClientWrote("retr 1\r\n");
    ASSERT_EQ(Viewers.size(), 1u);
    TRecordingViewer &viewer = *Viewers[0];
    EXPECT_EQ(viewer.Caption, "Message 1");
    EXPECT_FALSE(viewer.Shown);
    EXPECT_EQ(View.Progress().Max, 1500);

    serverSays("+OK 1500 octets");
    EXPECT_TRUE(viewer.Shown);
    EXPECT_TRUE(viewer.Lines.empty());
    serverSays("Subject: hi");
    EXPECT_EQ(View.Progress().Position, 13);
    EXPECT_FALSE(Session.ViewerMayClose(&viewer));
    EXPECT_FALSE(viewer.Complete);
    serverSays(".");
    EXPECT_EQ(viewer.Lines, (Strings{"Subject: hi", "."}));
    EXPECT_TRUE(viewer.Complete);
    EXPECT_EQ(View.StatusText(), "Done");
    EXPECT_FALSE(View.Progress().Visible);
    EXPECT_TRUE(Session.ViewerMayClose(&viewer));
    // Nothing of the answer but its status line is logged.
    EXPECT_EQ(logSince(View.Log().size() - 3),
              (Strings{"Retrieving message 1...", "<Server> +OK 1500 octets", "Done"}));
}

struct MessageLineCase
{
    const char *name;
    std::string sent;  // one line of the answer, without its CR LF
    std::string shown; // the line the viewer gets
};

class MessageLines : public ReadTest, public ::testing::WithParamInterface<MessageLineCase>
{
};

// Every line of the answer reaches the viewer as the server wrote it, less
// the byte-stuffing dot; only "." alone ends the answer.
TEST_P(MessageLines, reachTheViewerAsSent)
{
    Session.ButtonReadClick();
    serverSays("+OK");
    serverSays(GetParam().sent);
    EXPECT_EQ(Session.State(), ssReading);
    serverSays(".");
    EXPECT_EQ(Viewers[0]->Lines, (Strings{GetParam().shown, "."}));
    EXPECT_EQ(View.StatusText(), "Done");
}

INSTANTIATE_TEST_SUITE_P(Answer, MessageLines,
                         ::testing::Values(MessageLineCase{"indented", "   indented  \t", "   indented  \t"},
                                           MessageLineCase{"stuffedDot", "..x", ".x"},
                                           MessageLineCase{"stuffedLoneDot", "..", "."},
                                           MessageLineCase{"okInTheBody", "+OK in the body", "+OK in the body"},
                                           MessageLineCase{"errInTheBody", "-ERR in the body", "-ERR in the body"},
                                           MessageLineCase{"blankThenDot", " .", " ."},
                                           MessageLineCase{"dotThenBlank", ". ", " "}, MessageLineCase{"empty", "", ""},
                                           MessageLineCase{"zeroByte", std::string("a\0b", 3), std::string("a\0b", 3)}),
                         [](const auto &testCase) { return testCase.param.name; });

TEST_F(ReadTest, answerInOneReadEndsAtTheDotAlone)
{
    Session.ButtonReadClick();
    serverSendsRaw("+OK\r\nline 1\r\n..\r\n. \r\n.\r\n");
    EXPECT_EQ(Viewers[0]->Lines, (Strings{"line 1", ".", " ", "."}));
    EXPECT_EQ(Session.State(), ssIdle);
}

TEST_F(ReadTest, twoReadsGiveTwoViewers)
{
    Session.ButtonReadClick();
    serverSays("+OK");
    serverSays("first");
    serverSays(".");
    Messages.SelectionModel()->clearSelection();
    Messages.SetSelected(2, true);
    Session.ListViewDblClick();
    serverSays("+OK");
    serverSays("second");
    EXPECT_TRUE(Session.ViewerMayClose(Viewers[0].get()));
    EXPECT_FALSE(Session.ViewerMayClose(Viewers[1].get()));
    serverSays(".");
    EXPECT_EQ(Viewers[0]->Lines, (Strings{"first", "."}));
    EXPECT_EQ(Viewers[1]->Lines, (Strings{"second", "."}));
    EXPECT_EQ(Viewers[1]->Caption, "Message 3");
}

TEST_F(ReadTest, answerBeyondTwiceTheListedSizeEndsTheConnection)
{
    Session.ButtonReadClick(); // listed with 1500 bytes
    serverSays("+OK");
    const std::string line(998, 'x');
    size_t sent = 0;
    while (Session.Connected() && sent < 4 * TSession::RetrMargin) {
        serverSays(line);
        sent += line.size() + 2;
    }
    EXPECT_GE(sent, 2 * 1500 + TSession::RetrMargin);
    EXPECT_LE(sent, 2 * 1500 + TSession::RetrMargin + 1000);
    EXPECT_EQ(View.StatusText(),
              "Error - The server's answer is longer than the message it announced - the message is incomplete");
    EXPECT_TRUE(Viewers[0]->Shown); // what came stays on show
    EXPECT_FALSE(Viewers[0]->Complete) << "a message cut short is never read as a whole";
    EXPECT_TRUE(Session.ViewerMayClose(Viewers[0].get()));
}

TEST_F(ReadTest, refusedReadDiscardsTheViewerAndSaysWhy)
{
    Session.ButtonReadClick();
    serverSays("-ERR no such message");
    EXPECT_FALSE(Viewers[0]->Shown);
    EXPECT_TRUE(Viewers[0]->Discarded);
    EXPECT_EQ(View.StatusText(), "Error - no such message");
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_FALSE(View.Progress().Visible);
    EXPECT_TRUE(Session.Connected());
}

TEST_F(ReadTest, lateAnswerAfterATimeoutFillsNoViewer)
{
    Session.ButtonReadClick();
    tick(60);
    EXPECT_EQ(View.StatusText(), "Error - Server response timed out - the message is incomplete");
    EXPECT_TRUE(Viewers[0]->Discarded);
    EXPECT_FALSE(Session.Connected());
    serverSays("+OK"); // the old connection is closed: nothing reads this
    EXPECT_TRUE(Viewers[0]->Lines.empty());
}

TEST_F(ReadTest, emptyMessageSizeIsReadLikeAnyOther)
{
    Messages.SelectionModel()->clearSelection();
    Messages.SetSelected(1, true);
    Session.ButtonReadClick();
    serverSays("+OK");
    serverSays("x");
    serverSays(".");
    EXPECT_EQ(View.StatusText(), "Done");
}

TEST_F(ReadTest, sizeThatIsNoNumberIsReportedBeforeAnythingIsSent)
{
    Messages.AddRow(TMessageRow::Listed("9", ""));
    Messages.AddRow(TMessageRow::Listed("10", "-5"));
    const std::string before = View.StatusText();
    for (int position : {3, 4}) {
        Messages.SelectionModel()->clearSelection();
        Messages.SetSelected(position, true);
        Session.ButtonReadClick();
        expectClientSilent();
        EXPECT_TRUE(Viewers.empty());
        EXPECT_EQ(Session.State(), ssIdle);
        EXPECT_EQ(View.StatusText(), before);
    }
    EXPECT_EQ(Uncaught, (Strings{"The server gave message 9 the size \"\", which is not a number of bytes",
                                 "The server gave message 10 the size \"-5\", which is not a number of bytes"}));
    Uncaught.clear();
}

TEST_F(ReadTest, doubleClickNeedsAConnectionAndIdle)
{
    Session.Disconnect();
    Session.ListViewDblClick();
    EXPECT_TRUE(Viewers.empty());
}

} // namespace
