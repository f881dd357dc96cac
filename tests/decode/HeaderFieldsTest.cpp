/*
 * Checks how a mail header is cut into name and value fields, both as one whole text and line by
 * line. The table rows hand a complete text to ReadHeaderFields and compare the full list, so a
 * missing, extra or reordered field fails. The reader tests feed a THeaderFieldReader single lines
 * without their line breaks: a field comes back only when a later line closes it, and Finish hands
 * over the one still open. The last test passes name filters to ReadHeaderFields and also records
 * which names a filter gets to see.
 */
#include "decode/HeaderFields.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Googletest finds this by argument-dependent lookup, so it has to be in the namespace of
// TMailHeaderField, here the global one. PrintToString quotes and escapes the text, which makes a
// stray tab or carriage return visible in a failure.
void PrintTo(const TMailHeaderField &field, std::ostream *os)
{
    *os << testing::PrintToString(field.Name) << ": " << testing::PrintToString(field.Value);
}

namespace {

struct THeaderRow
{
    // Becomes part of the test's name, so it must be unique in the table and hold just characters
    // googletest accepts there.
    const char *Name;
    std::string Text;
    std::vector<TMailHeaderField> Expected;
};

void PrintTo(const THeaderRow &row, std::ostream *os)
{
    *os << testing::PrintToString(row.Text);
}

class ReadHeaderFieldsTest : public testing::TestWithParam<THeaderRow>
{
};

TEST_P(ReadHeaderFieldsTest, readsFields)
{
    EXPECT_EQ(ReadHeaderFields(GetParam().Text), GetParam().Expected);
}

// A continuation line is joined by dropping the line break and keeping its blanks. In
// continuationOfBlanksOnly "a", " ", a tab and " b" add up to "a \t b": a line holding a blank is
// still a continuation, and only a truly empty line ends the header.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadHeaderFieldsTest,
    testing::Values(
        THeaderRow{"foldedAtBlank", "Subject: a\r\n b", {{"Subject", "a b"}}},
        THeaderRow{"foldedAtTab", "Subject: a\r\n\tb", {{"Subject", "a\tb"}}},
        THeaderRow{"severalContinuationLines",
                   "Subject: a\r\n b\r\n\t c\r\n  d\r\nFrom: e",
                   {{"Subject", "a b\t c  d"}, {"From", "e"}}},
        THeaderRow{"continuationOfBlanksOnly", "Subject: a\r\n \r\n\t\r\n b", {{"Subject", "a \t b"}}},
        THeaderRow{"nameAsWrittenInAnyCase", "sUBJECT: x\r\nfrom: y", {{"sUBJECT", "x"}, {"from", "y"}}},
        THeaderRow{"blanksAndTabsBeforeColon", "Subject \t : x", {{"Subject", "x"}}},
        THeaderRow{"noBlankAfterColon", "Subject:x", {{"Subject", "x"}}},
        THeaderRow{"leadingBlanksAndTabsDroppedTrailingKept", "Subject: \t x y \t", {{"Subject", "x y \t"}}},
        THeaderRow{"valueBeginsOnContinuation", "Subject:\r\n \t x", {{"Subject", "x"}}},
        THeaderRow{"colonInValue", "Subject: Re: a:b", {{"Subject", "Re: a:b"}}},
        THeaderRow{"emptyValue", "Subject:\r\nFrom: a", {{"Subject", ""}, {"From", "a"}}},
        THeaderRow{"valueOfBlanksOnlyIsEmpty", "Subject: \t ", {{"Subject", ""}}},
        THeaderRow{"emptyName", ": x", {{"", "x"}}},
        THeaderRow{"repeatedFieldEachKept", "Subject: a\r\nSubject: b", {{"Subject", "a"}, {"Subject", "b"}}},
        THeaderRow{"lineWithoutColonIgnored", "From: a\r\nno colon\r\nSubject: b", {{"From", "a"}, {"Subject", "b"}}},
        // The line without a colon ends the field: what follows continues nothing.
        THeaderRow{"lineWithoutColonEndsField", "From: a\r\nno colon\r\n b", {{"From", "a"}}},
        THeaderRow{"leadingContinuationDropped", " orphan\r\n\tagain\r\nFrom: a", {{"From", "a"}}},
        THeaderRow{"blankLineEndsHeader", "From: a\r\n b\r\n\r\n c\r\nSubject: d\r\n\r\nDate: e", {{"From", "a b"}}},
        THeaderRow{"blankLineFirst", "\r\nFrom: a", {}},
        THeaderRow{"lineFeedsOnly", "From: a\n b\nSubject: c\n\nDate: d", {{"From", "a b"}, {"Subject", "c"}}},
        // Only the carriage return before a line feed ends a line.
        THeaderRow{
            "bareCarriageReturnsKept", "Subject: a\rb\r\r\nFrom\r: c\r", {{"Subject", "a\rb\r"}, {"From\r", "c\r"}}},
        THeaderRow{"breakAtEndIsNoBlankLine", "From: a\r\n", {{"From", "a"}}}, THeaderRow{"emptyText", "", {}}),
    [](const auto &row) { return std::string(row.param.Name); });

TEST(HeaderFieldReaderTest, deliversFieldOnceTheNextLineShowsItComplete)
{
    THeaderFieldReader reader;
    EXPECT_EQ(reader.Feed("From: a"), std::nullopt);
    EXPECT_EQ(reader.Feed(" b"), std::nullopt);
    EXPECT_EQ(reader.Feed("Subject: c"), (TMailHeaderField{"From", "a b"}));
    // A line without a colon closes Subject but opens nothing, which is why the next Feed has no
    // field to give.
    EXPECT_EQ(reader.Feed("no colon"), (TMailHeaderField{"Subject", "c"}));
    EXPECT_EQ(reader.Feed("Date: d"), std::nullopt);
    // The empty line does two things at once: it delivers the open field and ends the header.
    EXPECT_EQ(reader.Feed(""), (TMailHeaderField{"Date", "d"}));
    EXPECT_TRUE(reader.Ended());
    // Looks like a field but comes after the end of the header, so it is neither delivered here
    // nor left open for Finish.
    EXPECT_EQ(reader.Feed("X: body"), std::nullopt);
    EXPECT_EQ(reader.Finish(), std::nullopt);
}

// An answer that breaks off (or ends without a blank line) still gives the
// field that arrived whole; the reader then reads the next header afresh.
TEST(HeaderFieldReaderTest, finishGivesOpenFieldAndStartsNextHeader)
{
    THeaderFieldReader reader;
    EXPECT_EQ(reader.Feed("Subject: a"), std::nullopt);
    EXPECT_EQ(reader.Feed("\tb"), std::nullopt);
    EXPECT_EQ(reader.Finish(), (TMailHeaderField{"Subject", "a\tb"}));
    // The first call gave the field away, so a second one must not repeat it.
    EXPECT_EQ(reader.Finish(), std::nullopt);

    EXPECT_EQ(reader.Feed(""), std::nullopt);
    EXPECT_EQ(reader.Finish(), std::nullopt);
    // Finish also clears the ended state left by the empty line; otherwise the lines below would
    // be skipped as body.
    EXPECT_FALSE(reader.Ended());
    EXPECT_EQ(reader.Feed(" continues nothing"), std::nullopt);
    EXPECT_EQ(reader.Feed("From: c"), std::nullopt);
    EXPECT_EQ(reader.Finish(), (TMailHeaderField{"From", "c"}));
}

// The fields not asked for are skipped with their continuation lines, which
// must not join the field before them.
TEST(HeaderFieldReaderTest, keepsOnlyNamedFieldsInAnyCase)
{
    const std::string header = "FROM: a\r\n"
                               "X-Long: 1\r\n"
                               " 2\r\n"
                               "subject : b\r\n"
                               " c\r\n"
                               "From-Extra: no\r\n"
                               "Received: d\r\n"
                               "\tfrom e\r\n"
                               "Date: f";
    // The names keep the spelling of the header, not that of the filter. From-Extra is absent
    // because the whole name has to match, not just its beginning.
    const std::vector<TMailHeaderField> expected{{"FROM", "a"}, {"subject", "b c"}, {"Date", "f"}};
    EXPECT_EQ(ReadHeaderFields(header, FieldsNamed({"From", "Subject", "DATE"})), expected);
    // An empty list of names selects nothing; it does not mean "no filter".
    EXPECT_TRUE(ReadHeaderFields(header, FieldsNamed({})).empty());
    // A filter of its own sees the name as written, less the blanks before the colon.
    std::vector<std::string> asked;
    ReadHeaderFields(header, [&asked](std::string_view name) {
        asked.emplace_back(name);
        return false;
    });
    // Nine lines lead to six calls: the three continuation lines follow the decision made for
    // their field and are not asked about.
    EXPECT_EQ(asked, (std::vector<std::string>{"FROM", "X-Long", "subject", "From-Extra", "Received", "Date"}));
}

} // namespace
