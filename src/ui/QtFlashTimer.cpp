#include "ui/QtFlashTimer.h"

#include <algorithm>
#include <climits>

TQtFlashTimer::TQtFlashTimer()
{
    Clock.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Clock, &QTimer::timeout, [this] {
        if (OnTimer)
            OnTimer();
    });
}

void TQtFlashTimer::SetInterval(std::uint32_t milliseconds)
{
    FInterval = milliseconds;
    // QTimer counts in int; a longer interval waits as long as it can.
    Clock.setInterval(static_cast<int>(std::min<std::uint32_t>(milliseconds, INT_MAX)));
}

void TQtFlashTimer::SetEnabled(bool enabled)
{
    if (enabled)
        Clock.start();
    else
        Clock.stop();
}
