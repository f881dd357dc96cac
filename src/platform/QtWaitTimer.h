#pragma once

#include "session/WaitTimer.h"

#include <QObject>
#include <QTimer>

// The watchdog's timer on a QTimer. QTimer::setInterval and start restart a
// running timer, so only real changes are passed on.
class TQtWaitTimer : public QObject, public IWaitTimer
{
    Q_OBJECT

public:
    explicit TQtWaitTimer(QObject *parent = nullptr);

    int Interval() const override { return Clock.interval(); }
    void SetInterval(int milliseconds) override;
    bool Enabled() const override { return Clock.isActive(); }
    void SetEnabled(bool enabled) override;

signals:
    void tick();

private:
    QTimer Clock;
};
