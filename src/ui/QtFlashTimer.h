#pragma once

#include "ui/FlashTimer.h"

#include <QTimer>

// A light's flash timer on a QTimer of the GUI thread.
class TQtFlashTimer : public IFlashTimer
{
public:
    TQtFlashTimer();

    std::uint32_t Interval() const override { return FInterval; }
    void SetInterval(std::uint32_t milliseconds) override;
    bool Enabled() const override { return Clock.isActive(); }
    void SetEnabled(bool enabled) override;
    void SetOnTimer(std::function<void()> onTimer) override { OnTimer = std::move(onTimer); }

private:
    QTimer Clock;
    std::uint32_t FInterval = 0;
    std::function<void()> OnTimer;
};
