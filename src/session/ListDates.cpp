// The Date cells of the list: an instant in UTC as the user's local date
// and time, in the system locale's format.
#include "session/Session.h"

#include "decode/DateTimeDecode.h"
#include "session/DateTimeText.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <chrono>

double TSession::LocalTime(double utcValue) const
{
    // The zone's rules for that instant, daylight saving included.
    return utcValue + UtcOffsetAt(utcValue) / 1440.0;
}

std::string TSession::LocalDateTimeText(double value)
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
    const TDateTimeParts parts = DecodeDateTimeParts(value);
    // The parts count years astronomically; QDate has no year 0 and calls
    // 1 BC -1. A zone east of UTC takes 1 January 1 back there.
    const int year = parts.Year > 0 ? parts.Year : parts.Year - 1;
    return DateText->Text(QDate(year, parts.Month, parts.Day), QTime(parts.Hour, parts.Minute, parts.Second))
        .toStdString();
}
