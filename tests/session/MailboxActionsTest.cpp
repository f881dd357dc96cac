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
    EXPECT_EQ(captions(), (Strings{"1", "-", "3", "4", "5"}));
    EXPECT_EQ(Session.State, ssDelete);
    serverSays("+OK message 2 deleted");
    expectClientWrote("dele 4\r\n");
    EXPECT_EQ(captions(), (Strings{"1", "-", "3", "-", "5"}));
    serverSays("+OK message 4 deleted");
    expectClientSilent();
    EXPECT_EQ(captions(), (Strings{"1", "3", "5"}));
    EXPECT_EQ(View.StatusText(), "3 messages");
    EXPECT_TRUE(View.ApplyEnabled());
    EXPECT_TRUE(Session.ApplyArmed);
    EXPECT_FALSE(View.Progress().Visible);
    EXPECT_EQ(Session.State, ssIdle);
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

TEST_F(DeleteTest, errorReplyStopsTheRunAndALaterRunRemovesTheOldMarks)
{
    select({0, 1});
    Session.ButtonDeleteClick();
    serverSays("-ERR no such message");
    expectClientWrote("dele 1\r\n");
    EXPECT_EQ(View.Log().back(), "<Server> -ERR no such message");
    tick(60);
    EXPECT_EQ(View.StatusText(), "Error - Server response timed out");
    EXPECT_EQ(captions(), (Strings{"-", "2", "3", "4", "5"}));
    EXPECT_FALSE(View.ApplyEnabled());

    Messages.SelectionModel()->clearSelection();
    select({4});
    Session.ButtonDeleteClick();
    serverSays("+OK");
    // One DELE was sent, so one mark goes: the topmost.
    EXPECT_EQ(captions(), (Strings{"2", "3", "4", "-"}));
}

TEST_F(DeleteTest, rowsDeselectedDuringTheRunEndItCleanly)
{
    select({0, 2});
    Session.ButtonDeleteClick();
    Messages.SetSelected(2, false);
    serverSays("+OK");
    expectClientWrote("dele 1\r\n");
    EXPECT_EQ(captions(), (Strings{"2", "3", "4", "5"}));
    EXPECT_EQ(Session.State, ssIdle);
    EXPECT_TRUE(View.ApplyEnabled());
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

TEST_F(DeleteTest, applySendsQuitAndTheCloseEndsIt)
{
    select({0});
    Session.ButtonDeleteClick();
    serverSays("+OK");
    Sockets.TakeSent();
    Session.ButtonApplyClick();
    expectClientWrote("quit\r\n");
    serverSays("+OK Logging out, messages deleted.");
    EXPECT_EQ(View.StatusText(), "Changes applied");
    EXPECT_EQ(Session.State, ssQuit);
    EXPECT_TRUE(View.ApplyEnabled());
    Sockets.ServerCloses();
    EXPECT_EQ(View.StatusText(), "Connection closed by host");
    EXPECT_FALSE(View.DeleteEnabled());
    EXPECT_FALSE(View.ReadEnabled());
    EXPECT_FALSE(View.ApplyEnabled());
    EXPECT_EQ(Session.State, ssIdle);
}

TEST_F(DeleteTest, failedSendStillMarksTheRowAndEndsIdle)
{
    select({0});
    Sockets.FailNext(TScriptedSocketLayer::scSend, 10057);
    Session.ButtonDeleteClick();
    EXPECT_EQ(View.StatusText(), "Error - 10057: WSAENOTCONN");
    EXPECT_EQ(Session.State, ssIdle);
    EXPECT_EQ(Messages.Row(0).Caption, "-");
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
    serverSays("+OK not data");
    serverSays("");
    serverSays("..stuffed");
    EXPECT_FALSE(Session.ViewerMayClose(&viewer));
    serverSays(".");
    EXPECT_EQ(viewer.Lines, (Strings{"Subject: hi", "", "..stuffed", "."}));
    EXPECT_EQ(View.StatusText(), "Done");
    EXPECT_FALSE(View.Progress().Visible);
    EXPECT_TRUE(Session.ViewerMayClose(&viewer));
    // Nothing of the answer but its status line is logged.
    EXPECT_EQ(logSince(View.Log().size() - 3),
              (Strings{"Retrieving message 1...", "<Server> +OK 1500 octets", "Done"}));
}

TEST_F(ReadTest, lineOfBlanksAndADotEndsTheReadEarly)
{
    Session.ButtonReadClick();
    serverSays("+OK");
    serverSays("   .  ");
    serverSays("more");
    EXPECT_EQ(Viewers[0]->Lines, (Strings{"."}));
    EXPECT_EQ(Session.State, ssIdle);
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

TEST_F(ReadTest, errorReplyLeavesTheViewerHidden)
{
    Session.ButtonReadClick();
    serverSays("-ERR no such message");
    EXPECT_FALSE(Viewers[0]->Shown);
    EXPECT_EQ(View.Log().back(), "<Server> -ERR no such message");
    EXPECT_EQ(Session.State, ssRetrReply);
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

TEST_F(ReadTest, sizeThatIsNoNumberRaisesBeforeAnythingIsSent)
{
    Messages.AddRow({"9", "", "-", "-", "-"});
    Messages.AddRow({"10", "-5", "-", "-", "-"});
    for (int position : {3, 4}) {
        Messages.SelectionModel()->clearSelection();
        Messages.SetSelected(position, true);
        EXPECT_THROW(Session.ButtonReadClick(), EConvertError);
        expectClientSilent();
        EXPECT_TRUE(Viewers.empty());
        EXPECT_EQ(Session.State, ssIdle);
    }
}

TEST_F(ReadTest, doubleClickNeedsAConnectionAndIdle)
{
    Session.Disconnect();
    Session.ListViewDblClick();
    EXPECT_TRUE(Viewers.empty());
}

} // namespace
