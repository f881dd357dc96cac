// The Date cells of the list: an instant in UTC as the user's local date
// and time, in the system locale's format.
#include "session/Session.h"

#include "decode/DateTimeDecode.h"
#include "session/DateTimeText.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <chrono>
#include <cmath>

double TSession::LocalTime(double utcValue) const
{
    // The zone's rules for that instant, daylight saving included.
    return utcValue + UtcOffsetAt(utcValue) / 1440.0;
}

std::string TSession::LocalDateTimeText(double utcValue)
{
    // The system locale is asked again after a second, so a change of its
    // formats is taken up.
    const auto now = std::chrono::steady_clock::now();
    if (!DateText || now - DateTextChecked >= std::chrono::seconds(1)) {
        const QLocale system = QLocale::system();
        if (!DateText || !DateText->IsFor(system))
            DateText.emplace(system);
        DateTextChecked = now;
    }
    const TDateTimeParts parts = DecodeDateTimeParts(LocalTime(utcValue));
    // The parts count years astronomically; QDate has no year 0 and calls
    // 1 BC -1. A zone east of UTC takes 1 January 1 back there.
    const int year = parts.Year > 0 ? parts.Year : parts.Year - 1;
    // The zone is named as it was at the instant: days since 30 December
    // 1899, 25569 of them before 1970.
    const auto utcSeconds = static_cast<qint64>(std::llround((utcValue - 25569.0) * 86400.0));
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC);
    return DateText->Text(QDate(year, parts.Month, parts.Day), QTime(parts.Hour, parts.Minute, parts.Second), instant)
        .toStdString();
}
