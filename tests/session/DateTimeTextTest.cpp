#include "session/DateTimeText.h"

#include <gtest/gtest.h>

namespace {

// The text must be what QLocale itself writes: the short date, then the long
// time unless it is midnight. Locales whose formats hold names, quotes or
// digits of their own take QLocale's path and must match all the same.
TEST(DateTimeTextTest, writesWhatTheLocaleWrites)
{
    const char *const locales[] = {"C",     "en_US", "de_DE", "fr_FR", "ja_JP", "zh_CN", "ko_KR", "ru_RU",
                                   "ar_EG", "fa_IR", "hi_IN", "en_GB", "es_ES", "sv_SE", "he_IL", "pt_PT"};
    for (const char *name : locales) {
        const QLocale locale{QLatin1String(name)};
        TDateTimeText format(locale);
        EXPECT_TRUE(format.IsFor(locale));
        // Every hour of the day and both sides of the year 1000; days and
        // months with one digit and with two.
        for (int i = 0; i < 200; ++i) {
            const QDate date(i % 7 == 0 ? 950 + i : 1990 + i % 40, 1 + i % 12, 1 + (i * 7) % 28);
            const QTime time(i % 24, (i * 13) % 60, (i * 29) % 60);
            const QString expected = time == QTime(0, 0) ? locale.toString(date, QLocale::ShortFormat)
                                                         : locale.toString(date, QLocale::ShortFormat) + " " +
                                                               locale.toString(time, QLocale::LongFormat);
            ASSERT_EQ(format.Text(date, time).toStdString(), expected.toStdString()) << name << " " << i;
        }
    }
}

TEST(DateTimeTextTest, knowsWhenTheLocaleChanged)
{
    TDateTimeText format{QLocale(QLatin1String("de_DE"))};
    EXPECT_TRUE(format.IsFor(QLocale(QLatin1String("de_DE"))));
    EXPECT_FALSE(format.IsFor(QLocale(QLatin1String("en_US"))));
}

} // namespace
