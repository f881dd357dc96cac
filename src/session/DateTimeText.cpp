/*
 * Turns a locale's short date and long time formats into token lists at construction, then builds
 * each text by walking those lists. A format that Parse rejects leaves its list empty of a value,
 * and Text sends that half to QLocale instead; date and time choose separately. Zone names on both
 * paths come from one cached system zone, so a call to Text may refresh that cache. The formats
 * stay as they were at construction: a caller asks IsFor and makes a new object when they differ.
 */
#include "session/DateTimeText.h"

#include <QByteArray>
#include <QDateTime>

// The token lists are parsed from the DateFormat and TimeFormat members, not from the argument, so
// those two must stay declared before DateTokens and TimeTokens in the class: members are
// initialised in declaration order.
TDateTimeText::TDateTimeText(const QLocale &locale)
    : Locale(locale), LocaleName(locale.name()), DateFormat(locale.dateFormat(QLocale::ShortFormat)),
      TimeFormat(locale.timeFormat(QLocale::LongFormat)), DateTokens(Parse(DateFormat)), TimeTokens(Parse(TimeFormat)),
      AmUpper(locale.amText().toUpper()), PmUpper(locale.pmText().toUpper()), AmLower(locale.amText().toLower()),
      PmLower(locale.pmText().toLower())
{
    for (int month = 1; month <= 12; ++month)
        MonthNames[month - 1] = locale.monthName(month, QLocale::ShortFormat);
    // Digits are written as plain ASCII: locales with digits of their own
    // are left to QLocale.
    if (locale.zeroDigit() != QLatin1String("0")) {
        // Without tokens, Text takes its QLocale branch for both halves, which writes the locale's
        // own digits.
        DateTokens.reset();
        TimeTokens.reset();
    }
}

bool TDateTimeText::IsFor(const QLocale &locale) const
{
    // The name alone is not enough: the system locale can keep its name while its formats are
    // changed.
    return locale.name() == LocaleName && locale.dateFormat(QLocale::ShortFormat) == DateFormat &&
           locale.timeFormat(QLocale::LongFormat) == TimeFormat;
}

// The tokens of a format, or nothing when it holds one this does not write
// exactly as QLocale does (names of days, fractions of a second, quoted
// text, mixed-case AM/PM, a lone or triple "y").
std::optional<TDateTimeText::TTokens> TDateTimeText::Parse(const QString &format)
{
    TTokens tokens;
    // Looked for ahead of the main loop because the marker usually follows the hour: in "h:mm AP"
    // the meaning of "h" depends on what comes after it.
    bool twelveHour = false;
    for (const QChar c : format)
        twelveHour = twelveHour || c == u'a' || c == u'A';
    const auto literal = [&tokens](QChar c) {
        // Neighbouring literal characters share one token, so ", " is appended in one go.
        if (tokens.empty() || tokens.back().Field != TField::Literal)
            tokens.push_back({});
        tokens.back().Text += c;
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype repeat = 1;
        // The length of the run of equal letters selects the form: "HH:mm" gives Hour24 of width
        // 2, the literal ":", and Minute of width 2.
        while (i + repeat < format.size() && format[i + repeat] == c)
            ++repeat;
        const auto field = [&](TField kind, int width) {
            tokens.push_back({kind, width, {}});
            i += repeat;
        };
        switch (c.unicode()) {
        case u'd':
            if (repeat > 2)
                return std::nullopt;
            field(TField::Day, int(repeat));
            break;
        case u'M':
            if (repeat > 3)
                return std::nullopt;
            repeat == 3 ? field(TField::MonthName, 0) : field(TField::Month, int(repeat));
            break;
        case u'y':
            if (repeat != 2 && repeat != 4)
                return std::nullopt;
            field(repeat == 2 ? TField::Year2 : TField::Year4, int(repeat));
            break;
        case u'h':
        case u'H':
            if (repeat > 2)
                return std::nullopt;
            // "H" is always the 24-hour clock; "h" is the 12-hour one only when the format has an
            // AM/PM marker.
            field(c == u'H' || !twelveHour ? TField::Hour24 : TField::Hour12, int(repeat));
            break;
        case u'm':
        case u's':
            if (repeat > 2)
                return std::nullopt;
            field(c == u'm' ? TField::Minute : TField::Second, int(repeat));
            break;
        case u'A':
        case u'a': {
            // The second letter must match the first in case: "AP" and "ap" pass and take two
            // characters, a lone "A" or "a" takes one, and "Ap" or "aa" rejects the format.
            const QChar p = c == u'A' ? u'P' : u'p';
            const bool pair = i + 1 < format.size() && format[i + 1] == p;
            const bool other = i + 1 < format.size() && (format[i + 1] == u'P' || format[i + 1] == u'p');
            if ((other && !pair) || repeat > 1)
                return std::nullopt;
            tokens.push_back({c == u'A' ? TField::AmPmUpper : TField::AmPmLower, 0, {}});
            i += pair ? 2 : 1;
            break;
        }
        case u't':
            if (repeat > 1)
                return std::nullopt;
            field(TField::ZoneName, 0);
            break;
        case u'z':
        case u'\'':
            return std::nullopt;
        default:
            literal(c);
            ++i;
            break;
        }
    }
    return tokens;
}

namespace {

// Digits are collected last first and then written backwards. Width is a minimum: 7 at width 2
// gives "07", 12 at width 1 stays "12", and the do-while lets 0 still yield one digit.
void AppendNumber(QString &out, int value, int width)
{
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 11);
    for (int pad = count; pad < width; ++pad)
        out += QLatin1Char('0');
    while (count > 0)
        out += QLatin1Char(digits[--count]);
}

} // namespace

void TDateTimeText::Write(QString &out, const TTokens &tokens, QDate date, QTime time, const QDateTime &instant)
{
    for (const TToken &token : tokens) {
        switch (token.Field) {
        case TField::Literal:
            out += token.Text;
            break;
        case TField::Day:
            AppendNumber(out, date.day(), token.Width);
            break;
        case TField::Month:
            AppendNumber(out, date.month(), token.Width);
            break;
        case TField::MonthName:
            // Needs a valid date. Text ensures it for date tokens: an invalid QDate has year 0,
            // fails the four-digit test and goes to QLocale.
            out += MonthNames[date.month() - 1];
            break;
        case TField::Year2:
            AppendNumber(out, date.year() % 100, 2);
            break;
        case TField::Year4:
            AppendNumber(out, date.year(), 4);
            break;
        case TField::Hour24:
            AppendNumber(out, time.hour(), token.Width);
            break;
        case TField::Hour12: {
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            const int hour = time.hour() % 12;
            AppendNumber(out, hour == 0 ? 12 : hour, token.Width);
            break;
        }
        case TField::Minute:
            AppendNumber(out, time.minute(), token.Width);
            break;
        case TField::Second:
            AppendNumber(out, time.second(), token.Width);
            break;
        case TField::AmPmUpper:
            out += time.hour() < 12 ? AmUpper : PmUpper;
            break;
        case TField::AmPmLower:
            out += time.hour() < 12 ? AmLower : PmLower;
            break;
        case TField::ZoneName:
            out += SystemZone().abbreviation(instant);
            break;
        }
    }
}

const QTimeZone &TDateTimeText::SystemZone()
{
    const auto now = std::chrono::steady_clock::now();
    // ZoneKnown forces the first lookup, as ZoneAsked holds no real time before it. The steady
    // clock keeps the one-second age right when the wall clock is set.
    if (!ZoneKnown || now - ZoneAsked >= std::chrono::seconds(1)) {
        Zone = QTimeZone::systemTimeZone();
        ZoneAsked = now;
        ZoneKnown = true;
    }
    return Zone;
}

QString TDateTimeText::LocaleTime(QTime time, const QDateTime &instant)
{
    // QLocale names the zone of a time alone as it is now; a date and time
    // in a zone of the instant's offset and name keeps the time as given.
    const QTimeZone &zone = SystemZone();
    const int offset = zone.offsetFromUtc(instant);
    const QString name = zone.abbreviation(instant);
    // Both are compared because either can change alone: two zones may share an offset under
    // different names. A run of instants in the same season reuses the zone built here.
    if (!Labelled.isValid() || Labelled.offsetFromUtc(instant) != offset || LabelledName != name) {
        Labelled = QTimeZone(QByteArrayLiteral("Pelorin-Message-Zone"), offset, name, name);
        LabelledName = name;
    }
    // The date is only a carrier for the time, since TimeFormat is a time format; the fixed offset
    // makes it valid for any date.
    return Locale.toString(QDateTime(QDate(2000, 1, 1), time, Labelled), TimeFormat);
}

QString TDateTimeText::Text(QDate date, QTime time, const QDateTime &instant)
{
    QString text;
    // Years of other than four digits are left to QLocale as well.
    const bool plainYear = date.year() >= 1000 && date.year() <= 9999;
    // A year such as 800 goes to QLocale for the date, while the time below can still be written
    // from tokens.
    if (DateTokens && plainYear)
        Write(text, *DateTokens, date, time, instant);
    else
        text = Locale.toString(date, DateFormat);
    if (time == QTime(0, 0))
        return text;
    text += QLatin1Char(' ');
    if (TimeTokens)
        Write(text, *TimeTokens, date, time, instant);
    else
        text += LocaleTime(time, instant);
    return text;
}
