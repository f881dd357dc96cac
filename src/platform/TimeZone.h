#pragma once

// The local zone's standard bias in minutes: UTC minus local standard time,
// so UTC+1 gives -60 and UTC-5 gives 300. Daylight saving is never counted,
// whatever the season. The system zone is asked afresh on every call, so a
// change of zone (or of TZ) is seen at once.
int LocalStandardBias();
