// The mail date decoder: a value is either refused with the decoder's own
// errors or gives a date-time that splits into valid calendar parts; and a
// well-formed date gives the instant it names, worked out here with
// std::chrono as a second opinion.
#include "FuzzSupport.h"

#include "decode/DateTimeDecode.h"

#include <chrono>
#include <cmath>

namespace {

constexpr const char *MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void CheckParts(double value)
{
    Require(std::isfinite(value), "a decoded date is not finite");
    const TDateTimeParts parts = DecodeDateTimeParts(value);
    Require(parts.Month >= 1 && parts.Month <= 12 && parts.Day >= 1 && parts.Day <= 31, "date parts out of range");
    Require(parts.Hour >= 0 && parts.Hour < 24 && parts.Minute >= 0 && parts.Minute < 60 && parts.Second >= 0 &&
                parts.Second < 60 && parts.Millisecond >= 0 && parts.Millisecond < 1000,
            "time parts out of range");
}

// "[Www, ]D Mon YYYY HH:MM[:SS] ±hhmm" from the input, and the parts it must give.
void CheckWellFormed(TFuzzInput &input, int bias)
{
    using namespace std::chrono;
    const int written = input.Range(1, 9999);
    // RFC 5322 section 4.3: two digits are 2000-2049 or 1950-1999, three
    // count from 1900; one and four digits are taken as written.
    const int year = written >= 10 && written < 50     ? written + 2000
                     : written >= 50 && written < 1000 ? written + 1900
                                                       : written;
    const int month = input.Range(1, 12);
    const int lastDay = static_cast<int>(static_cast<unsigned>(
        year_month_day_last(std::chrono::year(year), month_day_last(std::chrono::month(static_cast<unsigned>(month))))
            .day()));
    const int day = input.Range(1, lastDay);
    const int hour = input.Range(0, 23);
    const int minute = input.Range(0, 59);
    const int second = input.Range(0, 59);
    const int zone = input.Range(-9999, 9999); // hhmm, any digits
    const bool weekday = input.Bool();
    const bool withSeconds = input.Bool() || second != 0;

    char clock[16];
    if (withSeconds)
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", hour, minute, second);
    else
        std::snprintf(clock, sizeof clock, "%02d:%02d", hour, minute);
    char text[96];
    std::snprintf(text, sizeof text, "%s%d %s %d %s %c%04d", weekday ? "Tue, " : "", day, MonthNames[month - 1],
                  written, clock, zone < 0 ? '-' : '+', std::abs(zone));

    const int zoneMinutes = zone / 100 * 60 + zone % 100;
    const sys_seconds expected = sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute) +
                                 seconds(second) - minutes(zoneMinutes) - minutes(bias);
    const double value = DecodeMailDate(text, [bias] { return bias; });
    CheckParts(value);
    const TDateTimeParts parts = DecodeDateTimeParts(value);
    const sys_days expectedDay = floor<days>(expected);
    const year_month_day ymd(expectedDay);
    const hh_mm_ss dayTime(expected - expectedDay);
    const TDateTimeParts want{static_cast<int>(ymd.year()),
                              static_cast<int>(static_cast<unsigned>(ymd.month())),
                              static_cast<int>(static_cast<unsigned>(ymd.day())),
                              static_cast<int>(dayTime.hours().count()),
                              static_cast<int>(dayTime.minutes().count()),
                              static_cast<int>(dayTime.seconds().count()),
                              0};
    if (!(parts == want)) {
        std::fprintf(stderr, "\"%s\" bias %d: got %d-%02d-%02d %02d:%02d:%02d.%03d, want %d-%02d-%02d %02d:%02d:%02d\n",
                     text, bias, parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute, parts.Second,
                     parts.Millisecond, want.Year, want.Month, want.Day, want.Hour, want.Minute, want.Second);
        Require(false, "a well-formed date decodes to another instant");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    // Standard biases of real zones lie within a day either way.
    const int bias = input.Range(-1440, 1440);
    if (mode == 0xFF) {
        CheckWellFormed(input, bias);
        return 0;
    }
    const std::string_view text = input.Rest();
    int asked = 0;
    try {
        CheckParts(DecodeMailDate(text, [bias, &asked] {
            ++asked;
            return bias;
        }));
    } catch (const EDateTimeError &) {
    } catch (const EConvertError &) {
    }
    Require(asked <= 1, "the local bias was asked more than once in one call");
    return 0;
}
