#include "SessionHarness.h"

#include "rules/RuleSet.h"

#include <ostream>

namespace {

using Strings = std::vector<std::string>;

// 1 January 2021, 00:00 UTC.
constexpr double Now = 44197.0;

class RulesTest : public SessionHarness
{
protected:
    RulesTest()
    {
        Session.SetClock([] { return Now; });
        Session.SetDateFormatter([](double value) { return std::to_string(value); });
        // Rules fetch the headers even with the box unticked.
        View.SetHeadersWanted(false);
    }

    void setRules(const std::vector<TRuleEntry> &entries) { Session.SetRules(TRuleSet(entries)); }

    Strings why() const
    {
        Strings result;
        for (int i = 0; i < Messages.Count(); ++i)
            result.push_back(Messages.CellText(i, mcWhy));
        return result;
    }
};

TEST_F(RulesTest, rulesFetchHeadersAndMarkTheRowsAsTheyArrive)
{
    setRules({{"Spam", "delete if subject contains pills"}, {"Ann", "keep if from is ann@example.org"}});
    loginWithCount(3);
    serverSays("+OK");
    for (const char *line : {"1 100", "2 200", "3 300"})
        serverSays(line);
    serverSays(".");
    expectClientWrote("top 1 0\r\n");
    EXPECT_EQ(View.StatusText(), "Retrieving headers...");
    header({"From: eve@spam.example", "Subject: Cheap PILLS"});
    EXPECT_EQ(Messages.Row(0).Mark, rmDelete) << "marked as soon as its header is in";
    header({"From: Ann <ann@example.org>", "Subject: pills for the cat"});
    header({"From: bob@example.org", "Subject: Lunch"});
    expectClientWrote("top 2 0\r\ntop 3 0\r\n");
    EXPECT_EQ(why(), (Strings{"Spam", "Kept by Ann", ""}));
    EXPECT_EQ(Messages.MarkedCount(), 1);
    EXPECT_EQ(View.StatusText(), "3 messages, 1 marked by rules");
    EXPECT_EQ(View.Log().back(), "3 messages, 1 marked by rules");
    // Marking is not deleting.
    expectClientSilent();
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_FALSE(View.ApplyEnabled());
}

TEST_F(RulesTest, deleteMarkedSendsDeleForTheMarkedRowsOnly)
{
    setRules({{"Big", "delete if size larger than 150"}});
    loginWithCount(3);
    serverSays("+OK");
    for (const char *line : {"1 100", "2 200", "3 300"})
        serverSays(line);
    serverSays(".");
    for (int i = 0; i < 3; ++i)
        header({"Subject: x"});
    Sockets.TakeSent();
    Messages.SetSelected(0, true); // the selection plays no part
    Session.ButtonDeleteMarkedClick();
    expectClientWrote("dele 2\r\n");
    serverSays("+OK");
    expectClientWrote("dele 3\r\n");
    serverSays("+OK");
    EXPECT_EQ(captions(), (Strings{"1"}));
    EXPECT_EQ(Messages.MarkedCount(), 0);
    EXPECT_TRUE(View.ApplyEnabled());
    expectClientSilent();
}

TEST_F(RulesTest, anAccountThatOptedInDeletesTheMarkedRowsButLeavesApplyToTheUser)
{
    setRules({{"Spam", "delete if subject contains spam"}});
    Session.SetDeleteMarkedAutomatically({"alice@127.0.0.1"});
    listCount(2);
    header({"Subject: spam"});
    header({"Subject: ham"});
    expectClientWrote("top 1 0\r\ntop 2 0\r\ndele 1\r\n");
    serverSays("+OK");
    EXPECT_EQ(captions(), (Strings{"2"}));
    EXPECT_TRUE(View.ApplyEnabled());
    expectClientSilent(); // no QUIT: Apply is the user's
}

TEST_F(RulesTest, rulesOfAnotherAccountFetchNothing)
{
    setRules({{"Bob's", "for bob@127.0.0.1 delete if subject contains x"}});
    listCount(1);
    expectClientSilent();
    EXPECT_EQ(View.StatusText(), "1 message");
    EXPECT_EQ(why(), Strings{""});
}

TEST_F(RulesTest, newRulesFetchTheMissingHeadersOrJudgeTheRowsAgain)
{
    listCount(2);
    expectClientSilent();
    setRules({{"Spam", "delete if subject contains spam"}});
    header({"Subject: spam"});
    header({"Subject: ham"});
    expectClientWrote("top 1 0\r\ntop 2 0\r\n");
    EXPECT_EQ(why(), (Strings{"Spam", ""}));
    // The headers are in: other rules judge the rows at once.
    setRules({{"Ham", "delete if subject is ham"}});
    expectClientSilent();
    EXPECT_EQ(why(), (Strings{"", "Ham"}));
    EXPECT_EQ(Messages.MarkedCount(), 1);
    setRules({});
    EXPECT_EQ(why(), (Strings{"", ""}));
}

TEST_F(RulesTest, rulesChangedDuringTheHeaderRunJudgeEveryRowAtItsEnd)
{
    setRules({{"Spam", "delete if subject contains spam"}});
    listCount(2);
    header({"Subject: spam"});
    setRules({{"Ham", "delete if subject contains ham"}});
    header({"Subject: ham"});
    EXPECT_EQ(why(), (Strings{"", "Ham"}));
    EXPECT_EQ(View.StatusText(), "2 messages, 1 marked by rules");
}

TEST_F(RulesTest, aFieldIsKeptOnlyWhenARuleReadsIt)
{
    setRules({{"Size", "delete if size larger than 1000"}});
    listCount(1);
    header({"From: a@b", "To: c@d", "X-Spam: yes", "Subject: s"});
    EXPECT_TRUE(Messages.Row(0).Fields().empty());

    setRules({{"To", "delete if to contains c@d"}, {"Spam", "delete if header x-spam is yes"}});
    Session.Disconnect();
    listCount(1);
    header({"From: a@b", "To: c@d", "X-Spam: yes", "Received: by x", "Subject: s"});
    EXPECT_EQ(Messages.Row(0).Fields(), (TMessageRow::TFields{{"To", "c@d"}, {"X-Spam", "yes"}}));
    EXPECT_EQ(why(), Strings{"To"});
}

TEST_F(RulesTest, aFieldTheRulesReadKeepsNoMoreThanCellsDo)
{
    // A header of nearly the TOP answer's budget, in fields a rule reads:
    // each row keeps a bounded part of it, as its From and Subject do.
    setRules({{"Spam", "delete if header x-spam contains yes"}, {"Relay", "delete if header received contains relay"}});
    listCount(1);
    std::vector<std::string> lines = {"X-Spam: yes"};
    for (int i = 0; i < 100; ++i)
        lines.push_back(" " + std::string(4000, 'a'));
    for (int i = 0; i < 100; ++i)
        lines.push_back("Received: from relay" + std::to_string(i) + " " + std::string(4000, 'b'));
    header(lines);
    size_t kept = 0;
    for (const auto &[name, value] : Messages.Row(0).Fields()) {
        EXPECT_LE(value.size(), TMessageList::MaxCellBytes);
        kept += name.size() + value.size();
    }
    EXPECT_LE(kept, TMessageList::MaxFieldBytes);
    EXPECT_EQ(why(), Strings{"Spam"});
}

// A header as the server sends it, and whether the rule marks its row:
// every field is decoded before the rule sees it.
struct TMarkCase
{
    const char *Name;
    Strings Header;
    const char *Rule;
    bool Marked;
};

std::ostream &operator<<(std::ostream &out, const TMarkCase &row)
{
    return out << row.Name;
}

class RulesOnHeaders : public RulesTest, public ::testing::WithParamInterface<TMarkCase>
{
};

TEST_P(RulesOnHeaders, decodesBeforeMatching)
{
    setRules({{"r", GetParam().Rule}});
    listCount(1);
    header(GetParam().Header);
    EXPECT_EQ(Messages.Row(0).Mark == rmDelete, GetParam().Marked);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RulesOnHeaders,
    ::testing::Values(
        TMarkCase{"encodedSubject",
                  {"Subject: =?utf-8?B?Q2hlYXAgcGlsbHM=?="},
                  "delete if subject contains cheap pills",
                  true},
        TMarkCase{
            "encodedWordsNotRaw", {"Subject: =?utf-8?B?Q2hlYXAgcGlsbHM=?="}, "delete if subject contains utf-8", false},
        TMarkCase{"latin1Subject", {"Subject: =?iso-8859-1?Q?R=C9UNION?="}, "delete if subject is réunion", true},
        TMarkCase{"encodedFromName",
                  {"From: =?utf-8?Q?Spam_K=C3=B6nig?= <k@spam.example>"},
                  "delete if from contains spam könig",
                  true},
        TMarkCase{"encodedTo", {"To: =?utf-8?Q?J=C3=BCrgen?= <j@x.org>"}, "delete if to matches ^jürgen <", true},
        TMarkCase{"encodedHeader", {"X-Note: =?utf-8?Q?gr=C3=BC=C3=9Fe?="}, "delete if header x-note is grüße", true},
        TMarkCase{"foldedSubject", {"Subject: cheap", "\tpills"}, "delete if subject is cheap\tpills", true},
        TMarkCase{"dateAge", {"Date: Fri, 1 Nov 2020 12:00:00 +0000"}, "delete if age older than 60 days", true},
        TMarkCase{"dateAgeYoung", {"Date: Fri, 1 Dec 2020 12:00:00 +0000"}, "delete if age older than 60 days", false},
        TMarkCase{"noDateNoAge", {"Subject: x"}, "delete if age older than 1 days", false}),
    [](const ::testing::TestParamInfo<TMarkCase> &row) { return std::string(row.param.Name); });

} // namespace
