#include "session/DateTimeText.h"

#include "ZoneFor.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <string>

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
            const QDateTime local(date, time);
            const QString expected = time == QTime(0, 0)
                                         ? locale.toString(date, QLocale::ShortFormat)
                                         : locale.toString(date, QLocale::ShortFormat) + " " +
                                               locale.toString(local, locale.timeFormat(QLocale::LongFormat));
            ASSERT_EQ(format.Text(date, time, local.toUTC()).toStdString(), expected.toStdString()) << name << " " << i;
        }
    }
}

// The zone is named as it was at the instant, not as it is today: a May
// date read in Berlin in winter is CEST. Locales written from tokens and
// those left to QLocale alike.
TEST(DateTimeTextTest, namesTheZoneAsItWasAtTheInstant)
{
    const TZoneFor berlin("Europe/Berlin");
    struct Case
    {
        QDate Date;
        QTime Local;
        QTime Utc;
        const char *Zone;
    };
    const Case cases[] = {
        {QDate(2001, 5, 4), QTime(20, 5, 44), QTime(18, 5, 44), "CEST"},
        {QDate(2001, 12, 4), QTime(20, 5, 44), QTime(19, 5, 44), "CET"},
    };
    for (const char *name : {"en_US", "de_DE", "ar_EG"}) {
        TDateTimeText format{QLocale(QLatin1String(name))};
        for (const Case &c : cases) {
            const QString text = format.Text(c.Date, c.Local, QDateTime(c.Date, c.Utc, Qt::UTC));
            EXPECT_TRUE(text.endsWith(QLatin1String(c.Zone))) << name << ": " << text.toStdString();
            EXPECT_EQ(text.contains(QLatin1String("CEST")), std::string(c.Zone) == "CEST") << text.toStdString();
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
