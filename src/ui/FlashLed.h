#pragma once

#include "ui/Color.h"
#include "ui/FlashTimer.h"

#include <QWidget>

#include <cstdint>
#include <memory>

enum TBevelStyle : std::uint8_t { bsNone = 0, bsLowered = 1, bsRaised = 2 };

// A small light that shows its off colour and, when flashed, its on colour
// until FlashInterval milliseconds after the latest Flash. Only the changes
// between dark and lit paint, and they paint at once, so a burst of traffic
// costs two paints. Its accessible description says "on" or "off".
class TFlashLed : public QWidget
{
    Q_OBJECT

public:
    // Without a timer the light makes its own on Qt's event loop.
    explicit TFlashLed(QWidget *owner = nullptr, std::unique_ptr<IFlashTimer> timer = nullptr);
    ~TFlashLed() override;

    std::uint32_t FlashInterval() const { return FFlashInterval; }
    void SetFlashInterval(std::uint32_t milliseconds);
    TBevelStyle BevelStyle() const { return FBevelStyle; }
    void SetBevelStyle(TBevelStyle style);
    TColor OnColor() const { return FOnColor; }
    void SetOnColor(TColor color);
    TColor OffColor() const { return FOffColor; }
    void SetOffColor(TColor color);
    bool Lit() const { return FLit; }

    // Lights the light for FlashInterval milliseconds from now.
    void Flash();
    // The flash timer's event: the light goes dark.
    void EvtTimer();

    QSize sizeHint() const override { return {9, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void Paint(QPainter &canvas);

private:
    void DrawBevel(QPainter &canvas);
    // Screen readers tell the state by the description: "on" or "off".
    void ShowLitToAssistiveTechnology();

    std::unique_ptr<IFlashTimer> FFlashTimer;
    std::uint32_t FFlashInterval = 0;
    TBevelStyle FBevelStyle = bsNone;
    TColor FOnColor = clBlack;
    TColor FOffColor = clBlack;
    bool FLit = false;
};
