// From, Subject and Date of every listed message, one "TOP n 0" each
// (RFC 1939 section 7), decoded into the list's cells.
#include "session/Session.h"

#include "decode/DateTimeDecode.h"
#include "decode/MIMEDecode.h"
#include "decode/TextUtils.h"
#include "session/DateTimeText.h"
#include "session/MessageList.h"
#include "session/ServerReply.h"
#include "session/SessionView.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

// One TOP at a time, or, when the server pipelines, a window of them in
// flight; the answers come in the order of the commands (RFC 2449 section
// 6.6), so CurrentIndex is always the row whose answer is being read.
void TSession::StartHeaderRetrieval()
{
    FListFresh = false;
    View.ShowStatus("Retrieving headers...");
    View.ProgressStart(Messages.Count());
    CurrentIndex = 0;
    TopRefusals = 0;
    TopAnswered = false;
    TopStopReason.clear();
    PendingField = THeaderField::None;
    PendingValue.clear();
    HeaderEnded = false;
    Window.Start(TCommandWindow::MaxTopCommands, TCommandWindow::MaxTopBytes);
    RequestNextHeader();
}

void TSession::RequestNextHeader()
{
    ++CurrentIndex;
    if (Messages.Count() < CurrentIndex && Window.InFlight() == 0) {
        FinishListing();
        if (!TopStopReason.empty())
            View.ShowError(TopStopReason);
        return;
    }
    AnswerBytes = 0;
    AnswerLimit = MaxHeaderBlock;
    BeginWait(ssTopReply);
    const int count = Messages.Count();
    while (TopStopReason.empty() && Window.Sent() < count && Window.MaySend(Pipelining)) {
        if (!Pipelining)
            View.ProgressStep();
        const std::string command = "top " + Messages.Row(Window.Sent()).Caption + " 0";
        Window.Add(command.size() + 2);
        Connection.SendCommand(command);
    }
    if (Window.InFlight() == 0) {
        // Nothing more was asked: the refused run is over.
        FinishListing();
        if (!TopStopReason.empty())
            View.ShowError(TopStopReason);
    }
}

void TSession::AnswerHeader()
{
    FinishHeaderField();
    HeaderEnded = false;
    Window.Answered();
    if (Pipelining)
        View.ProgressStep();
    RequestNextHeader();
}

void TSession::HandleTopRefused(const std::string &line)
{
    // One message refused keeps its "-" cells. Refused from the first
    // message on, TOP is not there at all: say so once and ask no more.
    ++TopRefusals;
    if (!TopAnswered && TopStopReason.empty() && (TopRefusals >= TopRefusalsToStop || CurrentIndex >= Messages.Count()))
        TopStopReason = "The server gives no headers (TOP refused: " + ServerReason(line, "no reason given") + ")";
    AnswerHeader();
}

// Header fields as RFC 5322 section 2.2 has them: the name up to the colon,
// in any case; the value goes on on the following lines that begin with a
// blank or a tab, and is decoded once its last line is in. The blank line
// ends the header: what follows is body.
void TSession::HandleHeaderLine(const std::string &line)
{
    BeginWait(ssHeaders);
    if (HeaderEnded)
        return;
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (PendingField != THeaderField::None)
            PendingValue += line; // unfolding removes the line break only
        return;
    }
    FinishHeaderField();
    if (line.empty()) {
        HeaderEnded = true;
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return;
    std::string_view name = std::string_view(line).substr(0, colon);
    name = name.substr(0, name.find_last_not_of(" \t") + 1); // "Subject :" (RFC 5322 section 4.5)
    if (EqualsIgnoringCase(name, "From"))
        PendingField = THeaderField::From;
    else if (EqualsIgnoringCase(name, "Subject"))
        PendingField = THeaderField::Subject;
    else if (EqualsIgnoringCase(name, "Date"))
        PendingField = THeaderField::Date;
    else
        return;
    PendingValue.assign(line, colon + 1);
}

void TSession::FinishHeaderField()
{
    const THeaderField field = std::exchange(PendingField, THeaderField::None);
    if (field == THeaderField::None)
        return;
    std::string value = std::move(PendingValue);
    PendingValue.clear();
    const int position = CurrentIndex - 1;
    // A header that does not decode leaves its cell as it was, silently.
    try {
        value.erase(0, std::min(value.find_first_not_of(" \t"), value.size()));
        switch (field) {
        case THeaderField::From:
        case THeaderField::Subject:
            Messages.SetCell(position, field == THeaderField::From ? mcFrom : mcSubject,
                             Charsets.ToUtf8(DecodeHeaderSegments(value)));
            break;
        case THeaderField::Date:
            // A tab is white space in a folded date as much as a blank.
            std::replace(value.begin(), value.end(), '\t', ' ');
            Messages.SetCell(position, mcDate, FormatDateTime(LocalTime(DecodeMailDate(value, [] { return 0; }))));
            break;
        case THeaderField::None:
            break;
        }
    } catch (...) {
    }
}

void TSession::CheckBoxHdrClick()
{
    if (FConnected && View.HeadersWanted() && FListFresh && FState == ssIdle && Messages.Count() > 0)
        StartHeaderRetrieval();
}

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
