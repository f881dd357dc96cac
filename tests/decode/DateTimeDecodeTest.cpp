#include "decode/DateTimeDecode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

namespace {

// Wraps a fixed bias as the callback the decoder asks for. It is in minutes and positive to the
// west: 300 turns 10:00 GMT into 05:00 local time.
std::function<int()> Bias(int minutes)
{
    return [minutes] { return minutes; };
}

// The widths are minimums: year 23 prints as "0023", and year 10000 keeps its five digits.
std::string Format(const TDateTimeParts &p)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                  p.Second, p.Millisecond);
    return text;
}

// The local time DecodeMailDate gives, as "yyyy-mm-dd hh:mm:ss.zzz", or the
// class and message of what it raised.
std::string Outcome(const std::string &value, int bias)
{
    // The name of the class is part of the text, so a row with the right message from the wrong
    // class fails. An exception of another type isn't caught here and fails the test by itself.
    try {
        return Format(DecodeDateTimeParts(DecodeMailDate(value, Bias(bias))));
    } catch (const EDateTimeError &e) {
        return std::string("EDateTimeError: ") + e.what();
    } catch (const EConvertError &e) {
        return std::string("EConvertError: ") + e.what();
    }
}

struct TDateRow
{
    // Becomes the end of the test's name, so it must be unique in the table and made of characters
    // GoogleTest accepts there, such as letters and digits.
    const char *Name;
    std::string Value;
    int Bias;
    std::string Expected;
};

// GoogleTest finds this by the type's namespace and uses it when it prints a parameter; without it
// a failure would show the row as raw bytes.
void PrintTo(const TDateRow &row, std::ostream *os)
{
    *os << row.Value << " (bias " << row.Bias << ")";
}

class DecodeMailDateTest : public testing::TestWithParam<TDateRow>
{
};

// Rows with two faults pin down the order of the checks: "x nov" must complain about the day and
// not the month, and 31 Feb at 24:00 about the date and not the time.
TEST_P(DecodeMailDateTest, decodesToLocalStandardTime)
{
    EXPECT_EQ(Outcome(GetParam().Value, GetParam().Bias), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DecodeMailDateTest,
    testing::Values(
        TDateRow{"numericZoneEastBias", "Tue, 14 Nov 2000 10:00:00 -0500", -120, "2000-11-14 17:00:00.000"},
        TDateRow{"noWeekdayGmt", "14 Nov 2000 10:00:00 GMT", 0, "2000-11-14 10:00:00.000"},
        TDateRow{"movesToPreviousDay", "Wed, 1 Nov 2000 00:30:00 +0200", 0, "2000-10-31 22:30:00.000"},
        TDateRow{"movesToNextYear", "Fri, 31 Dec 1999 23:30:00 -0100", 0, "2000-01-01 00:30:00.000"},
        TDateRow{"namedZoneWithoutSeconds", "Tue, 14 Nov 2000 10:00 EST", 0, "2000-11-14 15:00:00.000"},
        TDateRow{"hoursOnly", "Tue, 14 Nov 2000 10 GMT", 0, "2000-11-14 10:00:00.000"},
        TDateRow{"sixthTokenIgnored", "Tue, 14 Nov 2000 10:00:00 +0000 (GMT)", 0, "2000-11-14 10:00:00.000"},
        TDateRow{"extraBlanksSeparateOnce", "  Tue,  14 Nov   2000 10:00:00  GMT  ", 0, "2000-11-14 10:00:00.000"},
        // RFC 5322 section 4.3 on years of two and three digits.
        TDateRow{"twoDigitYear99", "Tue, 14 Nov 99 10:00:00 GMT", 0, "1999-11-14 10:00:00.000"},
        TDateRow{"twoDigitYear50", "Sat, 14 Jan 50 10:00:00 GMT", 0, "1950-01-14 10:00:00.000"},
        TDateRow{"twoDigitYear49", "Thu, 14 Jan 49 10:00:00 GMT", 0, "2049-01-14 10:00:00.000"},
        TDateRow{"twoDigitYear23", "Mon, 2 Jan 23 10:00:00 +0000", 0, "2023-01-02 10:00:00.000"},
        TDateRow{"twoDigitYear00", "Tue, 14 Nov 00 10:00:00 GMT", 0, "2000-11-14 10:00:00.000"},
        TDateRow{"threeDigitYear", "Mon, 2 Jan 123 10:00:00 +0000", 0, "2023-01-02 10:00:00.000"},
        TDateRow{"fourDigitYearAsWritten", "Sun, 2 Jan 0023 10:00:00 +0000", 0, "0023-01-02 10:00:00.000"},
        TDateRow{"signedYearAsWritten", "Sun, 2 Jan +23 10:00:00 +0000", 0, "0023-01-02 10:00:00.000"},
        TDateRow{"leapDay", "Tue, 29 Feb 2000 12:00:00 GMT", 0, "2000-02-29 12:00:00.000"},
        TDateRow{"weekdayNotExamined", "Xyz, 14 Nov 2000 10:00:00 GMT", 0, "2000-11-14 10:00:00.000"},
        TDateRow{"halfHourZone", "Tue, 14 Nov 2000 10:00:00 -0030", 0, "2000-11-14 10:30:00.000"},
        TDateRow{"zoneNumberWithoutRange", "Tue, 14 Nov 2000 10:00:00 +9999", 0, "2000-11-10 05:21:00.000"},
        TDateRow{"militaryA", "Tue, 14 Nov 2000 10:00:00 A", 0, "2000-11-14 11:00:00.000"},
        TDateRow{"militaryM", "Tue, 14 Nov 2000 10:00:00 M", 0, "2000-11-14 22:00:00.000"},
        TDateRow{"militaryN", "Tue, 14 Nov 2000 10:00:00 N", 0, "2000-11-14 09:00:00.000"},
        TDateRow{"militaryY", "Tue, 14 Nov 2000 10:00:00 Y", 0, "2000-11-13 22:00:00.000"},
        TDateRow{"militaryZ", "Tue, 14 Nov 2000 10:00:00 Z", 0, "2000-11-14 10:00:00.000"},
        TDateRow{"universalTimeUT", "Tue, 14 Nov 2000 10:00:00 UT", 0, "2000-11-14 10:00:00.000"},
        TDateRow{"universalTimeUTC", "Mon, 03 Jun 2019 08:15:42 UTC", -60, "2019-06-03 09:15:42.000"},
        TDateRow{"westBias", "Tue, 14 Nov 2000 10:00:00 GMT", 300, "2000-11-14 05:00:00.000"},
        // Real Date values, as the mailers write them.
        TDateRow{"outlook", "Mon, 3 Jun 2019 08:15:42 +0000", -120, "2019-06-03 10:15:42.000"},
        TDateRow{"thunderbird", "Tue, 4 Jun 2019 17:02:11 +0200", -60, "2019-06-04 16:02:11.000"},
        TDateRow{"gmailWithComment", "Wed, 5 Jun 2019 09:30:00 -0700 (PDT)", 0, "2019-06-05 16:30:00.000"},
        TDateRow{"appleMail", "Thu, 6 Jun 2019 12:00:00 +0100", 300, "2019-06-06 06:00:00.000"},
        TDateRow{"mutt", "Fri, 7 Jun 2019 23:59:59 +0200", -60, "2019-06-07 22:59:59.000"},
        TDateRow{"oldMailerNamedDaylightZone", "Sat, 8 Jun 2019 1:02:03 EDT", 0, "2019-06-08 05:02:03.000"},
        TDateRow{"leadingZeroDay", "Mon, 03 Jun 2019 08:15:42 +0000", 0, "2019-06-03 08:15:42.000"},
        // RFC 5322: names in any case, and a tab is a blank.
        TDateRow{"lowerCaseMonth", "Tue, 14 nov 2000 10:00:00 GMT", 0, "2000-11-14 10:00:00.000"},
        TDateRow{"upperCaseMonth", "Tue, 14 NOV 2000 10:00:00 GMT", 0, "2000-11-14 10:00:00.000"},
        TDateRow{"zoneLowerCaseUTC", "Mon, 03 Jun 2019 08:15:42 utc", 0, "2019-06-03 08:15:42.000"},
        TDateRow{"zoneLowerCaseGmt", "Mon, 03 Jun 2019 08:15:42 gmt", 0, "2019-06-03 08:15:42.000"},
        TDateRow{"zoneMixedCaseUT", "Mon, 03 Jun 2019 08:15:42 Ut", 0, "2019-06-03 08:15:42.000"},
        TDateRow{"zoneLowerCase", "Tue, 14 Nov 2000 10:00:00 est", 0, "2000-11-14 15:00:00.000"},
        TDateRow{"zoneMixedCaseDaylight", "Sat, 8 Jun 2019 1:02:03 pDt", 0, "2019-06-08 08:02:03.000"},
        TDateRow{"militaryLowerZ", "Tue, 14 Nov 2000 10:00:00 z", 0, "2000-11-14 10:00:00.000"},
        TDateRow{"militaryLowerA", "Tue, 14 Nov 2000 10:00:00 a", 0, "2000-11-14 11:00:00.000"},
        TDateRow{"tabAfterWeekday", "Mon,\t3 Jun 2019 08:15:42 +0000", 0, "2019-06-03 08:15:42.000"},
        TDateRow{"tabsBetweenEveryToken", "\tMon,\t3\tJun\t2019\t08:15:42\t\t+0000\t", 0, "2019-06-03 08:15:42.000"},
        // Failures, each the first the steps meet.
        TDateRow{"noZone", "Tue, 14 Nov 2000 10:00:00", 0, "EDateTimeError: Missing token"},
        TDateRow{"emptyValue", "", 0, "EDateTimeError: Missing token"},
        TDateRow{"weekdayGluedToDay", "Mon,3 Jun 2019 08:15:42 +0000", 0, "EDateTimeError: Missing token"},
        TDateRow{"isoDate", "2019-06-03T08:15:42Z", 0, "EDateTimeError: Missing token"},
        TDateRow{"longMonth", "Tue, 14 November 2000 10:00:00 GMT", 0, "EDateTimeError: Invalid month name"},
        TDateRow{"zoneCET", "Tue, 14 Nov 2000 10:00:00 CET", 0, "EDateTimeError: Unrecognized time zone"},
        TDateRow{"zoneUnknownNamed", "Tue, 14 Nov 2000 10:00:00 AST", 0, "EDateTimeError: Unrecognized time zone"},
        TDateRow{"zoneUnknownSecondLetter", "Tue, 14 Nov 2000 10:00:00 EET", 0,
                 "EDateTimeError: Unrecognized time zone"},
        TDateRow{"zoneTwoLetters", "Tue, 14 Nov 2000 10:00:00 GM", 0, "EDateTimeError: Unrecognized time zone"},
        TDateRow{"zoneWithOffset", "Tue, 14 Nov 2000 10:00:00 GMT+1", 0, "EDateTimeError: Unrecognized time zone"},
        TDateRow{"militaryJ", "Tue, 14 Nov 2000 10:00:00 J", 0, "EDateTimeError: Illegal military letter in time zone"},
        TDateRow{"militaryLowerJ", "Tue, 14 Nov 2000 10:00:00 j", 0,
                 "EDateTimeError: Illegal military letter in time zone"},
        TDateRow{"zoneLowerCaseUnknown", "Tue, 14 Nov 2000 10:00:00 cet", 0, "EDateTimeError: Unrecognized time zone"},
        TDateRow{"longWeekdayIsDay", "Tuesday, 14 Nov 2000 10:00:00 GMT", 0,
                 "EConvertError: 'Tuesday,' is not a valid integer value"},
        TDateRow{"dayBeforeMonth", "Tue, x nov 2000 10:00:00 GMT", 0,
                 "EConvertError: 'x' is not a valid integer value"},
        TDateRow{"badYear", "Tue, 14 Nov 2OOO 10:00:00 GMT", 0, "EConvertError: '2OOO' is not a valid integer value"},
        TDateRow{"thirtyFirstFebruary", "Tue, 31 Feb 2000 10:00:00 GMT", 0,
                 "EConvertError: Invalid argument to date encode"},
        TDateRow{"noLeapDayIn1900", "Thu, 29 Feb 1900 10:00:00 GMT", 0,
                 "EConvertError: Invalid argument to date encode"},
        TDateRow{"yearZero", "Tue, 14 Nov 0 10:00:00 GMT", 0, "EConvertError: Invalid argument to date encode"},
        TDateRow{"dayZero", "Tue, 0 Nov 2000 10:00:00 GMT", 0, "EConvertError: Invalid argument to date encode"},
        TDateRow{"leapSecond", "Tue, 14 Nov 2000 23:59:60 GMT", 0, "EConvertError: '23:59:60' is not a valid time"},
        TDateRow{"hour24", "Tue, 14 Nov 2000 24:00 GMT", 0, "EConvertError: '24:00' is not a valid time"},
        TDateRow{"dateBeforeTime", "Tue, 31 Feb 2000 24:00 GMT", 0, "EConvertError: Invalid argument to date encode"},
        TDateRow{"timeBeforeZone", "Tue, 14 Nov 2000 10:00:0x UTC", 0, "EConvertError: '10:00:0x' is not a valid time"},
        TDateRow{"fractionalSeconds", "3 Jun 2019 08:15:42.123 +0000", 0,
                 "EConvertError: '08:15:42.123' is not a valid time"},
        TDateRow{"trailingColon", "3 Jun 2019 08:15: +0000", 0, "EConvertError: '08:15:' is not a valid time"},
        TDateRow{"emptyMinutes", "3 Jun 2019 08::15 +0000", 0, "EConvertError: '08::15' is not a valid time"},
        TDateRow{"threeDigitField", "3 Jun 2019 08:015 +0000", 0, "EConvertError: '08:015' is not a valid time"},
        TDateRow{"fourFields", "3 Jun 2019 08:15:42:01 +0000", 0, "EConvertError: '08:15:42:01' is not a valid time"},
        TDateRow{"signedTime", "3 Jun 2019 -8:15 +0000", 0, "EConvertError: '-8:15' is not a valid time"},
        TDateRow{"proseDate", "Monday, June 3, 2019 8:15 AM", 0,
                 "EConvertError: 'Monday,' is not a valid integer value"}),
    [](const auto &testCase) { return std::string(testCase.param.Name); });

// Whole days are exact in a double, so they are compared with EXPECT_EQ. Dates before day 0 are
// negative, and the fraction is the part of the day gone by: 18:00 is 0.75.
TEST(DecodeMailDateValueTest, countsDaysFromThe30thOfDecember1899)
{
    EXPECT_EQ(DecodeMailDate("30 Dec 1899 00:00:00 GMT", Bias(0)), 0.0);
    EXPECT_EQ(DecodeMailDate("14 Nov 2000 00:00:00 GMT", Bias(0)), 36844.0);
    EXPECT_EQ(DecodeMailDate("1 Jan 1 00:00 GMT", Bias(0)), -693593.0);
    EXPECT_EQ(DecodeMailDate("31 Dec 9999 00:00 GMT", Bias(0)), 2958465.0);
    EXPECT_DOUBLE_EQ(DecodeMailDate("14 Nov 2000 18:00:00 GMT", Bias(0)), 36844.75);
}

TEST(DecodeMailDateValueTest, asksForTheBiasOnEveryCall)
{
    int asked = 0;
    // Returns 60 on the first call and 120 on the second, so the second result is an hour earlier.
    // A decoder that remembered the bias would ask once and give a difference of 0.
    const std::function<int()> bias = [&asked] { return ++asked * 60; };
    const double first = DecodeMailDate("14 Nov 2000 10:00 GMT", bias);
    const double second = DecodeMailDate("14 Nov 2000 10:00 GMT", bias);
    EXPECT_EQ(asked, 2);
    // Near 36844 neighbouring doubles are about 1e-8 minutes apart, so the difference can't be
    // expected to be exactly 60.
    EXPECT_NEAR((first - second) * 1440, 60, 1e-6);
}

TEST(ZoneOffsetTest, numbersBeforeNamesAndBiasAdded)
{
    // ZoneOffset returns a fraction of a day; 1440 turns that into minutes.
    const auto minutes = [](std::string_view zone, int bias) { return ZoneOffset(zone, Bias(bias)) * 1440; };
    EXPECT_NEAR(minutes("+0200", 0), 120, 1e-6);
    // The sign covers hours and minutes alike: -(5 * 60 + 30) = -330.
    EXPECT_NEAR(minutes("-0530", 0), -330, 1e-6);
    EXPECT_NEAR(minutes("0000", 0), 0, 1e-6);
    // The bias is added to the zone's own offset, here 120 - 120 = 0; in the next check it is -300
    // + 60 = -240.
    EXPECT_NEAR(minutes("+0200", -120), 0, 1e-6);
    EXPECT_NEAR(minutes("EST", 60), -240, 1e-6);
    // The whole-number conversion reads hexadecimal too: $10 is 16 minutes.
    EXPECT_NEAR(minutes("$10", 0), 16, 1e-6);
    // The smallest 32-bit integer, which has no positive counterpart in that type. Split at the
    // last two digits it gives -21474836 * 60 - 48 = -1288490208.
    EXPECT_NEAR(minutes("-2147483648", 0), -1288490208.0, 1e-3);
}

TEST(NamedZoneOffsetTest, northAmericanZones)
{
    const std::pair<const char *, int> zones[] = {{"EST", -300}, {"EDT", -240}, {"CST", -360}, {"CDT", -300},
                                                  {"MST", -420}, {"MDT", -360}, {"PST", -480}, {"PDT", -420}};
    for (const auto &[zone, minutes] : zones)
        EXPECT_EQ(NamedZoneOffset(zone), minutes) << zone;
    EXPECT_EQ(NamedZoneOffset("cdt"), -300);
    EXPECT_THROW(NamedZoneOffset("AST"), EDateTimeError);
    EXPECT_THROW(NamedZoneOffset("EXT"), EDateTimeError);
}

TEST(MonthFromNameTest, wholeNamesInAnyCase)
{
    EXPECT_EQ(MonthFromName("Jan"), 1);
    EXPECT_EQ(MonthFromName("dEC"), 12);
    EXPECT_EQ(MonthFromName("jan"), 1);
    for (const char *name : {"January", "", "Ja", "J\xC3\xA1n"})
        EXPECT_THROW(MonthFromName(name), EDateTimeError) << name;
}

TEST(DecodeDateTimePartsTest, splitsLinearDayCount)
{
    EXPECT_EQ(Format(DecodeDateTimeParts(0.0)), "1899-12-30 00:00:00.000");
    // The count is linear below zero too: a quarter of a day before day 0 is 18:00 on the 29th.
    // Reading the fraction as a positive time of day would give 06:00 on the 30th.
    EXPECT_EQ(Format(DecodeDateTimeParts(-0.25)), "1899-12-29 18:00:00.000");
    // Noon is 0.5, and 1.5 / 86400 adds one and a half seconds, which must come out as exactly 500
    // milliseconds despite the binary fraction.
    EXPECT_EQ(Format(DecodeDateTimeParts(36844.5 + 1.5 / 86400)), "2000-11-14 12:00:01.500");
    // A hair before midnight rounds to the next day, not to 24:00.
    EXPECT_EQ(Format(DecodeDateTimeParts(36845.0 - 1e-10)), "2000-11-15 00:00:00.000");
    // Splitting reaches beyond the years 1 to 9999. The table refuses a written year 0, yet a day
    // count just outside that span still has to split.
    EXPECT_EQ(Format(DecodeDateTimeParts(-693594.0)), "0000-12-31 00:00:00.000");
    EXPECT_EQ(Format(DecodeDateTimeParts(2958466.0)), "10000-01-01 00:00:00.000");
}

TEST(DecodeDateTimePartsTest, refusesValuesOutOfRange)
{
    // NaN fails every comparison, so a plain test against two bounds could let it through, and
    // converting such values to an integer is undefined. The last value is an ordinary number,
    // some 20,000 years before day 0, and must be refused too.
    for (const double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e300, -7'300'001.0})
        EXPECT_THROW(DecodeDateTimeParts(value), EConvertError) << value;
}

} // namespace
