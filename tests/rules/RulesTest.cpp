#include "rules/RuleSet.h"
#include "rules/TextMatch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// 1 January 2021, 00:00 UTC, as a date-time value.
constexpr double Now = 44197.0;

TRuleMessage Message()
{
    TRuleMessage message;
    message.Fields = {
        {"From", "Ann Example <Ann@Mail.Example.org>"},
        {"To", "bob@example.net, \"Cé Line\" <celine@example.com>"},
        {"Subject", "Réunion: Cheap PILLS [SPAM] today"},
        {"X-Spam-Flag", "YES"},
        {"X-Mailer", "BulkSender 2.0"},
    };
    message.Size = 5000;
    message.Date = Now - 30;
    return message;
}

struct TRuleCase
{
    const char *Name;
    const char *Text;
    bool Holds;
};

std::ostream &operator<<(std::ostream &out, const TRuleCase &rule)
{
    return out << rule.Name << ": " << rule.Text;
}

class RuleTable : public ::testing::TestWithParam<TRuleCase>
{
};

TEST_P(RuleTable, holdsOrNotForTheMessage)
{
    const TParsedRule parsed = ParseRule("r", GetParam().Text);
    ASSERT_TRUE(parsed.Rule) << parsed.Error;
    EXPECT_EQ(parsed.Rule->Matches(Message(), Now), GetParam().Holds);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RuleTable,
    ::testing::Values(
        // contains, without case by default; Latin-1 letters fold too
        TRuleCase{"containsAnyCase", "delete if subject contains cheap pills", true},
        TRuleCase{"containsAccentedAnyCase", "delete if subject contains RÉUNION", true},
        TRuleCase{"containsMatchingCase", "delete if subject contains \"cheap pills\" matching case", false},
        TRuleCase{"containsMatchingCaseHolds", "delete if subject contains \"PILLS\" matching case", true},
        TRuleCase{"containsAbsentText", "delete if subject contains viagra", false},
        // is: the whole value; for From and To any one address
        TRuleCase{"isWholeSubject", "delete if subject is \"réunion: cheap pills [spam] today\"", true},
        TRuleCase{"isPartOfSubject", "delete if subject is cheap", false},
        TRuleCase{"isAddressOfFrom", "keep if from is ann@mail.example.org", true},
        TRuleCase{"isWholeFrom", "keep if from is ann example <ann@mail.example.org>", true},
        TRuleCase{"isOtherAddress", "keep if from is nn@mail.example.org", false},
        TRuleCase{"isSecondAddressOfTo", "keep if to is CELINE@example.com", true},
        // ends with: a domain, at its boundary
        TRuleCase{"endsWithDomain", "delete if from ends with example.org", true},
        TRuleCase{"endsWithWholeDomain", "delete if from ends with mail.example.org", true},
        TRuleCase{"endsWithPartOfLabel", "delete if from ends with ample.org", false},
        TRuleCase{"endsWithAtDomain", "delete if from ends with @mail.example.org", true},
        TRuleCase{"endsWithAtParentDomain", "delete if from ends with @example.org", false},
        TRuleCase{"endsWithDomainOfTo", "delete if to ends with example.net", true},
        TRuleCase{"endsWithSubject", "delete if subject ends with TODAY", true},
        // a regular expression, searched anywhere, without case by default
        TRuleCase{"matchesExpression", "delete if subject matches \\[spam\\]", true},
        TRuleCase{"matchesAnchored", "delete if subject matches ^cheap", false},
        TRuleCase{"matchesCountedRepetition", "delete if subject matches \\[spa{1,3}m\\]", true},
        TRuleCase{"matchesMatchingCase", "delete if subject matches \"\\[spam\\]\" matching case", false},
        TRuleCase{"matchesFrom", "delete if from matches ^ann .*example\\.org>$", true},
        // any named header, its name in any case
        TRuleCase{"headerIs", "delete if header x-spam-flag is yes", true},
        TRuleCase{"headerColonAfterName", "delete if header X-Mailer: contains bulksender", true},
        TRuleCase{"headerAbsent", "delete if header X-Virus contains yes", false},
        TRuleCase{"headerAbsentIsEmpty", "delete if header X-Virus is \"\"", false},
        // size: strictly larger or smaller
        TRuleCase{"largerThanLess", "delete if size larger than 4999", true},
        TRuleCase{"largerThanSame", "delete if size larger than 5000", false},
        TRuleCase{"smallerThanSame", "delete if size smaller than 5000", false},
        TRuleCase{"smallerThanMore", "delete if size smaller than 5001", true},
        TRuleCase{"largerThanKilobytes", "delete if size larger than 4 KB", true},
        TRuleCase{"largerThanKilobytesAttached", "delete if size larger than 5KB", false},
        TRuleCase{"smallerThanMegabyte", "delete if size smaller than 1 MB", true},
        // age: strictly older, by Date
        TRuleCase{"olderThanLess", "delete if age older than 29 days", true},
        TRuleCase{"olderThanSame", "delete if age older than 30 days", false},
        TRuleCase{"olderThanMore", "delete if age older than 31", false},
        // the words in any case, "if" left out, an account named
        TRuleCase{"wordsInCapitals", "DELETE IF SUBJECT CONTAINS pills", true},
        TRuleCase{"withoutIf", "delete subject contains pills", true},
        TRuleCase{"forAnAccount", "for ann@pop.example: delete if subject contains pills", true},
        TRuleCase{"quotedWithQuotes", "delete if subject contains \"\"\"cheap\"\"\"", false},
        TRuleCase{"quotedBlanks", "delete if subject contains \" [spam] \"", true}),
    [](const ::testing::TestParamInfo<TRuleCase> &row) { return std::string(row.param.Name); });

TEST(RuleTest, sizeAndAgeNeedWhatTheyTest)
{
    TRuleMessage unread;
    for (const char *text : {"delete if size smaller than 10", "delete if age older than 0 days",
                             "delete if subject is \"\"", "delete if from contains @"}) {
        const TParsedRule parsed = ParseRule("r", text);
        ASSERT_TRUE(parsed.Rule) << text;
        EXPECT_FALSE(parsed.Rule->Matches(unread, Now)) << text;
    }
    // A Date after now is no age.
    TRuleMessage future;
    future.Date = Now + 5;
    EXPECT_FALSE(ParseRule("r", "delete if age older than 0 days").Rule->Matches(future, Now));
}

struct TBadRule
{
    const char *Text;
    const char *Error;
};

class BadRuleTable : public ::testing::TestWithParam<TBadRule>
{
};

TEST_P(BadRuleTable, doesNotParseAndSaysWhy)
{
    const TParsedRule parsed = ParseRule("r", GetParam().Text);
    EXPECT_FALSE(parsed.Rule);
    EXPECT_EQ(parsed.Error, GetParam().Error);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BadRuleTable,
    ::testing::Values(
        TBadRule{"", "a rule begins with \"delete\" or \"keep\""},
        TBadRule{"remove if subject contains x", "a rule begins with \"delete\" or \"keep\""},
        TBadRule{"for", "\"for\" without an account"},
        TBadRule{"delete if body contains x", "a test is of from, to, subject, header, size or age"},
        TBadRule{"delete if subject has x", "a text is compared by \"contains\", \"is\", \"ends with\" or \"matches\""},
        TBadRule{"delete if subject ends in x",
                 "a text is compared by \"contains\", \"is\", \"ends with\" or \"matches\""},
        TBadRule{"delete if subject contains", "no text to compare with"},
        TBadRule{"delete if subject contains \"\"", "no text to compare with"},
        TBadRule{"delete if subject contains \"open", "a quote without its end"},
        TBadRule{"delete if subject contains \"x\" y", "\"y\" after the text"},
        TBadRule{"delete if subject matches ([a-", "the regular expression is not well formed"},
        TBadRule{"delete if subject matches a{2,1}", "the regular expression is not well formed"},
        TBadRule{"delete if subject matches a{99990}",
                 "the regular expression repeats too much (4096 repetitions in all at most)"},
        TBadRule{"delete if subject matches (a{100}){100}",
                 "the regular expression repeats too much (4096 repetitions in all at most)"},
        TBadRule{"delete if subject matches (a)\\1", "a regular expression cannot refer back to a group (\\1)"},
        TBadRule{"delete if header", "\"header\" without a field name"},
        TBadRule{"delete if size bigger than 5", "size is \"larger than\" or \"smaller than\" a number"},
        TBadRule{"delete if size larger than five", "a size is a whole number, with bytes, KB or MB after it"},
        TBadRule{"delete if size larger than -5", "a size is a whole number, with bytes, KB or MB after it"},
        TBadRule{"delete if size larger than 5 GB", "a size is a whole number, with bytes, KB or MB after it"},
        TBadRule{"delete if size larger than 99999999999999999999",
                 "a size is a whole number, with bytes, KB or MB after it"},
        TBadRule{"delete if age older than 3 weeks", "an age is a whole number of days"},
        TBadRule{"delete if age newer than 3", "age is \"older than\" a number of days"}));

TEST(RuleSetTest, keepBeatsDeleteWhateverTheOrder)
{
    const TRuleSet rules({
        {"Spam", "delete if subject contains pills"},
        {"Big", "delete if size larger than 100"},
        {"Ann", "keep if from is ann@mail.example.org"},
    });
    EXPECT_EQ(rules.Evaluate(Message(), Now), (TRuleVerdict{TRuleVerdict::Keep, "Ann"}));

    TRuleMessage stranger = Message();
    stranger.Fields[0].second = "eve@spam.example";
    // The first delete rule that holds names the verdict.
    EXPECT_EQ(rules.Evaluate(stranger, Now), (TRuleVerdict{TRuleVerdict::Delete, "Spam"}));
    stranger.Fields[2].second = "Hello";
    EXPECT_EQ(rules.Evaluate(stranger, Now), (TRuleVerdict{TRuleVerdict::Delete, "Big"}));
    stranger.Size = 10;
    EXPECT_EQ(rules.Evaluate(stranger, Now), TRuleVerdict{});
}

TEST(RuleSetTest, badRuleIsKeptWithItsReasonAndTakesNoPart)
{
    const TRuleSet rules({
        {"Broken", "delete if subject matches (unclosed"},
        {"Spam", "delete if subject contains pills"},
    });
    ASSERT_EQ(rules.Problems().size(), 1u);
    EXPECT_EQ(rules.Problems()[0].Entry, (TRuleEntry{"Broken", "delete if subject matches (unclosed"}));
    EXPECT_EQ(rules.Problems()[0].Error, "the regular expression is not well formed");
    EXPECT_EQ(rules.Parsed().size(), 1u);
    EXPECT_EQ(rules.Evaluate(Message(), Now), (TRuleVerdict{TRuleVerdict::Delete, "Spam"}));
}

TEST(RuleSetTest, accountRulesApplyToTheirAccountOnly)
{
    const TRuleSet rules({
        {"Everyone", "delete if subject contains nothing-here"},
        {"Ann's", "for ann@pop.example delete if subject contains pills"},
        {"Bob's", "for bob@pop.example: keep if subject contains pills"},
    });
    EXPECT_EQ(rules.For("ann@pop.example").Evaluate(Message(), Now), (TRuleVerdict{TRuleVerdict::Delete, "Ann's"}));
    EXPECT_EQ(rules.For("bob@pop.example").Evaluate(Message(), Now), (TRuleVerdict{TRuleVerdict::Keep, "Bob's"}));
    EXPECT_EQ(rules.For("eve@pop.example").Evaluate(Message(), Now), TRuleVerdict{});
    EXPECT_EQ(rules.For("eve@pop.example").Parsed().size(), 1u);
}

TEST(RuleSetTest, namesTheFieldsItReads)
{
    const TRuleSet rules({
        {"a", "delete if to contains x"},
        {"b", "delete if header X-Spam-Flag is yes"},
        {"c", "delete if size larger than 1"},
        {"d", "delete if from is x@y"},
    });
    EXPECT_EQ(rules.FieldNames(), (std::set<std::string>{"from", "to", "x-spam-flag"}));
}

TEST(RuleTest, expressionSeesTheStartOfALongValueInBoundedTime)
{
    TRuleMessage message;
    message.Fields = {{"Subject", std::string(100000, 'a') + "tail"}};
    EXPECT_TRUE(ParseRule("r", "delete if subject matches ^(a|b)+").Rule->Matches(message, Now));
    // Exponential for a backtracking matcher.
    EXPECT_FALSE(ParseRule("r", "delete if subject matches (a*)*b").Rule->Matches(message, Now));
    EXPECT_FALSE(ParseRule("r", "delete if subject matches tail").Rule->Matches(message, Now));
    EXPECT_TRUE(ParseRule("r", "delete if subject ends with tail").Rule->Matches(message, Now));
}

TEST(RuleTest, quotedTextReadsBackAsWritten)
{
    const std::string text = "Say \"hi\" \\d+ ";
    const TParsedRule parsed = ParseRule("r", "keep if subject is " + QuotedRuleText(text) + " matching case");
    ASSERT_TRUE(parsed.Rule) << parsed.Error;
    EXPECT_EQ(parsed.Rule->Text, text);
    EXPECT_TRUE(parsed.Rule->MatchCase);
}

TEST(TextMatchTest, addressesOfAField)
{
    EXPECT_EQ(AddressesIn("Ann <ann@x.org>, \"B, C\" <bc@y.org>"), (std::vector<std::string>{"ann@x.org", "bc@y.org"}));
    EXPECT_EQ(AddressesIn("ann@x.org (Ann), \"bob@y.org\""), (std::vector<std::string>{"ann@x.org", "bob@y.org"}));
    EXPECT_EQ(AddressesIn("undisclosed-recipients:;"), std::vector<std::string>{});
    EXPECT_EQ(FoldCase("ÀÉÎ×Þ ABC"), "àéî×þ abc");
}

} // namespace
