#include "decode/DateTimeDecode.h"

#include "decode/TextUtils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int64_t MillisecondsPerDay = 86'400'000;

// Days from 1 January 1970 in the proleptic Gregorian calendar (after
// Howard Hinnant's days_from_civil); valid for any year that fits in int.
int64_t DaysFromCivil(int64_t year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Day 0 of the date-time value, 30 December 1899, counted from 1970.
const int64_t EpochDays = DaysFromCivil(1899, 12, 30);

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> lengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : lengths[static_cast<size_t>(month - 1)];
}

// The date-time value of a calendar day at 00:00.
double EncodeDate(int year, int month, int day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        throw EConvertError("Invalid argument to date encode");
    return static_cast<double>(DaysFromCivil(year, month, day) - EpochDays);
}

// Reads one to two decimal digits at Pos; false when there are none or more.
bool ReadTimeField(std::string_view text, size_t &pos, int &value)
{
    const size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (pos - start == 2)
            return false;
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return pos > start;
}

// "h", "h:m" or "h:m:s", the whole token, as a fraction of the day.
double ParseTimeOfDay(std::string_view text)
{
    int parts[3] = {0, 0, 0};
    size_t pos = 0;
    bool valid = false;
    for (int index = 0; index < 3; ++index) {
        if (!ReadTimeField(text, pos, parts[index]))
            break;
        if (pos == text.size()) {
            valid = true;
            break;
        }
        if (text[pos] != ':')
            break;
        ++pos;
    }
    if (!valid || parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
        throw EConvertError("'" + std::string(text) + "' is not a valid time");
    return (parts[0] * 3600 + parts[1] * 60 + parts[2]) / 86400.0;
}

// The RFC 822 military zones: A-I and K-M west of UTC, N-Y east, Z UTC.
int MilitaryZoneHours(char letter)
{
    if (letter >= 'A' && letter <= 'I')
        return -(letter - 'A' + 1);
    if (letter >= 'K' && letter <= 'M')
        return -(letter - 'K' + 10);
    if (letter >= 'N' && letter <= 'Y')
        return letter - 'N' + 1;
    if (letter == 'Z')
        return 0;
    throw EDateTimeError("Illegal military letter in time zone");
}

// RFC 5322 section 4.3: a two-digit year 00-49 is 2000-2049, 50-99 is
// 1950-1999, and a three-digit year counts from 1900. Other years are taken
// as written.
int32_t FullYear(std::string_view token)
{
    const int32_t year = ParseIntegerOrRaise(token);
    const bool digitsOnly = token.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digitsOnly || token.size() < 2 || token.size() > 3)
        return year;
    return year + (token.size() == 2 && year < 50 ? 2000 : 1900);
}

} // namespace

double DecodeMailDate(std::string_view text, const std::function<int()> &standardBias)
{
    // A tab is white space between the tokens as much as a blank (RFC 5322
    // section 3.2.2), as a folded Date has it.
    std::string spaced(text);
    std::replace(spaced.begin(), spaced.end(), '\t', ' ');
    std::vector<std::string> tokens = SplitText(spaced, ' ', false);
    // Only the fourth byte marks a weekday, so "Tuesday," is not one.
    if (!tokens.empty() && tokens.front().size() >= 4 && tokens.front()[3] == ',')
        tokens.erase(tokens.begin());
    if (tokens.size() < 5)
        throw EDateTimeError("Missing token");

    const int32_t day = ParseIntegerOrRaise(tokens[0]);
    const int month = MonthFromName(tokens[1]);
    const int32_t year = FullYear(tokens[2]);
    const double date = EncodeDate(year, month, day);
    const double time = ParseTimeOfDay(tokens[3]);
    return date + time - ZoneOffset(tokens[4], standardBias);
}

int MonthFromName(std::string_view name)
{
    static constexpr std::array<std::string_view, 12> names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Names are the same in any case (RFC 5322 section 3.3).
    for (size_t i = 0; i < names.size(); ++i) {
        if (EqualsIgnoringCase(names[i], name))
            return static_cast<int>(i) + 1;
    }
    throw EDateTimeError("Invalid month name");
}

int NamedZoneOffset(std::string_view zone)
{
    int hours = 0;
    switch (zone.empty() ? '\0' : AsciiUpper(zone[0])) {
    case 'E':
        hours = -5;
        break;
    case 'C':
        hours = -6;
        break;
    case 'M':
        hours = -7;
        break;
    case 'P':
        hours = -8;
        break;
    default:
        throw EDateTimeError("Unrecognized time zone");
    }
    switch (zone.size() < 2 ? '\0' : AsciiUpper(zone[1])) {
    case 'S':
        break;
    case 'D':
        hours += 1;
        break;
    default:
        throw EDateTimeError("Unrecognized time zone");
    }
    return hours * 60;
}

double ZoneOffset(std::string_view zone, const std::function<int()> &standardBias)
{
    int64_t minutes = 0;
    if (const auto number = ParseInteger(zone)) {
        // "+hhmm" read as a decimal number; / and % truncate toward zero, so
        // "-0530" gives -330. No range is imposed.
        minutes = int64_t{*number} / 100 * 60 + int64_t{*number} % 100;
    } else if (EqualsIgnoringCase(zone, "UTC")) {
        // Not in RFC 822's list, but written by many mailers for UT.
    } else if (zone.size() == 3 && AsciiUpper(zone[2]) == 'T') {
        // Zone names, military letters included, are the same in any case
        // (RFC 5322 section 4.3).
        minutes = EqualsIgnoringCase(zone, "GMT") ? 0 : NamedZoneOffset(zone);
    } else if (zone.size() == 2) {
        if (!EqualsIgnoringCase(zone, "UT"))
            throw EDateTimeError("Unrecognized time zone");
    } else if (zone.size() == 1) {
        minutes = MilitaryZoneHours(AsciiUpper(zone[0])) * 60;
    } else {
        throw EDateTimeError("Unrecognized time zone");
    }
    minutes += standardBias();
    return static_cast<double>(minutes) / 1440.0;
}

TDateTimeParts DecodeDateTimeParts(double value)
{
    // Keeps the millisecond count well inside int64 and the year inside int.
    constexpr double limit = 7'300'000.0;
    if (!std::isfinite(value) || value < -limit || value > limit)
        throw EConvertError("Invalid date-time value");

    const auto total = static_cast<int64_t>(std::llround(value * static_cast<double>(MillisecondsPerDay)));
    int64_t days = total / MillisecondsPerDay;
    int64_t milliseconds = total % MillisecondsPerDay;
    if (milliseconds < 0) {
        milliseconds += MillisecondsPerDay;
        --days;
    }

    // Civil date from days since 1970 (Howard Hinnant's civil_from_days).
    const int64_t z = days + EpochDays + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;

    TDateTimeParts parts;
    parts.Day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    parts.Month = static_cast<int>(month);
    parts.Year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    parts.Hour = static_cast<int>(milliseconds / 3'600'000);
    parts.Minute = static_cast<int>(milliseconds / 60'000 % 60);
    parts.Second = static_cast<int>(milliseconds / 1000 % 60);
    parts.Millisecond = static_cast<int>(milliseconds % 1000);
    return parts;
}
