#include "HostileCases.h"
#include "LoginLines.h"

#include "session/Session.h"
#include "session/SessionView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

using Strings = std::vector<std::string>;

const std::string TimedOut = "Error - Server response timed out";
const std::string Closed = "Connection closed by host";
const std::string Reset = "Error - 10054: WSAECONNRESET";
const std::string Longer = "Error - The server's answer is longer than the message it announced";
const TUserStep ReadSecond{TStepKind::Read, {1}};
const TUserStep Apply{TStepKind::Apply, {}};

Strings With(Strings commands, const Strings &more)
{
    commands.insert(commands.end(), more.begin(), more.end());
    return commands;
}

// The client's side of the login (the account of the session rig), up to
// STAT.
const Strings Login = LinesOf('C', LoginLines("alice", "s3cret", 0));
const Strings Tops = {"top 1 0", "top 2 0", "top 3 0"};

void ExpectCaptions(const TOutcome &o, const Strings &captions)
{
    EXPECT_EQ(Column(o.Messages, mcCaption), captions);
}

void ExpectViewer(const TOutcome &o, const Strings &lines)
{
    if (o.ViewerLines) {
        EXPECT_EQ(*o.ViewerLines, lines);
    }
}

// The greeting reached the log as sent, so the wait ran out on a reply
// that was there and not understood.
std::function<void(const TOutcome &)> Logged(const std::string &line)
{
    return [line](const TOutcome &o) {
        EXPECT_NE(std::find(o.Log.begin(), o.Log.end(), "<Server> " + line), o.Log.end());
    };
}

std::function<void(const TOutcome &)> HalfList = [](const TOutcome &o) { ExpectCaptions(o, {"1"}); };

std::function<void(const TOutcome &)> HalfHeaders = [](const TOutcome &o) {
    EXPECT_EQ(Column(o.Messages, mcFrom), (Strings{"Sender 1 <s1@example.org>", "half", "-"}));
    EXPECT_EQ(Column(o.Messages, mcSubject), (Strings{"Message 1", "-", "-"}));
};

std::function<void(const TOutcome &)> HalfMessage = [](const TOutcome &o) {
    ExpectViewer(o, {"From: half", "", "first line"});
};

// Nothing was committed: every row is back under its number.
std::function<void(const TOutcome &)> AllRowsBack = [](const TOutcome &o) { ExpectCaptions(o, {"1", "2", "3"}); };

} // namespace

Strings Listed(Strings more)
{
    return With(With(Login, {"list"}), more);
}

std::string CaseName(const THostileCase &c)
{
    std::string name;
    for (const char *p = c.Scenario; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
}

const std::vector<THostileCase> &HostileCases()
{
    static const std::vector<THostileCase> cases = {
        // The greeting.
        {"greeting-err", false, {}, ssIdle, 0, "Error - not today", {}, "", Logged("-ERR not today")},
        {"greeting-garbage", false, {}, ssGreeting, 1, TimedOut, {}, "", {}},
        {"greeting-lowercase", false, {}, ssGreeting, 1, TimedOut, {}, "", Logged("+ok hello")},
        {"close-after-greeting", false, {}, ssIdle, 0, Closed, {}, "", {}},
        {"silent-after-greeting", false, {}, ssUser, 0, TimedOut, {"capa", "user alice"}, "", {}},
        // The connection ends in the middle of an answer.
        {"list-close", false, {}, ssIdle, 0, Closed + " - the list is incomplete", Listed(), "", HalfList},
        {"list-reset", false, {}, ssIdle, 0, Reset + " - the list is incomplete", Listed(), "", HalfList},
        {"top-close",
         true,
         {},
         ssIdle,
         0,
         Closed + " - the headers are incomplete",
         Listed({"top 1 0", "top 2 0"}),
         "",
         HalfHeaders},
        {"top-reset",
         true,
         {},
         ssIdle,
         0,
         Reset + " - the headers are incomplete",
         Listed({"top 1 0", "top 2 0"}),
         "",
         HalfHeaders},
        {"retr-close",
         false,
         {ReadSecond},
         ssIdle,
         0,
         Closed + " - the message is incomplete",
         Listed({"retr 2"}),
         "",
         HalfMessage},
        {"retr-reset",
         false,
         {ReadSecond},
         ssIdle,
         0,
         Reset + " - the message is incomplete",
         Listed({"retr 2"}),
         "",
         HalfMessage},
        {"dele-close",
         false,
         {{TStepKind::Delete, {0, 2}}, Apply},
         ssIdle,
         0,
         Closed + " - nothing was deleted",
         Listed({"dele 1"}),
         "",
         AllRowsBack},
        {"dele-reset",
         false,
         {{TStepKind::Delete, {0, 2}}, Apply},
         ssIdle,
         0,
         Reset + " - nothing was deleted",
         Listed({"dele 1"}),
         "",
         AllRowsBack},
        // With PIPELINING every chosen DELE may be out at once; still none
        // but those, and none committed.
        {"pipelined-dele-close",
         false,
         {{TStepKind::Delete, {0, 2}}, Apply},
         ssIdle,
         0,
         Closed + " - nothing was deleted",
         Listed({"dele 1"}),
         "",
         AllRowsBack},
        {"pipelined-dele-reset",
         false,
         {{TStepKind::Delete, {0, 2}}, Apply},
         ssIdle,
         0,
         Reset + " - nothing was deleted",
         Listed({"dele 1"}),
         "",
         AllRowsBack},
        {"pipelined-err-dele",
         false,
         {{TStepKind::Delete, {0, 1, 2}}},
         ssIdle,
         0,
         "Error - Message 2 was not deleted: locked",
         Listed({"dele 1", "dele 2", "dele 3"}),
         "",
         [](const TOutcome &o) { ExpectCaptions(o, {"2"}); }},
        // One byte every half second: the watchdog counts from the start of
        // the reply, whatever trickles in.
        {"drip", false, {}, ssGreeting, 2, TimedOut, {}, "", {}},
        // Answers without end; each stops at the session's cap.
        {"endless-line",
         false,
         {},
         ssIdle,
         0,
         "Error - The server sent a line of more than " + std::to_string(TSession::MaxReplyLine) +
             " bytes - the list is incomplete",
         Login,
         "",
         {}},
        {"endless-top", true, {}, ssIdle, 0, Longer + " - the headers are incomplete", Listed({"top 1 0"}), "", {}},
        {"huge-message",
         false,
         {{TStepKind::Read, {0}}},
         ssIdle,
         0,
         Longer + " - the message is incomplete",
         Listed({"retr 1"}),
         "",
         {}},
        {"huge-list",
         false,
         {},
         ssIdle,
         0,
         "Error - The server listed more messages than it counted - the list is incomplete",
         Listed(),
         "",
         AllRowsBack},
        {"wide-message",
         false,
         {{TStepKind::Read, {0}}},
         ssIdle,
         0,
         "Done",
         Listed({"retr 1"}),
         "",
         [](const TOutcome &o) {
             if (o.ViewerLines) {
                 ASSERT_EQ(o.ViewerLines->size(), 4u);
                 EXPECT_EQ((*o.ViewerLines)[2], std::string(1000000, 'w'));
             }
         }},
        {"log-flood",
         false,
         {},
         ssIdle,
         0,
         "3 messages",
         Listed(),
         "",
         [](const TOutcome &o) {
             EXPECT_EQ(o.Log.size(), TSessionView::MaxLogLines);
             EXPECT_EQ(o.Log.back(), "3 messages");
         }},
        // Counts and sizes.
        {"stat-missing",
         false,
         {},
         ssIdle,
         0,
         "Error - The server's answer to STAT gives no message count: \"+OK\" - the list is incomplete",
         Login,
         "The server's answer to STAT gives no message count: \"+OK\"",
         {}},
        {"stat-negative", false, {}, ssIdle, 0, "no messages", Login, "", {}},
        {"stat-word",
         false,
         {},
         ssIdle,
         0,
         "Error - The server's answer to STAT gives no message count: \"+OK three 300\" - the list is incomplete",
         Login,
         "The server's answer to STAT gives no message count: \"+OK three 300\"",
         {}},
        {"stat-overflow",
         false,
         {},
         ssIdle,
         0,
         "Error - The server's answer to STAT gives no message count: \"+OK 2147483648 300\" - the list is "
         "incomplete",
         Login,
         "The server's answer to STAT gives no message count: \"+OK 2147483648 300\"",
         {}},
        {"stat-max", false, {}, ssIdle, 0, "3 messages", Listed(), "", AllRowsBack},
        {"list-odd",
         true,
         {{TStepKind::Read, {0}}, {TStepKind::Delete, {4}}},
         ssIdle,
         0,
         "5 messages",
         Listed({"top 1 0", "top 2 0", "top 3 0", "top 4 0", "top 5 0", "top -7 0", "dele 5"}),
         "The server gave message 1 the size \"-5\", which is not a number of bytes",
         [](const TOutcome &o) {
             ExpectCaptions(o, {"1", "2", "3", "4", "-7"});
             EXPECT_EQ(Column(o.Messages, mcSize), (Strings{"-5", "many", "2147483648", "", "100"}));
         }},
        // Bytes and lines.
        {"nul-headers",
         true,
         {},
         ssIdle,
         0,
         "3 messages",
         Listed(Tops),
         "",
         [](const TOutcome &o) {
             EXPECT_EQ(Column(o.Messages, mcFrom)[0], std::string("a\0b <x@example.org>", 19));
             EXPECT_EQ(Column(o.Messages, mcSubject)[0], std::string("\0\0zero\0", 7));
         }},
        {"lf-only",
         true,
         {ReadSecond},
         ssIdle,
         0,
         "Done",
         Listed({"top 1 0", "top 2 0", "top 3 0", "retr 2"}),
         "",
         [](const TOutcome &o) {
             EXPECT_EQ(Column(o.Messages, mcSubject), (Strings{"Message 1", "Message 2", "Message 3"}));
             ExpectViewer(o, {"From: Sender 2 <s2@example.org>", "Subject: Message 2",
                              "Date: Tue, 14 Nov 2000 10:02:00 +0000", "", "Body of message 2.", "."});
         }},
        {"cr-only", false, {}, ssGreeting, 1, TimedOut, {}, "", {}},
        {"dot-lines",
         true,
         {{TStepKind::Read, {0}}},
         ssIdle,
         0,
         "Done",
         Listed({"top 1 0", "top 2 0", "top 3 0", "retr 1"}),
         "",
         [](const TOutcome &o) {
             // " ." and " " (from ". ") begin with a blank: they continue the field.
             EXPECT_EQ(Column(o.Messages, mcSubject), (Strings{"dotted . ", "dotted . ", "dotted . "}));
             ExpectViewer(o, {"Subject: dots", "", " .", " ", ".", "..", "x", "end", "."});
         }},
        {"early-dot",
         false,
         {{TStepKind::Read, {0}}, {TStepKind::Delete, {1}}},
         ssIdle,
         0,
         "2 messages",
         Listed({"retr 1", "dele 2"}),
         "",
         [](const TOutcome &o) {
             ExpectViewer(o, {"Subject: early", "", "before", "."});
             ExpectCaptions(o, {"1", "3"});
         }},
        // Headers that cost.
        {"encoded-words",
         true,
         {},
         ssIdle,
         0,
         "3 messages",
         Listed(Tops),
         "",
         [](const TOutcome &o) {
             // Decoded in linear time; the blanks between adjacent words go.
             std::string e;
             for (int i = 0; i < 5000; ++i)
                 e += "\xC3\xA9";
             for (const std::string &subject : Column(o.Messages, mcSubject))
                 EXPECT_TRUE(subject == e) << "a subject of " << subject.size() << " bytes";
         }},
        {"huge-subject",
         true,
         {},
         ssIdle,
         0,
         "3 messages",
         Listed(Tops),
         "",
         [](const TOutcome &o) { EXPECT_EQ(Column(o.Messages, mcSubject)[2], std::string(1024 * 1024 - 100, 's')); }},
        {"absurd-dates",
         true,
         {},
         ssIdle,
         0,
         "3 messages",
         Listed(Tops),
         "",
         [](const TOutcome &o) {
             // A year past int is refused; 1 January 1 taken back over the
             // zone is 31 December 1 BC, and shows as a date, not a bare time.
             const Strings dates = Column(o.Messages, mcDate);
             EXPECT_EQ(dates[0], "-");
             for (const std::string &date : {dates[1], dates[2]})
                 EXPECT_TRUE(date != "-" && date.front() != ' ') << date;
             EXPECT_NE(dates[1].find("-"), std::string::npos) << dates[1];
         }},
        // Refusals.
        {"err-top",
         true,
         {},
         ssIdle,
         0,
         "3 messages",
         Listed(Tops),
         "",
         [](const TOutcome &o) {
             EXPECT_EQ(Column(o.Messages, mcSubject), (Strings{"Message 1", "-", "Message 3"}));
         }},
        {"err-dele",
         false,
         {{TStepKind::Delete, {0, 1, 2}}},
         ssIdle,
         0,
         "Error - Message 2 was not deleted: locked",
         Listed({"dele 1", "dele 2"}),
         "",
         [](const TOutcome &o) {
             ExpectCaptions(o, {"2", "3"});
         }},
        {"err-retr", false, {{TStepKind::Read, {0}}}, ssIdle, 0, "Error - gone", Listed({"retr 1"}), "", {}},
        {"err-quit",
         false,
         {{TStepKind::Delete, {1}}, Apply},
         ssIdle,
         0,
         "Error - The server did not commit the deletions: some deleted messages not removed",
         Listed({"dele 2", "quit"}),
         "",
         {}},
        {"quit-hang",
         false,
         {{TStepKind::Delete, {0}}, Apply},
         ssIdle,
         0,
         "Changes applied",
         Listed({"dele 1", "quit"}),
         "",
         [](const TOutcome &o) {
             ExpectCaptions(o, {"2", "3"});
         }},
    };
    return cases;
}
