#include "ui/FlashLed.h"

#include "ui/QtFlashTimer.h"

#include <QPainter>

TFlashLed::TFlashLed(QWidget *owner, std::unique_ptr<IFlashTimer> timer)
    : QWidget(owner), FFlashTimer(timer ? std::move(timer) : std::make_unique<TQtFlashTimer>())
{
    SetOffColor(clGreen);
    SetOnColor(clLime);
    SetBevelStyle(bsLowered);
    FFlashTimer->SetEnabled(false);
    FFlashTimer->SetOnTimer([this] { EvtTimer(); });
    SetFlashInterval(100);
    FLit = false;
    ShowLitToAssistiveTechnology();
    // Every paint covers the whole control.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    resize(9, 20);
}

// The flash timer goes with the light, before the widget itself.
TFlashLed::~TFlashLed() = default;

void TFlashLed::SetFlashInterval(std::uint32_t milliseconds)
{
    FFlashInterval = milliseconds;
    FFlashTimer->SetInterval(milliseconds);
    update();
}

void TFlashLed::SetBevelStyle(TBevelStyle style)
{
    FBevelStyle = style;
    update();
}

void TFlashLed::SetOnColor(TColor color)
{
    FOnColor = color;
    update();
}

void TFlashLed::SetOffColor(TColor color)
{
    FOffColor = color;
    update();
}

void TFlashLed::Flash()
{
    if (FLit) {
        // Restart the count: the light stays lit from this Flash on.
        FFlashTimer->SetEnabled(false);
    } else {
        FLit = true;
        repaint();
        ShowLitToAssistiveTechnology();
    }
    FFlashTimer->SetInterval(FFlashInterval);
    FFlashTimer->SetEnabled(true);
}

void TFlashLed::EvtTimer()
{
    FFlashTimer->SetEnabled(false);
    FLit = false;
    repaint();
    ShowLitToAssistiveTechnology();
}

void TFlashLed::ShowLitToAssistiveTechnology()
{
    // Called on the changes between dark and lit, twice a burst.
    static const QString on = QStringLiteral("on");
    static const QString off = QStringLiteral("off");
    const QString &state = FLit ? on : off;
    if (accessibleDescription() != state)
        setAccessibleDescription(state);
}

void TFlashLed::paintEvent(QPaintEvent *)
{
    QPainter canvas(this);
    Paint(canvas);
}

void TFlashLed::Paint(QPainter &canvas)
{
    canvas.setPen(Qt::NoPen);
    canvas.fillRect(rect(), ColorToQColor(FLit ? FOnColor : FOffColor, palette()));
    if (FBevelStyle != bsNone)
        DrawBevel(canvas);
}

// Top and left edge in the first colour, bottom and right edge in the
// second; the top right corner takes the first, the bottom left the second.
void TFlashLed::DrawBevel(QPainter &canvas)
{
    const int w = width();
    const int h = height();
    const TColor first = FBevelStyle == bsLowered ? clBtnShadow : clBtnHighlight;
    const TColor second = FBevelStyle == bsLowered ? clBtnHighlight : clBtnShadow;
    const QColor firstColor = ColorToQColor(first, palette());
    const QColor secondColor = ColorToQColor(second, palette());
    canvas.fillRect(QRect(0, 0, w, 1), firstColor);
    canvas.fillRect(QRect(0, 0, 1, h - 1), firstColor);
    canvas.fillRect(QRect(0, h - 1, w, 1), secondColor);
    canvas.fillRect(QRect(w - 1, 1, 1, h - 1), secondColor);
}
