#include "platform/TimeZone.h"

#include <QDateTime>
#include <QTimeZone>

int LocalStandardBias()
{
    // standardTimeOffset is in seconds east of UTC, for the rules in force now.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    return -zone.standardTimeOffset(QDateTime::currentDateTimeUtc()) / 60;
}
