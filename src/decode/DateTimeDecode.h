#pragma once

#include "decode/Exception.h"

#include <functional>
#include <string_view>

// RFC 822 Date values ("Tue, 14 Nov 2000 10:00:00 -0500") to local time.
//
// A date-time value is a count of days since 30 December 1899, 00:00; its
// fraction is the time of day. The value is linear: -0.25 is 29 December
// 1899, 18:00.
//
// The local side uses the zone's standard bias only, never daylight saving:
// the bias is UTC minus local standard time in minutes (-60 for UTC+1). It is
// supplied by the caller as a function, asked once per call, so the decoder
// needs no operating-system service and tests can fix it.

// A Date value that names no valid zone or month, or has too few tokens.
class EDateTimeError : public Exception
{
public:
    using Exception::Exception;
};

// The local date-time value of a Date header value: the written time, moved
// to UTC by its zone and from UTC to local standard time by standardBias().
// A two- or three-digit year gets its century as RFC 5322 section 4.3 says.
// Blanks and tabs separate the tokens. Raises EDateTimeError, or
// EConvertError for a day, year, date or time that does not convert.
double DecodeMailDate(std::string_view text, const std::function<int()> &standardBias);

// 1 to 12 for "Jan" to "Dec", in any case.
int MonthFromName(std::string_view name);

// The offset in minutes east of UTC of the North American zones EST, EDT,
// CST, CDT, MST, MDT, PST, PDT, in any case.
int NamedZoneOffset(std::string_view zone);

// The zone token's offset in minutes east of UTC (numeric "+hhmm", "GMT",
// "UT", "UTC", a North American name or a military letter, names in any
// case) plus standardBias(), in days.
double ZoneOffset(std::string_view zone, const std::function<int()> &standardBias);

// The calendar parts of a date-time value, to the nearest millisecond.
// Years count astronomically, so a value before 1 January 1 gives year 0.
struct TDateTimeParts
{
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;

    friend bool operator==(const TDateTimeParts &, const TDateTimeParts &) = default;
};

// Splits a date-time value into its calendar parts. Every value that
// DecodeMailDate returns is accepted; one that is not finite or lies more than
// 7,300,000 days (about 20,000 years) from day 0 raises EConvertError
// "Invalid date-time value".
TDateTimeParts DecodeDateTimeParts(double value);
