#include "session/CommandQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// A queue whose commands write what reached them, each event a line
// ("1 status +OK", "2 data x", "2 end", "3 lost"), over a server that takes
// every command.
class CommandQueueTest : public ::testing::Test
{
protected:
    TCommandQueue Queue{[this](const std::string &line) {
        Sent.push_back(line);
        return SendWorks;
    }};
    Strings Sent;
    Strings Events;
    bool SendWorks = true;

    TPop3Command command(const std::string &name, bool multiLine, size_t budget = 0)
    {
        TPop3Command c;
        c.Text = name;
        c.MultiLine = multiLine;
        c.Budget = budget;
        c.Status = [this, name](const std::string &line, bool ok) {
            Events.push_back(name + (ok ? " ok " : " err ") + line);
        };
        c.Data = [this, name](const std::string &data) { Events.push_back(name + " data " + data); };
        c.End = [this, name] { Events.push_back(name + " end"); };
        c.Lost = [this, name] { Events.push_back(name + " lost"); };
        return c;
    }

    // Hands the lines of a reply cut at the given places to the queue, as
    // the connection's framing would: only whole lines.
    bool feed(const std::string &stream)
    {
        size_t start = 0;
        for (size_t lf = stream.find('\n'); lf != std::string::npos; lf = stream.find('\n', start)) {
            const size_t end = lf > start && stream[lf - 1] == '\r' ? lf - 1 : lf;
            if (!Queue.HandleLine(stream.substr(start, end - start)))
                return false;
            start = lf + 1;
        }
        return true;
    }
};

struct TAnswerCase
{
    const char *Name;
    // m: a multi-line command, s: a one-line command, in the order sent.
    const char *Commands;
    std::string Answers;
    Strings Events;
    int LeftInFlight;
};

class CommandQueueAnswers : public CommandQueueTest, public ::testing::WithParamInterface<TAnswerCase>
{
};

TEST_P(CommandQueueAnswers, eachAnswerGoesToTheOldestCommand)
{
    const TAnswerCase &c = GetParam();
    Queue.SetPipelining(true);
    for (int i = 0; c.Commands[i] != 0; ++i)
        Queue.Submit(command(std::to_string(i + 1), c.Commands[i] == 'm'));
    EXPECT_TRUE(feed(c.Answers));
    EXPECT_EQ(Events, c.Events);
    EXPECT_EQ(Queue.InFlight(), c.LeftInFlight);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CommandQueueAnswers,
    ::testing::Values(
        TAnswerCase{"burstInOneRead",
                    "mmm",
                    "+OK\r\na\r\n.\r\n+OK\r\nb\r\n.\r\n+OK\r\n.\r\n",
                    {"1 ok +OK", "1 data a", "1 end", "2 ok +OK", "2 data b", "2 end", "3 ok +OK", "3 end"},
                    0},
        TAnswerCase{"errInTheMiddleOfAWindow",
                    "mmm",
                    "+OK\r\na\r\n.\r\n-ERR no such message\r\n+OK\r\nc\r\n.\r\n",
                    {"1 ok +OK", "1 data a", "1 end", "2 err -ERR no such message", "3 ok +OK", "3 data c", "3 end"},
                    0},
        TAnswerCase{"multiLineAfterOneLine",
                    "sm",
                    "+OK 2 300\r\n+OK\r\n1 100\r\n.\r\n",
                    {"1 ok +OK 2 300", "2 ok +OK", "2 data 1 100", "2 end"},
                    0},
        TAnswerCase{"dataLinesLookingLikeStatusAreData",
                    "ms",
                    "+OK\r\n+OK\r\n-ERR\r\n..\r\n.x\r\n.\r\n+OK\r\n",
                    {"1 ok +OK", "1 data +OK", "1 data -ERR", "1 data .", "1 data x", "1 end", "2 ok +OK"},
                    0},
        TAnswerCase{"errEndsAMultiLineCommandWithoutData", "ms", "-ERR\r\n.\r\n+OK\r\n", {"1 err -ERR", "2 ok +OK"}, 0},
        TAnswerCase{"anUnknownStatusWordIsPassedOver", "s", "* hello\r\n+OKAY\r\n+OK\r\n", {"1 ok +OK"}, 0},
        TAnswerCase{"answerNotYetComplete", "mm", "+OK\r\na\r\n", {"1 ok +OK", "1 data a"}, 2}),
    [](const ::testing::TestParamInfo<TAnswerCase> &row) { return std::string(row.param.Name); });

TEST_F(CommandQueueTest, answersSplitAtEveryByteGiveTheSameEvents)
{
    // The queue sees whole lines only; what matters is that the line
    // boundaries, wherever the reads fall, give one sequence of events.
    const std::string answers = "+OK\r\nSubject: x\r\n.\r\n-ERR gone\r\n+OK\r\n";
    Strings first;
    for (size_t cut = 0; cut <= answers.size(); ++cut) {
        Events.clear();
        TCommandQueue queue{[](const std::string &) { return true; }};
        queue.SetPipelining(true);
        queue.Submit(command("1", true));
        queue.Submit(command("2", true));
        queue.Submit(command("3", false));
        std::string pending;
        for (const std::string &piece : {answers.substr(0, cut), answers.substr(cut)}) {
            pending += piece;
            for (size_t lf = pending.find('\n'); lf != std::string::npos; lf = pending.find('\n')) {
                queue.HandleLine(pending.substr(0, lf - 1));
                pending.erase(0, lf + 1);
            }
        }
        if (cut == 0)
            first = Events;
        EXPECT_EQ(Events, first) << "cut at " << cut;
    }
    EXPECT_EQ(first, (Strings{"1 ok +OK", "1 data Subject: x", "1 end", "2 err -ERR gone", "3 ok +OK"}));
}

TEST_F(CommandQueueTest, continuationAnswersWithTheNextClientLine)
{
    TPop3Command auth = command("auth", false);
    auth.Continuation = [this](const std::string &line) -> std::optional<std::string> {
        Events.push_back("challenge " + line);
        return line == "+ " ? std::optional<std::string>("response") : std::nullopt;
    };
    Queue.Submit(std::move(auth));
    EXPECT_TRUE(feed("+ \r\n+ more\r\n+OK signed in\r\n"));
    EXPECT_EQ(Sent, (Strings{"auth", "response"}));
    EXPECT_EQ(Events, (Strings{"challenge + ", "challenge + more", "auth ok +OK signed in"}));

    // Without a continuation handler a "+ " is no answer: the command waits on.
    Queue.Submit(command("user", false));
    EXPECT_TRUE(feed("+ \r\n"));
    EXPECT_EQ(Queue.InFlight(), 1);
}

TEST_F(CommandQueueTest, theConnectionLostTellsEachOutstandingCommandOnce)
{
    Queue.SetPipelining(true);
    Queue.Submit(command("1", true));
    Queue.Submit(command("2", true));
    Queue.Submit(command("3", false));
    EXPECT_TRUE(feed("+OK\r\n"));
    Queue.Abandon();
    Queue.Abandon();
    EXPECT_EQ(Events, (Strings{"1 ok +OK", "1 lost", "2 lost", "3 lost"}));
    EXPECT_TRUE(Queue.Empty());
}

TEST_F(CommandQueueTest, aHandlerThatEndsTheConnectionStopsTheAnswer)
{
    TPop3Command list = command("list", true);
    list.Data = [this](const std::string &data) {
        Events.push_back("data " + data);
        Queue.Abandon(); // the row was one too many
    };
    Queue.Submit(std::move(list));
    EXPECT_TRUE(feed("+OK\r\n1 100\r\n"));
    EXPECT_EQ(Events, (Strings{"list ok +OK", "data 1 100", "list lost"}));
    EXPECT_TRUE(feed(".\r\n")); // nobody waits for it any more
    EXPECT_EQ(Events.size(), 3u);
}

TEST_F(CommandQueueTest, theBudgetCountsDataLinesWithTheirEndsAndStuffing)
{
    Queue.Submit(command("retr", true, 10));
    EXPECT_TRUE(feed("+OK\r\n"));
    EXPECT_EQ(Queue.ReplyRoom(), 10u);
    EXPECT_TRUE(feed("..abc\r\n")); // 7 bytes on the wire
    EXPECT_EQ(Queue.ReplyRoom(), 3u);
    EXPECT_TRUE(Queue.InBudgetedAnswer());
    EXPECT_FALSE(feed("xy\r\n")) << "4 more bytes break the budget";
    EXPECT_EQ(Events, (Strings{"retr ok +OK", "retr data .abc"}));

    // Without a budget, an unfinished line has the room of a status line.
    TCommandQueue plain{[](const std::string &) { return true; }};
    EXPECT_EQ(plain.ReplyRoom(), TCommandQueue::MaxReplyLine);
}

// A line limit bounds each data line, whole or still arriving, within
// the budget or without one; the status line keeps the usual room.
TEST_F(CommandQueueTest, aLineLimitBoundsEveryDataLine)
{
    TPop3Command list = command("list", true, 100);
    list.LineLimit = 8;
    Queue.Submit(std::move(list));
    EXPECT_EQ(Queue.ReplyRoom(), TCommandQueue::MaxReplyLine);
    EXPECT_EQ(Queue.LineLimit(), TCommandQueue::MaxReplyLine);
    EXPECT_TRUE(feed("+OK\r\n"));
    EXPECT_EQ(Queue.ReplyRoom(), 8u);
    EXPECT_EQ(Queue.LineLimit(), 8u);
    EXPECT_TRUE(feed("1 123456\r\n"));
    EXPECT_FALSE(feed("2 1234567\r\n")) << "9 bytes";
    EXPECT_EQ(Events, (Strings{"list ok +OK", "list data 1 123456"}));

    // A budget alone leaves the line unbounded but by what is left of it.
    Queue.Clear();
    Queue.Submit(command("top", true, 50));
    EXPECT_TRUE(feed("+OK\r\n"));
    EXPECT_EQ(Queue.LineLimit(), 0u);
    EXPECT_EQ(Queue.ReplyRoom(), 50u);
}

TEST_F(CommandQueueTest, theWindowIsAPropertyOfTheQueue)
{
    const TCommandWindow window{3, 1000};
    EXPECT_TRUE(Queue.MaySend(window));
    Queue.Submit(command("1", false));
    EXPECT_FALSE(Queue.MaySend(window)) << "one at a time without pipelining";

    Queue.SetPipelining(true);
    Queue.Submit(command("2", false));
    EXPECT_TRUE(Queue.MaySend(window));
    Queue.Submit(command("3", false));
    EXPECT_FALSE(Queue.MaySend(window)) << "three in flight";
    EXPECT_TRUE(feed("+OK\r\n"));
    EXPECT_TRUE(Queue.MaySend(window));

    const TCommandWindow bytes{100, 10}; // "2\r\n" and "3\r\n" are 6 bytes
    EXPECT_TRUE(Queue.MaySend(bytes));
    Queue.Submit(command("4444", false));
    EXPECT_FALSE(Queue.MaySend(bytes));
}

// A window grows a command at a time, its bytes in proportion, and never
// past its ceiling in either; a refill waits for a batch of free places
// unless fewer commands are left.
TEST_F(CommandQueueTest, theWindowGrowsToItsCeilingAndIsRefilledInBatches)
{
    TCommandWindow window = TopWindow;
    window.Grow();
    EXPECT_EQ(window.MaxCommands, TCommandWindow::MaxTopCommands + 1);
    EXPECT_EQ(window.MaxBytes, TCommandWindow::MaxTopBytes + TCommandWindow::MaxTopBytes / 64);
    for (int i = 0; i < 5000; ++i)
        window.Grow();
    EXPECT_EQ(window.MaxCommands, TCommandWindow::CeilingTopCommands);
    EXPECT_EQ(window.MaxBytes, TCommandWindow::CeilingTopBytes);
    TCommandWindow fixed = DeleWindow;
    fixed.Grow();
    EXPECT_EQ(fixed.MaxCommands, TCommandWindow::MaxDeleCommands);

    Queue.SetPipelining(true);
    const TCommandWindow sixteen{16, 1000};
    EXPECT_FALSE(Queue.MayRefill(sixteen, 0)) << "nothing waits";
    for (int i = 0; i < 15; ++i)
        Queue.Submit(command(std::to_string(i), false));
    EXPECT_FALSE(Queue.MayRefill(sixteen, 10)) << "one free place; a batch is two";
    EXPECT_TRUE(Queue.MayRefill(sixteen, 1)) << "the last command goes alone";
    EXPECT_TRUE(feed("+OK\r\n"));
    EXPECT_TRUE(Queue.MayRefill(sixteen, 10));
}

TEST_F(CommandQueueTest, aCommandThatCouldNotBeSentWaitsForNothing)
{
    SendWorks = false;
    EXPECT_FALSE(Queue.Submit(command("1", false)));
    EXPECT_TRUE(Queue.Empty());
    SendWorks = true;
    Queue.Submit(command("2", false));
    EXPECT_TRUE(feed("+OK\r\n"));
    EXPECT_EQ(Events, (Strings{"2 ok +OK"}));
}

TEST_F(CommandQueueTest, theGreetingIsWaitedForButNotSent)
{
    TPop3Command greeting = command("greeting", false);
    greeting.Text.clear();
    Queue.Submit(std::move(greeting));
    EXPECT_TRUE(Sent.empty());
    EXPECT_TRUE(feed("+OK POP3 ready\r\n"));
    EXPECT_EQ(Events, (Strings{"greeting ok +OK POP3 ready"}));
}

} // namespace
