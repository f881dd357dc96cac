#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

#include <chrono>
#include <optional>
#include <vector>

// The Date cell's text: a locale's short date, then its long time unless the
// time is midnight, exactly as QLocale::toString writes them. QLocale
// formats every value through the calendar's general formatter and asks the
// time zone for its name each time, which costs more than decoding the
// header itself; for the formats that plain-digit locales use, this writes
// the same text from tokens parsed once. Any other format is left to
// QLocale.
class TDateTimeText
{
public:
    explicit TDateTimeText(const QLocale &locale);

    QString Text(QDate date, QTime time);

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
    void Write(QString &out, const TTokens &tokens, QDate date, QTime time);
    const QString &ZoneName();

    QLocale Locale;
    QString LocaleName;
    QString DateFormat;
    QString TimeFormat;
    std::optional<TTokens> DateTokens;
    std::optional<TTokens> TimeTokens;
    QString MonthNames[12];
    QString AmUpper, PmUpper, AmLower, PmLower;
    // The zone's name as QLocale writes it for a time alone: that of the
    // current moment. Asked again after a second.
    QString Zone;
    std::chrono::steady_clock::time_point ZoneAsked;
    bool ZoneKnown = false;
};
