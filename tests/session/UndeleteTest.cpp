#include "SessionHarness.h"

#include <algorithm>

namespace {

using Strings = std::vector<std::string>;

// Six messages listed without headers; the server lists PIPELINING or not.
class UndeleteFixture : public SessionHarness
{
protected:
    void listSix(bool pipelining)
    {
        View.SetHeadersWanted(false);
        connectToServer();
        Sockets.TakeSent();
        const std::vector<std::string> capa =
            pipelining ? Strings{"S: +OK", "S: PIPELINING", "S: ."} : Strings{"S: -ERR"};
        Strings login = {"S: +OK POP3 ready", "C: capa", "S: -ERR", "C: user alice", "S: +OK",
                         "C: pass s3cret",    "S: +OK",  "C: capa"};
        login.insert(login.end(), capa.begin(), capa.end());
        login.insert(login.end(), {"C: stat", "S: +OK 6 600", "C: list", "S: +OK"});
        PlayDialogue(Sockets, login);
        for (int i = 1; i <= 6; ++i)
            serverSays(std::to_string(i) + " 100");
        serverSays(".");
        Sockets.TakeSent();
    }

    // Deletes the rows showing these numbers in one run, every DELE answered "+OK".
    void deleteRun(const Strings &numbers)
    {
        Messages.SelectionModel()->clearSelection();
        for (const std::string &number : numbers)
            Messages.SetSelected(Messages.FindCaption(0, number), true);
        Session.ButtonDeleteClick();
        for (size_t i = 0; i < numbers.size(); ++i)
            serverSays("+OK");
        Sockets.TakeSent();
        ASSERT_EQ(Session.State(), ssIdle);
    }

    Strings deletedNumbers() const
    {
        Strings numbers;
        for (const TMessageRow &row : Session.DeletedRows())
            numbers.push_back(row.Number);
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }
};

class UndeleteTest : public UndeleteFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override { listSix(GetParam()); }
    bool pipelining() const { return GetParam(); }
};

TEST_P(UndeleteTest, rsetThenTheOtherDeletionsAgainAndTheRowComesBackInPlace)
{
    deleteRun({"2", "4"});
    deleteRun({"5"});
    EXPECT_EQ(captions(), (Strings{"1", "3", "6"}));
    const size_t logged = View.Log().size();

    Session.StartUndelete({"4"});
    EXPECT_EQ(View.StatusText(), "Undeleting 1 message...");
    expectClientWrote("rset\r\n");
    EXPECT_EQ(Session.State(), ssRset);
    serverSays("+OK maildrop has 6 messages");
    if (pipelining()) {
        expectClientWrote("dele 2\r\ndele 5\r\n");
        serverSays("+OK");
    } else {
        expectClientWrote("dele 2\r\n");
        serverSays("+OK");
        expectClientWrote("dele 5\r\n");
    }
    EXPECT_EQ(Session.State(), ssDelete);
    serverSays("+OK");
    expectClientSilent();

    EXPECT_EQ(captions(), (Strings{"1", "3", "4", "6"}));
    EXPECT_EQ(deletedNumbers(), (Strings{"2", "5"}));
    EXPECT_EQ(View.StatusText(), "1 message undeleted, 2 messages still deleted");
    EXPECT_EQ(logSince(logged), (Strings{"Undeleting 1 message...", "<Server> +OK maildrop has 6 messages",
                                         "<Server> +OK", "<Server> +OK", View.StatusText()}));
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_FALSE(View.Progress().Visible);
    EXPECT_TRUE(View.ApplyEnabled());
    EXPECT_TRUE(View.UndeleteEnabled());
    EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::Done);
}

TEST_P(UndeleteTest, refusedReplayStopsAndEveryRowNotDeletedAgainComesBack)
{
    deleteRun({"1", "3", "5"});
    Session.StartUndelete({"1"});
    serverSays("+OK");
    if (pipelining()) {
        expectClientWrote("rset\r\ndele 3\r\ndele 5\r\n");
        serverSays("-ERR [IN-USE] message 3 locked");
        EXPECT_EQ(captions(), (Strings{"2", "4", "6"})) << "nothing changes before the last answer";
        serverSays("+OK"); // in flight: the server deleted it again
    } else {
        expectClientWrote("rset\r\ndele 3\r\n");
        serverSays("-ERR [IN-USE] message 3 locked");
    }
    expectClientSilent();
    const Strings stay = pipelining() ? Strings{"5"} : Strings{};
    EXPECT_EQ(deletedNumbers(), stay);
    EXPECT_EQ(captions(), pipelining() ? (Strings{"1", "2", "3", "4", "6"}) : (Strings{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(View.StatusText(), pipelining() ? "Error - Message 3 was not deleted again: [IN-USE] message 3 locked - "
                                                "2 messages undeleted, 1 message still deleted"
                                              : "Error - Message 3 was not deleted again: [IN-USE] message 3 locked - "
                                                "3 messages undeleted, no messages still deleted");
    EXPECT_EQ(Session.LastOutcome().Kind, TOutcomeKind::Refused);
    EXPECT_EQ(Session.LastOutcome().ResponseCode, "IN-USE");
    // With nothing deleted there is nothing to apply, and nothing to ask at a disconnect.
    EXPECT_EQ(View.ApplyEnabled(), pipelining());
    EXPECT_EQ(View.UndeleteEnabled(), pipelining());
    EXPECT_EQ(Session.State(), ssIdle);
}

TEST_P(UndeleteTest, undoTakesBackTheNewestRunFirst)
{
    deleteRun({"1", "2"});
    deleteRun({"6"});
    Session.UndoLastDeleteRun();
    serverSays("+OK");
    expectClientWrote(pipelining() ? "rset\r\ndele 1\r\ndele 2\r\n" : "rset\r\ndele 1\r\n");
    serverSays("+OK");
    serverSays("+OK");
    Sockets.TakeSent();
    EXPECT_EQ(captions(), (Strings{"3", "4", "5", "6"}));
    EXPECT_EQ(View.StatusText(), "1 message undeleted, 2 messages still deleted");

    Session.UndoLastDeleteRun();
    expectClientWrote("rset\r\n");
    serverSays("+OK");
    expectClientSilent();
    EXPECT_EQ(captions(), (Strings{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(View.StatusText(), "2 messages undeleted, no messages still deleted");
    EXPECT_FALSE(View.ApplyEnabled());
    EXPECT_FALSE(Session.ApplyArmed());
    EXPECT_FALSE(View.UndeleteEnabled());

    Session.UndoLastDeleteRun(); // nothing left to undo
    expectClientSilent();
}

TEST_P(UndeleteTest, refusedRsetLeavesEveryDeletionStanding)
{
    deleteRun({"2", "3"});
    Session.StartUndelete({"2"});
    serverSays("-ERR not now");
    expectClientWrote("rset\r\n");
    EXPECT_EQ(View.StatusText(), "Error - The deletions were not taken back: not now");
    EXPECT_EQ(deletedNumbers(), (Strings{"2", "3"}));
    EXPECT_EQ(captions(), (Strings{"1", "4", "5", "6"}));
    EXPECT_TRUE(View.ApplyEnabled());
    EXPECT_EQ(Session.State(), ssIdle);
}

TEST_P(UndeleteTest, connectionEndingInTheMiddleDeletesNothing)
{
    deleteRun({"2", "3"});
    Session.StartUndelete({"3"});
    serverSays("+OK"); // RSET: the replay of "dele 2" is out
    Sockets.ServerCloses();
    EXPECT_EQ(View.StatusText(), "Connection closed by host - nothing was deleted");
    EXPECT_EQ(captions(), (Strings{"1", "2", "3", "4", "5", "6"}));
    EXPECT_TRUE(Session.DeletedRows().empty());
    EXPECT_FALSE(View.UndeleteEnabled());
}

TEST_P(UndeleteTest, silentServerTimesOutAndNothingIsDeleted)
{
    deleteRun({"1"});
    Session.StartUndelete({"1"});
    tick(60); // no answer to RSET
    EXPECT_EQ(View.StatusText(), "Error - Server response timed out - nothing was deleted");
    EXPECT_EQ(captions(), (Strings{"1", "2", "3", "4", "5", "6"}));
    EXPECT_FALSE(Session.Connected());
}

TEST_P(UndeleteTest, failedSendOfRsetChangesNothingAndOfAReplayBringsTheRowBack)
{
    deleteRun({"2"});
    Sockets.FailNext(TScriptedSocketLayer::scSend, 10057);
    Session.StartUndelete({"2"});
    EXPECT_EQ(View.StatusText(), "Error - 10057: WSAENOTCONN");
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_EQ(deletedNumbers(), Strings{"2"});
    EXPECT_FALSE(View.Progress().Visible);
    EXPECT_EQ(captions(), (Strings{"1", "3", "4", "5", "6"}));

    deleteRun({"4"});
    Session.StartUndelete({"4"});
    expectClientWrote("rset\r\n");
    Sockets.FailNext(TScriptedSocketLayer::scSend, 10057);
    serverSays("+OK");
    expectClientSilent();
    EXPECT_EQ(View.StatusText(), "Error - Message 2 was not deleted again: the command could not be sent - "
                                 "2 messages undeleted, no messages still deleted");
    EXPECT_EQ(captions(), (Strings{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_FALSE(View.Progress().Visible);
}

INSTANTIATE_TEST_SUITE_P(Server, UndeleteTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &server) {
    return server.param ? "pipelining" : "oneAtATime";
});

class UndeleteAfterTest : public UndeleteFixture
{
};

TEST_F(UndeleteAfterTest, serverClosingLeavesNothingToUndo)
{
    listSix(false);
    deleteRun({"4"});
    Sockets.ServerCloses();
    // The connection ended without QUIT: nothing was deleted, as before.
    EXPECT_EQ(View.StatusText(), "Connection closed by host - nothing was deleted");
    EXPECT_EQ(captions(), (Strings{"1", "2", "3", "4", "5", "6"}));
    EXPECT_TRUE(Session.DeletedRows().empty());
    EXPECT_FALSE(View.UndeleteEnabled());
    Session.StartUndelete({"4"});
    Session.UndoLastDeleteRun();
    expectClientSilent();
    EXPECT_EQ(View.StatusText(), "Connection closed by host - nothing was deleted");
}

TEST_F(UndeleteAfterTest, onlyRowsDeletedInThisConnectionAndOnlyWhileIdle)
{
    listSix(false);
    Session.StartUndelete({"1"}); // never deleted
    expectClientSilent();
    deleteRun({"1"});
    Messages.SetSelected(0, true);
    Session.ButtonReadClick();
    Sockets.TakeSent();
    Session.StartUndelete({"1"}); // a read is under way
    expectClientSilent();
}

TEST_F(UndeleteAfterTest, applyAsksWithWhatItCommits)
{
    listSix(false);
    Messages.SetFrom(2, "Ann <ann@example.org>");
    Messages.SetSubject(2, "Invoice");
    deleteRun({"3", "5"});
    std::vector<std::string> questions;
    bool answer = false;
    View.ConfirmApply = [&](const std::string &question) {
        questions.push_back(question);
        return answer;
    };
    Session.ButtonApplyClick();
    expectClientSilent(); // Cancel
    EXPECT_EQ(Session.State(), ssIdle);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Apply deletes 2 messages from the server for good:\n"
                            "3  From: Ann <ann@example.org>  Subject: Invoice\n"
                            "5  From: -  Subject: -");
    answer = true;
    Session.ButtonApplyClick();
    expectClientWrote("quit\r\n");
}

TEST_F(UndeleteAfterTest, applyQuestionNamesTheFirstTenAndCountsTheRest)
{
    listSix(true);
    deleteRun({"6", "5", "4", "3", "2", "1"});
    std::string question;
    View.ConfirmApply = [&](const std::string &text) {
        question = text;
        return false;
    };
    Session.ButtonApplyClick();
    EXPECT_EQ(question.substr(0, question.find('\n')), "Apply deletes 6 messages from the server for good:");
    EXPECT_EQ(std::count(question.begin(), question.end(), '\n'), 6);
    // Twelve deleted: ten named, then the count of the rest.
    Session.Disconnect();
    listSix(true);
    deleteRun({"1", "2", "3", "4", "5", "6"});
    EXPECT_EQ(Session.ApplyQuestion().substr(Session.ApplyQuestion().rfind('\n') + 1), "6  From: -  Subject: -");
}

} // namespace
