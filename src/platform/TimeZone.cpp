#include "platform/TimeZone.h"

#include <cmath>
#include <ctime>

int LocalStandardBias()
{
    // tzset() takes up a change of TZ or of the zone file; `timezone` is then
    // the standard offset of the rules in force, in seconds west of UTC.
    // Much cheaper than building a QTimeZone, which matters once per Date
    // header of a large mailbox.
    tzset();
    return static_cast<int>(timezone / 60);
}

int LocalUtcOffsetAt(double utcValue)
{
    // Day 25569 is 1 January 1970. tzset() takes up a change of TZ or of the
    // zone file, which localtime_r alone would not.
    constexpr double UnixEpochDay = 25569.0;
    tzset();
    const double seconds = std::floor((utcValue - UnixEpochDay) * 86400.0 + 0.5);
    tm local{};
    if (std::isfinite(seconds) && std::fabs(seconds) < 1e15) {
        const auto instant = static_cast<time_t>(seconds);
        if (localtime_r(&instant, &local))
            return static_cast<int>(local.tm_gmtoff / 60);
    }
    return -LocalStandardBias();
}
