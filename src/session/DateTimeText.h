#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <chrono>
#include <optional>
#include <vector>

// The Date cell's text: a locale's short date, then its long time unless the
// time is midnight, exactly as QLocale::toString writes them, the zone named
// as it was at that instant (CEST for a summer date read in winter). QLocale
// formats every value through the calendar's general formatter and asks the
// time zone for its name each time, which costs more than decoding the
// header itself; for the formats that plain-digit locales use, this writes
// the same text from tokens parsed once. Any other format is left to
// QLocale.
class TDateTimeText
{
public:
    explicit TDateTimeText(const QLocale &locale);

    // The local date and time of the instant, given in UTC.
    QString Text(QDate date, QTime time, const QDateTime &instant);

    // Whether this was made for the locale and its formats as they are now.
    bool IsFor(const QLocale &locale) const;

private:
    enum class TField {
        Literal,
        Day,
        Month,
        MonthName,
        Year2,
        Year4,
        Hour24,
        Hour12,
        Minute,
        Second,
        AmPmUpper,
        AmPmLower,
        ZoneName
    };
    struct TToken
    {
        TField Field = TField::Literal;
        int Width = 1; // digits with leading zeros
        QString Text;  // the literal
    };
    using TTokens = std::vector<TToken>;

    static std::optional<TTokens> Parse(const QString &format);
    void Write(QString &out, const TTokens &tokens, QDate date, QTime time, const QDateTime &instant);
    const QTimeZone &SystemZone();
    // The time alone through QLocale, its zone named as at the instant.
    QString LocaleTime(QTime time, const QDateTime &instant);

    QLocale Locale;
    QString LocaleName;
    QString DateFormat;
    QString TimeFormat;
    std::optional<TTokens> DateTokens;
    std::optional<TTokens> TimeTokens;
    QString MonthNames[12];
    QString AmUpper, PmUpper, AmLower, PmLower;
    // The system's zone, asked again after a second so a change is taken
    // up; a zone of one offset and the name it had at an instant, for
    // QLocale, kept while the instants fall in it.
    QTimeZone Zone;
    std::chrono::steady_clock::time_point ZoneAsked;
    bool ZoneKnown = false;
    QTimeZone Labelled;
    QString LabelledName;
};
