#include "platform/TimeZone.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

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

TEST_F(LocalStandardBiasTest, offsetAtAnInstantFollowsDaylightSaving)
{
    // Day 36526 is 1 January 2000; 36678 is 1 June 2000.
    struct Case
    {
        const char *zone;
        double utc;
        int offset;
    };
    for (const Case &c : {Case{"Europe/Berlin", 36526.5, 60}, Case{"Europe/Berlin", 36678.5, 120},
                          Case{"America/New_York", 36526.5, -300}, Case{"America/New_York", 36678.5, -240},
                          Case{"Australia/Sydney", 36526.5, 660}, Case{"Australia/Sydney", 36678.5, 600},
                          Case{"Asia/Kolkata", 36678.5, 330}, Case{"UTC", 36678.5, 0}}) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.utc));
        UseZone(c.zone);
        EXPECT_EQ(LocalUtcOffsetAt(c.utc), c.offset);
    }
}

TEST_F(LocalStandardBiasTest, offsetAtTheChangeOfSeason)
{
    // Berlin moved to summer time at 01:00 UTC on 26 March 2000 (day 36611).
    UseZone("Europe/Berlin");
    EXPECT_EQ(LocalUtcOffsetAt(36611.0 + 0.99 / 24), 60);
    EXPECT_EQ(LocalUtcOffsetAt(36611.0 + 1.01 / 24), 120);
}

TEST_F(LocalStandardBiasTest, offsetOfAnInstantBeyondTheSystemsReachIsTheStandardOne)
{
    UseZone("Europe/Berlin");
    for (double value : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(LocalUtcOffsetAt(value), 60);
}

} // namespace
