#include "platform/TimeZone.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Sets TZ for one test and puts the old value back afterwards.
class LocalStandardBiasTest : public testing::Test
{
protected:
    void SetUp() override
    {
        HadZone = qEnvironmentVariableIsSet("TZ");
        OldZone = qgetenv("TZ");
    }
    void TearDown() override
    {
        if (HadZone)
            qputenv("TZ", OldZone);
        else
            qunsetenv("TZ");
        tzset();
    }
    static void UseZone(const char *zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

private:
    bool HadZone = false;
    QByteArray OldZone;
};

TEST_F(LocalStandardBiasTest, isStandardOffsetWestOfUtc)
{
    // The bias does not depend on the season, so these hold all year.
    UseZone("Europe/Berlin");
    EXPECT_EQ(LocalStandardBias(), -60);
    UseZone("Europe/London");
    EXPECT_EQ(LocalStandardBias(), 0);
    UseZone("America/New_York");
    EXPECT_EQ(LocalStandardBias(), 300);
    UseZone("Asia/Kolkata");
    EXPECT_EQ(LocalStandardBias(), -330);
    UseZone("UTC");
    EXPECT_EQ(LocalStandardBias(), 0);
}

TEST_F(LocalStandardBiasTest, seesAChangeOfZoneAtOnce)
{
    UseZone("Asia/Tokyo");
    EXPECT_EQ(LocalStandardBias(), -540);
    UseZone("America/Los_Angeles");
    EXPECT_EQ(LocalStandardBias(), 480);
}

} // namespace
