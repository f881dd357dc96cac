/*
 * Checks the small text helpers: picking a word by number, cutting text into pieces, wording a
 * count, and reading integers. Both cutting helpers treat a run of delimiters as one, so neither
 * yields an empty piece between two of them. Integers are read by two functions that must agree:
 * ParseInteger reports failure as an empty optional, and ParseIntegerOrRaise throws EConvertError
 * for the same text.
 */
#include "decode/TextUtils.h"
#include "decode/Exception.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct WordCase
{
    const char *name;
    std::string text;
    // Counts from 1. Zero, negative and too large numbers all give an empty string rather than an
    // error.
    int n;
    char delimiter;
    std::string expected;
};

class ExtractWordTest : public ::testing::TestWithParam<WordCase>
{
};

TEST_P(ExtractWordTest, picksTheNthWord)
{
    const WordCase &c = GetParam();
    EXPECT_EQ(ExtractWord(c.text, c.n, c.delimiter), c.expected);
}

// With "1.2..3" the third word is "3", because the two dots enclose no word, and a fourth does not
// exist. Only the given delimiter separates: a tab stays inside a word when the delimiter is a
// blank.
INSTANTIATE_TEST_SUITE_P(
    Words, ExtractWordTest,
    ::testing::Values(WordCase{"statCount", "+OK 3 320", 2, ' ', "3"}, WordCase{"runsOfBlanks", "  a  b ", 2, ' ', "b"},
                      WordCase{"headerName", "From: x", 1, ':', "From"}, WordCase{"leadingColon", ":a:b", 1, ':', "a"},
                      WordCase{"emptyText", "", 1, ' ', ""}, WordCase{"wordZero", "abc", 0, ' ', ""},
                      WordCase{"wordPastEnd", "abc", 2, ' ', ""}, WordCase{"negativeWord", "abc", -1, ' ', ""},
                      WordCase{"emptyFieldIsNoWord", "1.2..3", 3, '.', "3"},
                      WordCase{"fourthOfThree", "1.2..3", 4, '.', ""},
                      WordCase{"delimiterAbsent", "a b", 1, '.', "a b"},
                      WordCase{"tabIsNoBlank", "a\tb c", 1, ' ', "a\tb"},
                      WordCase{"onlyDelimiters", "...", 1, '.', ""}),
    [](const auto &testCase) { return testCase.param.name; });

struct SplitCase
{
    const char *name;
    std::string text;
    char delimiter;
    // When true, a delimiter between double quotes does not cut, and the quotes stay in the piece.
    // A quote without a partner reaches to the end of the text.
    bool quotes;
    std::vector<std::string> expected;
};

class SplitTextTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitTextTest, cutsIntoPieces)
{
    const SplitCase &c = GetParam();
    EXPECT_EQ(SplitText(c.text, c.delimiter, c.quotes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, SplitTextTest,
    ::testing::Values(SplitCase{"empty", "", ' ', false, {}}, SplitCase{"onlyDelimiters", "   ", ' ', false, {}},
                      SplitCase{"encodedWord", "iso-8859-1?Q?=E9t=E9", '?', false, {"iso-8859-1", "Q", "=E9t=E9"}},
                      SplitCase{"leadingDelimiterSkipped", "?Q?abc", '?', false, {"Q", "abc"}},
                      SplitCase{"quotesHonoured", "a \"b c\" d", ' ', true, {"a", "\"b c\"", "d"}},
                      SplitCase{"quotesIgnored", "a \"b c\" d", ' ', false, {"a", "\"b", "c\"", "d"}},
                      SplitCase{"unpairedQuoteRunsToEnd", "a \"b c d", ' ', true, {"a", "\"b c d"}},
                      SplitCase{"dateTokens", " 14 Nov  2000 ", ' ', false, {"14", "Nov", "2000"}}),
    [](const auto &testCase) { return testCase.param.name; });

TEST(CountPhraseTest, givesNoOneOrMany)
{
    EXPECT_EQ(CountPhrase(1, "message", "messages"), "1 message");
    EXPECT_EQ(CountPhrase(0, "message", "messages"), "no messages");
    // A negative count is worded like zero, so no minus sign shows up in the phrase.
    EXPECT_EQ(CountPhrase(-3, "message", "messages"), "no messages");
    EXPECT_EQ(CountPhrase(137, "message", "messages"), "137 messages");
    EXPECT_EQ(CountPhrase(2147483647, "message", "messages"), "2147483647 messages");
}

struct IntegerCase
{
    const char *name;
    std::string text;
    // Empty when the text must be refused, which keeps a failure apart from a valid 0.
    std::optional<int32_t> expected;
};

class ParseIntegerTest : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P(ParseIntegerTest, convertsOrRefuses)
{
    const IntegerCase &c = GetParam();
    EXPECT_EQ(ParseInteger(c.text), c.expected);
    if (c.expected) {
        EXPECT_EQ(ParseIntegerOrRaise(c.text), *c.expected);
    } else {
        // Caught by hand instead of with EXPECT_THROW so that the message can be compared too.
        // Without the ADD_FAILURE a call that returned normally would pass unnoticed.
        try {
            ParseIntegerOrRaise(c.text);
            ADD_FAILURE() << "no conversion failure";
        } catch (const EConvertError &error) {
            // The message quotes the text untrimmed, so a trailing blank shows up as '110 '.
            EXPECT_EQ(std::string(error.what()), "'" + c.text + "' is not a valid integer value");
        }
    }
}

// Hex and decimal have different limits. "$6E" is 6 * 16 + 14 = 110, and eight hex digits may fill
// all 32 bits, so "$FFFFFFFF" becomes -1. Nine significant digits are refused, yet "$000000001"
// passes because leading zeros do not count. Decimal text has to fit the signed range, so
// 2147483648 is refused. A sign goes with decimal only, and blanks are accepted only in front.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ParseIntegerTest,
    ::testing::Values(
        IntegerCase{"plain", "110", 110}, IntegerCase{"leadingBlank", " 110", 110},
        IntegerCase{"plusSign", "+110", 110}, IntegerCase{"leadingZeros", "00110", 110},
        IntegerCase{"dollarHex", "$6E", 110}, IntegerCase{"xHex", "x6E", 110}, IntegerCase{"zeroXHex", "0X6E", 110},
        IntegerCase{"zero", "0", 0}, IntegerCase{"minusZero", "-0", 0},
        IntegerCase{"smallest", "-2147483648", INT32_MIN}, IntegerCase{"largest", "2147483647", INT32_MAX},
        IntegerCase{"hexAllOnes", "$FFFFFFFF", -1}, IntegerCase{"hexLeadingZerosNotCounted", "$000000001", 1},
        IntegerCase{"empty", "", std::nullopt}, IntegerCase{"blanksOnly", "   ", std::nullopt},
        IntegerCase{"trailingBlank", "110 ", std::nullopt}, IntegerCase{"leadingTab", "\t110", std::nullopt},
        IntegerCase{"exponent", "1e3", std::nullopt}, IntegerCase{"trailingLetter", "110a", std::nullopt},
        IntegerCase{"bareX", "x", std::nullopt}, IntegerCase{"signedHex", "-$10", std::nullopt},
        IntegerCase{"plusHex", "+0x10", std::nullopt}, IntegerCase{"oneAboveLargest", "2147483648", std::nullopt},
        IntegerCase{"oneBelowSmallest", "-2147483649", std::nullopt},
        IntegerCase{"nineHexDigits", "$100000000", std::nullopt}, IntegerCase{"signOnly", "-", std::nullopt},
        IntegerCase{"hugeDecimal", "99999999999999999999", std::nullopt}),
    [](const auto &testCase) { return testCase.param.name; });

} // namespace
