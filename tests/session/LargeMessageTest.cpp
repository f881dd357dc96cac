// A message larger than a viewer holds: offered to be saved to a file, or
// read as far as the viewer's room goes, with what was left out said.
#include "RawFile.h"
#include "SessionHarness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using Strings = std::vector<std::string>;

class LargeMessageTest : public SessionHarness
{
protected:
    void SetUp() override
    {
        View.SetHeadersWanted(false);
        Session.SetMessageRoom(100);
        View.ChooseMessageFile = [this](const std::string &caption, int32_t size, size_t room) {
            Offers.push_back(caption + " " + std::to_string(size) + " " + std::to_string(room));
            return Answer;
        };
        listMessages({"60", "500"});
    }

    void read(int row)
    {
        Messages.SelectionModel()->clearSelection();
        Messages.SetSelected(row, true);
        Session.ButtonReadClick();
    }

    QString path() const { return Dir.filePath(QStringLiteral("message.eml")); }

    QTemporaryDir Dir;
    Strings Offers;
    std::string Answer;
};

// Listed within the room but sent beyond it: the viewer holds the
// beginning, says what was left out, and is not read as a whole message.
TEST_F(LargeMessageTest, viewerHoldsItsRoomAndSaysWhatWasLeftOut)
{
    read(0);
    expectClientWrote("retr 1\r\n");
    EXPECT_TRUE(Offers.empty()) << "listed within the room: nothing to offer";
    serverSays("+OK");
    serverSays("Subject: long");      // 15 bytes with CR LF
    serverSays(std::string(70, 'a')); // 72, 87 in all
    serverSays(std::string(20, 'b')); // 22: would be 109
    serverSays("c");                  // after the gap: left out too
    serverSays(".");
    TRecordingViewer &viewer = *Viewers.at(0);
    EXPECT_EQ(viewer.Lines, (Strings{"Subject: long", std::string(70, 'a')}));
    const std::string note = "A viewer holds 100 bytes of a message: the last 25 bytes (2 lines) are left out";
    EXPECT_EQ(viewer.CutNote, note);
    EXPECT_FALSE(viewer.Complete);
    EXPECT_EQ(View.StatusText(), "Done - " + note);
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_TRUE(Session.Connected());
}

// Listed larger than the room: the user is asked, and the whole message
// goes to the file, lines unstuffed and ended with CR LF, with no viewer.
TEST_F(LargeMessageTest, messageListedLargerIsSavedWholeToTheFileChosen)
{
    Answer = path().toStdString();
    read(1);
    EXPECT_EQ(Offers, (Strings{"2 500 100"}));
    EXPECT_TRUE(Viewers.empty());
    EXPECT_EQ(View.StatusText(), "Saving message 2 to " + Answer + "...");
    expectClientWrote("retr 2\r\n");
    serverSays("+OK 500 octets");
    serverSays("Subject: big");
    serverSays("");
    serverSays(std::string(300, 'x'));
    serverSays("..dot");
    EXPECT_FALSE(QFile::exists(path())) << "the file appears only once the message is whole";
    serverSays(".");
    const std::string body = "Subject: big\r\n\r\n" + std::string(300, 'x') + "\r\n.dot\r\n";
    EXPECT_EQ(ReadRawFile(path()), body);
    EXPECT_EQ(View.StatusText(), "Message 2 saved to " + Answer + " (" + std::to_string(body.size()) + " bytes)");
    EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::Done);
    EXPECT_EQ(Session.State(), ssIdle);
}

// A line without end is held no longer than a viewer's room (8 KiB at
// least), whatever size the list gave.
TEST_F(LargeMessageTest, lineWithoutEndIsBoundedByTheRoomNotTheListedSize)
{
    Session.SetMessageRoom(10000);
    read(1);
    serverSays("+OK");
    std::string sent;
    while (Session.Connected() && sent.size() < 100000) {
        serverSendsRaw(std::string(1000, 'e'));
        sent += std::string(1000, 'e');
        EXPECT_LE(Session.Link().Pending().size(), 10000u + 4098);
    }
    EXPECT_EQ(View.StatusText(), "Error - The server sent a line of more than 10000 bytes - the message is incomplete");
}

// Cut short, the save leaves the file that was there as it was.
TEST_F(LargeMessageTest, saveCutShortLeavesNoHalfFile)
{
    ASSERT_TRUE(WriteRawFile(path(), "older\r\n"));
    Answer = path().toStdString();
    read(1);
    serverSays("+OK");
    serverSays("Subject: big");
    Sockets.ServerCloses();
    EXPECT_EQ(View.StatusText(), "Connection closed by host - the message is incomplete");
    EXPECT_EQ(ReadRawFile(path()), "older\r\n");
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("message.eml")});
}

// Declined, the message is read as far as a viewer holds it.
TEST_F(LargeMessageTest, declinedOfferReadsWhatAViewerHolds)
{
    read(1);
    EXPECT_EQ(Offers.size(), 1u);
    serverSays("+OK");
    serverSays(std::string(90, 'x'));
    serverSays(std::string(90, 'y'));
    serverSays(".");
    ASSERT_EQ(Viewers.size(), 1u);
    EXPECT_EQ(Viewers[0]->Lines, (Strings{std::string(90, 'x')}));
    EXPECT_EQ(Viewers[0]->CutNote, "A viewer holds 100 bytes of a message: the last 92 bytes (1 line) are left out");
}

// A file that cannot be made is said at once, and nothing is asked of the
// server.
TEST_F(LargeMessageTest, fileThatCannotBeMadeIsAnErrorBeforeRetr)
{
    Answer = Dir.filePath(QStringLiteral("missing/message.eml")).toStdString();
    read(1);
    expectClientSilent();
    EXPECT_TRUE(View.StatusText().starts_with("Error - Message 2 could not be saved to " + Answer + ": "))
        << View.StatusText();
    EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::SaveFailed);
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_TRUE(Session.Connected());
}

} // namespace
