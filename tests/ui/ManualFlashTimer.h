#pragma once

#include "ui/FlashTimer.h"

// A flash timer whose time passes only when the test says so.
class TManualFlashTimer : public IFlashTimer
{
public:
    std::uint32_t Interval() const override { return FInterval; }
    void SetInterval(std::uint32_t milliseconds) override
    {
        FInterval = milliseconds;
        Elapsed = 0;
    }
    bool Enabled() const override { return FEnabled; }
    void SetEnabled(bool enabled) override
    {
        FEnabled = enabled;
        Elapsed = 0;
    }
    void SetOnTimer(std::function<void()> onTimer) override { OnTimer = std::move(onTimer); }

    // Lets milliseconds pass, firing at every full interval while enabled.
    void Advance(std::uint32_t milliseconds)
    {
        while (FEnabled) {
            const std::uint32_t left = FInterval - Elapsed;
            if (milliseconds < left) {
                Elapsed += milliseconds;
                return;
            }
            milliseconds -= left;
            Elapsed = 0;
            if (OnTimer)
                OnTimer();
        }
    }

private:
    std::uint32_t FInterval = 0;
    std::uint32_t Elapsed = 0;
    bool FEnabled = false;
    std::function<void()> OnTimer;
};
