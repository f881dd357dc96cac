// From, Subject and Date of every listed message, one "TOP n 0" each
// (RFC 1939 section 7), decoded into the list's cells.
#include "session/HeaderRun.h"

#include "decode/DateTimeDecode.h"
#include "decode/MIMEDecode.h"
#include "decode/TextUtils.h"
#include "session/MessageList.h"
#include "session/ServerReply.h"
#include "session/Session.h"
#include "session/SessionView.h"

#include <algorithm>
#include <string_view>
#include <utility>

void THeaderRun::Start()
{
    Session.FListFresh = false;
    Session.View.ShowStatus("Retrieving headers...");
    Session.View.ProgressStart(Session.Messages.Count());
    Asked = 0;
    Answered = 0;
    Refusals = 0;
    TopAnswered = false;
    StopReason.clear();
    PendingField = TField::None;
    PendingValue.clear();
    PendingRow = -1;
    HeaderEnded = false;
    RequestNext();
}

void THeaderRun::RequestNext()
{
    const TCommandQueue &commands = Session.Connection.Commands();
    if (Answered >= Session.Messages.Count() && commands.Empty()) {
        Finish();
        return;
    }
    Session.BeginWait(ssTopReply);
    while (StopReason.empty() && Asked < Session.Messages.Count() && commands.MaySend(TopWindow))
        if (!SendTop(Asked++))
            return; // the error is shown; the run ends with the connection
    // Nothing more was asked: the refused run is over.
    if (commands.Empty())
        Finish();
}

bool THeaderRun::SendTop(int row)
{
    if (!Session.Connection.Commands().PipeliningOn())
        Session.View.ProgressStep();
    TPop3Command top;
    top.Text = "top " + Session.Messages.Row(row).Caption + " 0";
    top.MultiLine = true;
    top.Budget = MaxHeaderBlock;
    top.Status = [this, row](const std::string &line, bool ok) { HandleTopStatus(row, line, ok); };
    top.Data = [this, row](const std::string &line) { HandleHeaderLine(row, line); };
    top.End = [this] { AnswerHeader(); };
    // A field that arrived whole keeps its cell when the answer breaks off
    // after it; only the lines that would have continued it are missing.
    top.Lost = [this] { FinishHeaderField(); };
    return Session.Connection.Commands().Submit(std::move(top));
}

void THeaderRun::HandleTopStatus(int row, const std::string &line, bool ok)
{
    if (ok) {
        TopAnswered = true;
        Session.BeginWait(ssHeaders);
        return;
    }
    // One message refused keeps its "-" cells. Refused from the first
    // message on, TOP is not there at all: say so once and ask no more.
    ++Refusals;
    if (!TopAnswered && StopReason.empty() && (Refusals >= RefusalsToStop || row + 1 >= Session.Messages.Count()))
        StopReason = "The server gives no headers (TOP refused: " + ServerReason(line, "no reason given") + ")";
    AnswerHeader();
}

void THeaderRun::AnswerHeader()
{
    FinishHeaderField();
    HeaderEnded = false;
    ++Answered;
    if (Session.Connection.Commands().PipeliningOn())
        Session.View.ProgressStep();
    RequestNext();
}

void THeaderRun::Finish()
{
    Session.FinishListing();
    if (!StopReason.empty())
        Session.View.ShowError(StopReason);
}

// Header fields as RFC 5322 section 2.2 has them: the name up to the colon,
// in any case; the value goes on on the following lines that begin with a
// blank or a tab, and is decoded once its last line is in. The blank line
// ends the header: what follows is body.
void THeaderRun::HandleHeaderLine(int row, const std::string &line)
{
    Session.BeginWait(ssHeaders);
    if (HeaderEnded)
        return;
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (PendingField != TField::None)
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
        PendingField = TField::From;
    else if (EqualsIgnoringCase(name, "Subject"))
        PendingField = TField::Subject;
    else if (EqualsIgnoringCase(name, "Date"))
        PendingField = TField::Date;
    else
        return;
    PendingValue.assign(line, colon + 1);
    PendingRow = row;
}

void THeaderRun::FinishHeaderField()
{
    const TField field = std::exchange(PendingField, TField::None);
    if (field == TField::None)
        return;
    std::string value = std::move(PendingValue);
    PendingValue.clear();
    const int position = PendingRow;
    // A header that does not decode leaves its cell as it was, silently.
    try {
        value.erase(0, std::min(value.find_first_not_of(" \t"), value.size()));
        switch (field) {
        case TField::From:
        case TField::Subject:
            Session.Messages.SetCell(position, field == TField::From ? mcFrom : mcSubject,
                                     Charsets.ToUtf8(DecodeHeaderSegments(value)));
            break;
        case TField::Date:
            // A tab is white space in a folded date as much as a blank.
            std::replace(value.begin(), value.end(), '\t', ' ');
            Session.Messages.SetCell(
                position, mcDate, Session.FormatDateTime(Session.LocalTime(DecodeMailDate(value, [] { return 0; }))));
            break;
        case TField::None:
            break;
        }
    } catch (...) {
    }
}
