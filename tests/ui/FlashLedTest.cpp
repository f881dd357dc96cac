#include "ManualFlashTimer.h"

#include "ui/FlashLed.h"
#include "ui/QtFlashTimer.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QColor Shadow(0x10, 0x20, 0x30);
const QColor Highlight(0xE0, 0xD0, 0xC0);

// A light shown in a window of its own, on manual time, its paints counted.
class FlashLedTest : public ::testing::Test, public QObject
{
protected:
    void SetUp() override
    {
        auto timer = std::make_unique<TManualFlashTimer>();
        Clock = timer.get();
        Led = std::make_unique<TFlashLed>(nullptr, std::move(timer));
        // Distinct bevel colours, so that every pixel tells where it came from.
        QPalette colours = Led->palette();
        colours.setColor(QPalette::Dark, Shadow);
        colours.setColor(QPalette::Light, Highlight);
        Led->setPalette(colours);
        Led->installEventFilter(this);
        Led->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Led.get()));
        QCoreApplication::processEvents();
        Paints = 0;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return QObject::eventFilter(watched, event);
    }

    QImage Pixels() { return Led->grab().toImage(); }

    // Every pixel of the light against the colour that the layout expects.
    void ExpectPicture(const QColor &fill, TBevelStyle style)
    {
        const QImage image = Pixels();
        const int w = Led->width();
        const int h = Led->height();
        ASSERT_EQ(image.size(), QSize(w, h));
        const QColor first = style == bsLowered ? Shadow : Highlight;
        const QColor second = style == bsLowered ? Highlight : Shadow;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                QColor expected = fill;
                if (style != bsNone) {
                    if (y == h - 1 || (x == w - 1 && y >= 1))
                        expected = second;
                    else if (y == 0 || x == 0)
                        expected = first;
                }
                ASSERT_EQ(image.pixelColor(x, y), expected) << "pixel " << x << "," << y;
            }
    }

    TManualFlashTimer *Clock = nullptr;
    std::unique_ptr<TFlashLed> Led;
    int Paints = 0;
};

TEST_F(FlashLedTest, StartsDarkWithItsDefaults)
{
    EXPECT_EQ(Led->size(), QSize(9, 20));
    EXPECT_EQ(Led->FlashInterval(), 100u);
    EXPECT_EQ(Clock->Interval(), 100u);
    EXPECT_FALSE(Clock->Enabled());
    EXPECT_EQ(Led->BevelStyle(), bsLowered);
    EXPECT_EQ(Led->OnColor(), clLime);
    EXPECT_EQ(Led->OffColor(), clGreen);
    EXPECT_FALSE(Led->Lit());
    ExpectPicture(QColor(0, 128, 0), bsLowered);
}

TEST_F(FlashLedTest, LoweredNineByTwentyTwoPixelForPixel)
{
    Led->resize(9, 22);
    const QImage image = Pixels();
    // The corners where the two edges meet, as the layout describes them.
    EXPECT_EQ(image.pixelColor(8, 0), Shadow);
    EXPECT_EQ(image.pixelColor(0, 20), Shadow);
    EXPECT_EQ(image.pixelColor(0, 21), Highlight);
    EXPECT_EQ(image.pixelColor(8, 1), Highlight);
    EXPECT_EQ(image.pixelColor(8, 21), Highlight);
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 128, 0));
    ExpectPicture(QColor(0, 128, 0), bsLowered);
}

TEST_F(FlashLedTest, EachBevelStyleLitAndDark)
{
    Led->resize(9, 22);
    for (const TBevelStyle style : {bsNone, bsLowered, bsRaised}) {
        SCOPED_TRACE(static_cast<int>(style));
        Led->SetBevelStyle(style);
        ExpectPicture(QColor(0, 128, 0), style);
        Led->Flash();
        ExpectPicture(QColor(0, 255, 0), style);
        Clock->Advance(100);
    }
}

TEST_F(FlashLedTest, OneFlashLightsAtOnceAndEndsAfterTheInterval)
{
    Led->Flash();
    EXPECT_TRUE(Led->Lit());
    EXPECT_EQ(Paints, 1); // painted before Flash returned
    Clock->Advance(99);
    EXPECT_TRUE(Led->Lit());
    Clock->Advance(1);
    EXPECT_FALSE(Led->Lit());
    EXPECT_FALSE(Clock->Enabled());
    EXPECT_EQ(Paints, 2);
    ExpectPicture(QColor(0, 128, 0), bsLowered);
}

TEST_F(FlashLedTest, ScreenReadersHearWhetherItIsLit)
{
    QAccessibleInterface *light = QAccessible::queryAccessibleInterface(Led.get());
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->text(QAccessible::Description), "off");
    Led->Flash();
    EXPECT_EQ(light->text(QAccessible::Description), "on");
    Clock->Advance(50);
    Led->Flash();
    Clock->Advance(99);
    EXPECT_EQ(light->text(QAccessible::Description), "on");
    Clock->Advance(1);
    EXPECT_EQ(light->text(QAccessible::Description), "off");
}

TEST_F(FlashLedTest, AFlashWhileLitStretchesTheLitTime)
{
    Led->Flash();
    Clock->Advance(80);
    Led->Flash();
    Clock->Advance(99);
    EXPECT_TRUE(Led->Lit()); // 179 ms
    Clock->Advance(1);
    EXPECT_FALSE(Led->Lit());
}

TEST_F(FlashLedTest, ABurstOfFlashesPaintsOnlyWhenLightingAndGoingDark)
{
    for (int time = 0; time < 2000; time += 50) {
        Led->Flash();
        QCoreApplication::processEvents();
        Clock->Advance(50);
        ASSERT_TRUE(Led->Lit()) << "at " << time + 50 << " ms";
    }
    EXPECT_EQ(Paints, 1);
    Clock->Advance(50);
    EXPECT_FALSE(Led->Lit());
    QCoreApplication::processEvents();
    EXPECT_EQ(Paints, 2);
}

TEST_F(FlashLedTest, ANewOnColourShowsWithTheNextFlash)
{
    Led->SetOnColor(RGBColor(0x12, 0x34, 0x56));
    Led->Flash();
    ExpectPicture(QColor(0x12, 0x34, 0x56), bsLowered);
}

TEST_F(FlashLedTest, PropertyWritesRepaintLater)
{
    Led->Flash();
    Paints = 0;
    Led->SetOnColor(clRed);
    EXPECT_EQ(Paints, 0);
    QCoreApplication::processEvents();
    EXPECT_GE(Paints, 1);
    ExpectPicture(QColor(255, 0, 0), bsLowered);
}

TEST_F(FlashLedTest, BlackOnBlackShowsNoChange)
{
    Led->SetOnColor(clBlack);
    Led->SetOffColor(clBlack);
    const QImage dark = Pixels();
    Led->Flash();
    EXPECT_TRUE(Led->Lit());
    EXPECT_EQ(Pixels(), dark);
}

TEST_F(FlashLedTest, FlashIntervalIsTheTimersInterval)
{
    Led->SetFlashInterval(30);
    EXPECT_EQ(Clock->Interval(), 30u);
    Led->Flash();
    Clock->Advance(30);
    EXPECT_FALSE(Led->Lit());
}

TEST(FlashLedQtTimer, GoesDarkOnTheEventLoop)
{
    TFlashLed led;
    led.SetFlashInterval(5);
    led.Flash();
    EXPECT_TRUE(led.Lit());
    QTRY_VERIFY_WITH_TIMEOUT(!led.Lit(), 5000);
}

TEST(Color, RgbAndSystemColours)
{
    QPalette colours;
    colours.setColor(QPalette::Dark, Shadow);
    colours.setColor(QPalette::Light, Highlight);
    colours.setColor(QPalette::ToolTipBase, QColor(1, 2, 3));
    EXPECT_EQ(ColorToQColor(clRed, colours), QColor(255, 0, 0));
    EXPECT_EQ(ColorToQColor(clMaroon, colours), QColor(128, 0, 0));
    EXPECT_EQ(ColorToQColor(RGBColor(1, 2, 3), colours), QColor(1, 2, 3));
    EXPECT_EQ(ColorToQColor(clBtnShadow, colours), Shadow);
    EXPECT_EQ(ColorToQColor(clBtnHighlight, colours), Highlight);
    EXPECT_EQ(ColorToQColor(clInfoBk, colours), QColor(1, 2, 3));
    EXPECT_EQ(ColorToQColor(clSystemColor | 200, colours), QColor(Qt::black));
}

} // namespace
