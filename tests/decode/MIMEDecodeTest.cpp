#include "decode/MIMEDecode.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct TDecodeRow
{
    const char *Name;
    std::string Value;
    std::string Expected;
};

// Googletest calls this to show the parameter; without it the struct would appear as a dump of its
// bytes.
void PrintTo(const TDecodeRow &row, std::ostream *os)
{
    *os << row.Value;
}

class DecodeHeaderTextTest : public testing::TestWithParam<TDecodeRow>
{
};

TEST_P(DecodeHeaderTextTest, decodesValue)
{
    EXPECT_EQ(DecodeHeaderText(GetParam().Value), GetParam().Expected);
}

// Hex escapes are split off ("\xE9" "t") where a hex digit follows them.
INSTANTIATE_TEST_SUITE_P(
    Values, DecodeHeaderTextTest,
    testing::Values(
        TDecodeRow{"plainTextUnchanged", "Hello", "Hello"}, TDecodeRow{"emptyValue", "", ""},
        TDecodeRow{"loneEndMarkerIsText", "why?= not", "why?= not"},
        TDecodeRow{"qLatin1Byte", "=?iso-8859-1?Q?Caf=E9?=", "Caf\xE9"},
        TDecodeRow{"lowerQAndLeadingEncodedByte", "=?iso-8859-1?q?=E7a_va?=",
                   "\xE7"
                   "a va"},
        TDecodeRow{"bKeepsUtf8BytesAndSurroundingText", "Re: =?utf-8?B?w6k=?= ok", "Re: \xC3\xA9 ok"},
        TDecodeRow{"blanksBetweenWordsDropped", "=?a?Q?x?= \t =?a?Q?y?=", "xy"},
        TDecodeRow{"blankBetweenWordAndTextKept", "=?a?Q?x?= y =?a?Q?z?=", "x y z"},
        TDecodeRow{"endMarkerBeforeStartIsText", "why?= =?a?Q?x?=", "why?= x"},
        TDecodeRow{"restAfterWordAppended", "=?a?Q?x?=rest", "xrest"},
        TDecodeRow{"onlyFirstLetterOfEncodingCounts", "=?a?Base64?QUJD?=", "ABC"},
        TDecodeRow{"charsetCompareIsCaseSensitive", "=?vumb?Q?abc?=", "abc"},
        TDecodeRow{"qEncodedQuestionMark", "=?a?Q?a=3Fb?=", "a?b"}, TDecodeRow{"bWholeGroup", "=?a?B?QUJD?=", "ABC"},
        TDecodeRow{"bUnfinishedGroupDropped", "=?a?B?QUJ?=", ""}, TDecodeRow{"fourthFieldIgnored", "=?a?Q?x?y?=", "x"},
        TDecodeRow{"runOfQuestionMarksIsOneSeparator", "=?a??Q?x?=", "x"},
        // Real header values, as the mailers write them.
        TDecodeRow{"outlookSubjectLatin1", "=?iso-8859-1?Q?R=E9union_d=27=E9quipe?=",
                   "R\xE9"
                   "union d'\xE9"
                   "quipe"},
        TDecodeRow{"outlookFromQuotedName", "\"=?Windows-1252?Q?M=FCller=2C_J=FCrgen?=\" <j.mueller@example.de>",
                   "\"M\xFCller, J\xFCrgen\" <j.mueller@example.de>"},
        TDecodeRow{"thunderbirdLowerCaseHex", "=?UTF-8?Q?Gr=c3=bc=c3=9fe_aus_Berlin?=",
                   "Gr\xC3\xBC\xC3\x9F"
                   "e aus Berlin"},
        TDecodeRow{"gmailSubjectBase64", "=?UTF-8?B?w5xiZXJwcsO8ZnVuZw==?=",
                   "\xC3\x9C"
                   "berpr\xC3\xBC"
                   "fung"},
        TDecodeRow{"gmailFromBase64Name", "=?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <juergen@gmail.com>",
                   "J\xC3\xBCrgen M\xC3\xBCller <juergen@gmail.com>"},
        TDecodeRow{"appleMailFoldedWords",
                   "=?utf-8?Q?Caf=C3=A9_=E2=98=95?= =?utf-8?Q?_am_Montag?=", "Caf\xC3\xA9 \xE2\x98\x95 am Montag"},
        TDecodeRow{"muttBase64", "=?utf-8?B?w4RyZ2VyIG1pdCBkZW0gRHJ1Y2tlcg==?=", "\xC3\x84rger mit dem Drucker"},
        TDecodeRow{"brokenMissingPaddingDropsLastGroup", "=?UTF-8?B?w5xiZXJwcsO8ZnVuZw?=",
                   "\xC3\x9C"
                   "berpr\xC3\xBC"
                   "fun"},
        TDecodeRow{"brokenRawEightBitUnchanged",
                   "Gr\xC3\xBC\xC3\x9F"
                   "e",
                   "Gr\xC3\xBC\xC3\x9F"
                   "e"},
        TDecodeRow{"brokenLiteralBlanksInQ", "=?iso-8859-1?Q?Hallo Welt?=", "Hallo Welt"},
        TDecodeRow{"brokenRawQuestionMarkEndsText", "=?utf-8?Q?Warum?_Darum?=", "Warum"},
        TDecodeRow{"brokenWordGluedToText", "Re:=?utf-8?q?Antwort?=", "Re:Antwort"}),
    [](const auto &testCase) { return std::string(testCase.param.Name); });

// "<class>: <message>" of what DecodeHeaderText raised, or the result.
std::string Outcome(const std::string &value)
{
    // Turning class and message into one string lets a single comparison check both. The "result:
    // " prefix keeps decoded text from passing as an error, and an exception of another type is
    // left to escape, which fails the test.
    try {
        return "result: " + DecodeHeaderText(value);
    } catch (const EMIMEError &e) {
        return std::string("EMIMEError: ") + e.what();
    } catch (const EListIndexError &e) {
        return std::string("EListIndexError: ") + e.what();
    }
}

struct TFailRow
{
    const char *Name;
    std::string Value;
    std::string Expected;
};

void PrintTo(const TFailRow &row, std::ostream *os)
{
    *os << row.Value;
}

class DecodeHeaderTextFailureTest : public testing::TestWithParam<TFailRow>
{
};

TEST_P(DecodeHeaderTextFailureTest, raisesNamedError)
{
    EXPECT_EQ(Outcome(GetParam().Value), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DecodeHeaderTextFailureTest,
    testing::Values(TFailRow{"unknownEncoding", "=?a?X?abc?=", "EMIMEError: Unknown encoding"},
                    TFailRow{"encodingCheckedBeforeCharset", "=?Vumb?X?abc?=", "EMIMEError: Unknown encoding"},
                    TFailRow{"encodingCheckedBeforeMissingText", "=?a?X?\?=", "EMIMEError: Unknown encoding"},
                    TFailRow{"emptyCharsetShiftsFields", "=??Q?abc?=", "EMIMEError: Unknown encoding"},
                    TFailRow{"refusedCharset", "=?Vumb?Q?abc?=", "EMIMEError: Unsupported character set"},
                    TFailRow{"noEndMarker", "=?a?Q?abc", "EMIMEError: Unterminated text"},
                    TFailRow{"startMarkerInText", "abc =? def", "EMIMEError: Unterminated text"},
                    TFailRow{"endMarkerRightAfterEncoding", "=?a?Q?=", "EMIMEError: Unterminated text"},
                    TFailRow{"goodWordThenBrokenOne", "=?a?Q?x?= =?a?Q?y", "EMIMEError: Unterminated text"},
                    TFailRow{"qEqualsWithOneDigit", "=?a?Q?ab=4?=", "EMIMEError: Unexpected end of text"},
                    TFailRow{"qEqualsAtEnd", "=?a?Q?ab=?=", "EMIMEError: Unexpected end of text"},
                    TFailRow{"qBadHexDigit", "=?a?Q?=4G?=", "EMIMEError: Invalid hexadecimal digit"},
                    TFailRow{"noEncodedText", "=?a?Q?\?=", "EListIndexError: List index out of bounds (2)"},
                    TFailRow{"noEncodingField", "=?a??\?=", "EListIndexError: List index out of bounds (1)"},
                    TFailRow{"truncatedByMailer", "Subject =?UTF-8?B?w5xiZXJwcsO8", "EMIMEError: Unterminated text"},
                    TFailRow{"outlookQWithLiteralEquals",
                             "=?iso-8859-1?Q?1+1=2?=", "EMIMEError: Unexpected end of text"}),
    [](const auto &testCase) { return std::string(testCase.param.Name); });

using Segments = std::vector<THeaderSegment>;

// Serves both the strict table and the one that keeps broken words, so the two can be compared row
// by row.
struct TSegmentRow
{
    const char *Name;
    std::string Value;
    // An empty charset marks raw text that stood outside the encoded words; an empty value gives
    // no run at all.
    Segments Expected;
};

void PrintTo(const TSegmentRow &row, std::ostream *os)
{
    *os << row.Value;
}

class DecodeHeaderSegmentsTest : public testing::TestWithParam<TSegmentRow>
{
};

TEST_P(DecodeHeaderSegmentsTest, tagsEachRunWithItsCharset)
{
    EXPECT_EQ(DecodeHeaderSegments(GetParam().Value), GetParam().Expected);
}

// In adjacentWordsOfOneCharsetJoin the first word ends with byte C3 and the second starts with BC.
// Only the joined run holds the whole character, so a caller can convert it in one go. The
// charsets match despite "UTF-8" and "utf-8", and the run keeps the first spelling. Blanks between
// two words are dropped even when their charsets differ, as eachCharsetKeepsItsRun shows.
INSTANTIATE_TEST_SUITE_P(
    Values, DecodeHeaderSegmentsTest,
    testing::Values(
        TSegmentRow{"plainTextIsOneRawRun", "Hello", {{"", "Hello"}}}, TSegmentRow{"emptyValueNoRun", "", {}},
        TSegmentRow{"textAroundWordsIsRaw", "Re: =?koi8-r?Q?=F0?= ok", {{"", "Re: "}, {"koi8-r", "\xF0"}, {"", " ok"}}},
        // A UTF-8 character split over two words, as some mailers write it.
        TSegmentRow{"adjacentWordsOfOneCharsetJoin",
                    "=?UTF-8?Q?Gr=C3?= =?utf-8?Q?=BC=C3=9Fe?=",
                    {{"UTF-8", "Gr\xC3\xBC\xC3\x9F"
                               "e"}}},
        TSegmentRow{"eachCharsetKeepsItsRun",
                    "=?iso-8859-2?Q?=B1?= =?koi8-r?Q?=F0?=",
                    {{"iso-8859-2", "\xB1"}, {"koi8-r", "\xF0"}}},
        TSegmentRow{"languageSuffixLeftOut", "=?UTF-8*de?Q?x?=", {{"UTF-8", "x"}}},
        TSegmentRow{"emptyFieldBeforeCharsetSkipped", "=??utf-8?Q?x?=", {{"utf-8", "x"}}}),
    [](const auto &testCase) { return std::string(testCase.param.Name); });

TEST(DecodeHeaderSegmentsTest, thousandsOfWordsMakeOneRunEach)
{
    // Alternating charsets, so no two neighbours join: the runs grow one by
    // one and the whole stays linear in the value.
    std::string value;
    constexpr int Words = 20000;
    for (int i = 0; i < Words; ++i)
        value += i % 2 == 0 ? " =?a?Q?x?=" : "\t=?b?B?eQ==?=";
    const Segments segments = DecodeHeaderSegments(value);
    // 20000 words give 20000 runs, and the blank before the first word adds one raw run. The
    // blanks and tabs between words add none.
    ASSERT_EQ(segments.size(), size_t{Words} + 1); // the leading blank
    EXPECT_EQ(segments.front(), (THeaderSegment{"", " "}));
    // The last index, 19999, is odd, so the value ends with the B word, whose "eQ==" decodes to
    // "y".
    EXPECT_EQ(segments.back(), (THeaderSegment{"b", "y"}));
    // Each word decodes to one byte, and the leading blank makes it 20001.
    EXPECT_EQ(DecodeHeaderText(value).size(), size_t{Words} + 1);
}

class KeepingBrokenTest : public testing::TestWithParam<TSegmentRow>
{
};

TEST_P(KeepingBrokenTest, keepsTheBrokenWordAsWrittenAndDecodesTheRest)
{
    EXPECT_EQ(DecodeHeaderSegmentsKeepingBroken(GetParam().Value), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, KeepingBrokenTest,
    testing::Values(TSegmentRow{"soundValueAsStrict", "Re: =?a?Q?x?= =?a?Q?y?=", {{"", "Re: "}, {"a", "xy"}}},
                    TSegmentRow{"unknownEncodingBetweenGoodWords",
                                "=?utf-8?Q?Gr=C3=BC=C3=9Fe?= =?utf-8?X?abc?= =?utf-8?Q?aus?=",
                                {{"utf-8", "Gr\xC3\xBC\xC3\x9F"
                                           "e"},
                                 {"", " =?utf-8?X?abc?= "},
                                 {"utf-8", "aus"}}},
                    TSegmentRow{"badQEscapeInAFromName",
                                "J=?utf-8?Q?=C3=BCrgen?= =?iso-8859-1?Q?M=FG?= <j@example.de>",
                                {{"", "J"}, {"utf-8", "\xC3\xBCrgen"}, {"", " =?iso-8859-1?Q?M=FG?= <j@example.de>"}}},
                    TSegmentRow{"unterminatedWordKeepsTheRest",
                                "=?utf-8?B?w6k=?= =?utf-8?B?w5xi",
                                {{"utf-8", "\xC3\xA9"}, {"", " =?utf-8?B?w5xi"}}},
                    TSegmentRow{"missingEncodedText", "=?a?Q?\?= ok =?a?Q?x?=", {{"", "=?a?Q?\?= ok "}, {"a", "x"}}},
                    TSegmentRow{"wordThatLostItsEndMarkerLeavesTheNext",
                                "=?utf-8?Q?bad= =?utf-8?Q?good?= end",
                                {{"", "=?utf-8?Q?bad= "}, {"utf-8", "good"}, {"", " end"}}},
                    TSegmentRow{"loneStartMarkerBeforeAWord", "a =? b =?a?Q?x?=", {{"", "a =? b "}, {"a", "x"}}},
                    // RFC 2047 section 6.1: what does not parse as an
                    // encoded word is ordinary text.
                    TSegmentRow{"strayStartMarkerInASubject", "Is 2+2 =? 4", {{"", "Is 2+2 =? 4"}}},
                    TSegmentRow{"unknownEncodingBeforeText", "=?utf-8?x?abc?= sale", {{"", "=?utf-8?x?abc?= sale"}}},
                    TSegmentRow{"strayStartMarkerWithQuestionMarks",
                                "Why =? who? me?= =?a?Q?x?=",
                                {{"", "Why =? who? me?= "}, {"a", "x"}}}),
    [](const auto &testCase) { return std::string(testCase.param.Name); });

TEST(KeepingBrokenTest, refusedCharsetStillRaises)
{
    // A refused charset is not treated as a broken word: the error reaches the caller although
    // good text stands before it and a good word after it. Callers of the tolerant function
    // therefore still have to handle EMIMEError.
    EXPECT_THROW(DecodeHeaderSegmentsKeepingBroken("ok =?Vumb?Q?abc?= =?a?Q?x?="), EMIMEError);
}

TEST(KeepingBrokenTest, aLongBrokenWordIsReadOnce)
{
    // Every "=?" inside the word could start one; each is tried at most once
    // more, so the whole stays linear in the value.
    std::string value = "=?a?X?";
    // Makes 100000 further start markers in a value of about 300000 characters with one end marker
    // at the very end. Scanning to the end from each start would take some 15 billion steps.
    for (int i = 0; i < 100000; ++i)
        value += "=?x";
    value += "?=";
    // No start leads to a valid word, so the value comes back unchanged as one raw run, not as a
    // run per attempt.
    EXPECT_EQ(DecodeHeaderSegmentsKeepingBroken(value), (Segments{{"", value}}));
}

TEST(DecodeBTest, paddingAndZeroBytesEndTheirGroup)
{
    // Two letters carry one byte: Q is 16, and 16 * 4 + 16 / 16 = 65, which is "A".
    EXPECT_EQ(DecodeB("QQ=="), "A");
    EXPECT_EQ(DecodeB("QUI="), "AB");
    // A zero byte in the data ends its group's output, not the text's.
    EXPECT_EQ(DecodeB("AEFCQUJD"), "ABC");
    // The group decodes to 41 40 00 in hex; the zero byte comes last, so the two bytes before it
    // are kept.
    EXPECT_EQ(DecodeB("QUAA"), "A@");
}

TEST(DecodeBTest, skipsBytesOutsideTheAlphabet)
{
    // Skipped bytes do not break up a group: "QU" and "JD" still combine to "ABC" across the
    // blank.
    EXPECT_EQ(DecodeB("QU JD\r\n-*QUJD"), "ABCABC");
    // Plus is 62 and slash is 63, so this group covers the top of the alphabet and gives bytes
    // above 7F, where a signed char could go wrong.
    EXPECT_EQ(DecodeB("+/+/"), "\xFB\xFF\xBF");
}

TEST(DecodeQTest, underscoreIsBlankAndOtherBytesPass)
{
    EXPECT_EQ(DecodeQ("a_b\xFF?"), "a b\xFF?");
    // The length is given because a string built from the literal alone would stop at the zero
    // byte. Here, unlike in DecodeB, a zero byte is ordinary output.
    EXPECT_EQ(DecodeQ("=00=ff=FF"), std::string("\0\xFF\xFF", 3));
}

TEST(HexDigitValueTest, acceptsBothCasesOnly)
{
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('a'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    // Most of these are the direct neighbours of the accepted ranges: slash and colon around the
    // digits, "@" and "G" around the capitals, the backquote and "g" around the small letters. An
    // off-by-one range check would let one through.
    for (const char ch : {'g', 'G', '/', ':', '@', '`', ' ', '\0'})
        EXPECT_THROW(HexDigitValue(ch), EMIMEError) << int(ch);
}

} // namespace
