#pragma once

#include "session/WaitTimer.h"

// A wait timer that ticks only when the test says so, and counts the
// writes it receives.
class TManualWaitTimer : public IWaitTimer
{
public:
    int Interval() const override { return IntervalMs; }
    void SetInterval(int milliseconds) override
    {
        IntervalMs = milliseconds;
        ++IntervalWrites;
    }
    bool Enabled() const override { return On; }
    void SetEnabled(bool enabled) override
    {
        On = enabled;
        ++EnabledWrites;
    }

    int IntervalMs = 500;
    bool On = false;
    int IntervalWrites = 0;
    int EnabledWrites = 0;
};
