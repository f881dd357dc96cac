#pragma once

#include <cstdint>
#include <functional>

// The timer that ends a light's flash. Enabling it starts its count afresh;
// while enabled it calls its handler each time the interval has passed.
// The light's own runs on Qt; tests drive a manual one.
class IFlashTimer
{
public:
    virtual ~IFlashTimer() = default;
    virtual std::uint32_t Interval() const = 0;
    virtual void SetInterval(std::uint32_t milliseconds) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetOnTimer(std::function<void()> onTimer) = 0;
};
