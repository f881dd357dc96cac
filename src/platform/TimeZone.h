#pragma once

// The local zone's standard bias in minutes: UTC minus local standard time,
// so UTC+1 gives -60 and UTC-5 gives 300. Daylight saving is never counted,
// whatever the season. The system zone is asked afresh on every call, so a
// change of zone (or of TZ) is seen at once.
int LocalStandardBias();

// The local zone's offset from UTC in minutes, east positive (UTC+2 gives
// 120), at the instant given as a date-time value in UTC (days since 30
// December 1899), by the zone's rules for that date, daylight saving
// included. An instant the system cannot place gives the standard offset.
int LocalUtcOffsetAt(double utcValue);
