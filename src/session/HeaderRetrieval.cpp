// From, Subject and Date of every listed message, one "TOP n 0" each
// (RFC 1939 section 7), decoded into the list's cells.
#include "session/Session.h"

#include "decode/DateTimeDecode.h"
#include "decode/MIMEDecode.h"
#include "decode/TextUtils.h"
#include "session/MessageList.h"
#include "session/SessionView.h"

#include <QDate>
#include <QLocale>
#include <QTime>

void TSession::StartHeaderRetrieval()
{
    ListFresh = false;
    View.ShowStatus("Retrieving headers...");
    View.ProgressStart(Messages.Count());
    CurrentIndex = 0;
    RequestNextHeader();
}

void TSession::RequestNextHeader()
{
    ++CurrentIndex;
    if (Messages.Count() < CurrentIndex) {
        FinishListing();
        return;
    }
    BeginWait(ssTopReply);
    View.ProgressStep();
    SendCommand("top " + Messages.Row(CurrentIndex - 1).Caption + " 0");
}

void TSession::HandleHeaderLine(const std::string &line)
{
    BeginWait(ssHeaders);
    if (line == ".") {
        RequestNextHeader();
        return;
    }
    // A header that does not decode leaves its cell as it was, silently.
    try {
        const std::string name = ExtractWord(line, 1, ':');
        // The cut counts on exactly one blank after the colon.
        auto value = [&line](size_t cut) { return std::string_view(line).substr(std::min(cut, line.size())); };
        const int position = CurrentIndex - 1;
        if (name == "From")
            Messages.SetCell(position, mcFrom, DecodeHeaderText(value(6)));
        else if (name == "Subject")
            Messages.SetCell(position, mcSubject, DecodeHeaderText(value(9)));
        else if (name == "Date")
            Messages.SetCell(position, mcDate, FormatDateTime(DecodeMailDate(value(6), StandardBias)));
    } catch (...) {
    }
}

void TSession::CheckBoxHdrClick()
{
    if (Connected && View.HeadersWanted() && ListFresh && State == ssIdle && Messages.Count() > 0)
        StartHeaderRetrieval();
}

namespace {

// The system locale answers every question (each digit's form among them)
// through the platform afresh, which made formatting the Date cells a fifth
// of the work of a header. Its formats are taken from it, and the text is
// made by a locale of the same language, script and territory from its own
// tables; both are kept until the system's choice changes.
class TDateTimeFormat
{
public:
    std::string Text(QDate date, QTime time)
    {
        Refresh();
        std::string text = Data.toString(date, DateFormat).toStdString();
        if (time != QTime(0, 0))
            text += " " + Data.toString(time, TimeFormat).toStdString();
        return text;
    }

private:
    void Refresh()
    {
        const QLocale system = QLocale::system();
        const QString dateFormat = system.dateFormat(QLocale::ShortFormat);
        const QString timeFormat = system.timeFormat(QLocale::LongFormat);
        if (Known && system.name() == Name && dateFormat == DateFormat && timeFormat == TimeFormat)
            return;
        Data = QLocale(system.language(), system.script(), system.territory());
        Name = system.name();
        DateFormat = dateFormat;
        TimeFormat = timeFormat;
        Known = true;
    }

    bool Known = false;
    QLocale Data = QLocale::c();
    QString Name;
    QString DateFormat;
    QString TimeFormat;
};

} // namespace

std::string TSession::DefaultDateTimeText(double value)
{
    static TDateTimeFormat format; // the session lives on the GUI thread
    const TDateTimeParts parts = DecodeDateTimeParts(value);
    return format.Text(QDate(parts.Year, parts.Month, parts.Day), QTime(parts.Hour, parts.Minute, parts.Second));
}
