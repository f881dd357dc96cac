#pragma once

// The watchdog's periodic timer. Setting an interval or enabled state it
// already has must change nothing, so callers write only real changes and a
// running timer keeps its phase.
class IWaitTimer
{
public:
    virtual ~IWaitTimer() = default;
    virtual int Interval() const = 0;
    virtual void SetInterval(int milliseconds) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
};
