#include "platform/TimeZone.h"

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
