/*
 * Relays each timeout of a repeating QTimer as tick(), and leaves a running countdown alone when a
 * setter asks for what already holds.
 */
#include "platform/QtWaitTimer.h"

TQtWaitTimer::TQtWaitTimer(QObject *parent) : QObject(parent)
{
    Clock.setTimerType(Qt::PreciseTimer);
    connect(&Clock, &QTimer::timeout, this, &TQtWaitTimer::tick);
}

void TQtWaitTimer::SetInterval(int milliseconds)
{
    if (milliseconds != Clock.interval())
        Clock.setInterval(milliseconds);
}

void TQtWaitTimer::SetEnabled(bool enabled)
{
    if (enabled == Clock.isActive())
        return;
    if (enabled)
        Clock.start();
    else
        Clock.stop();
}
