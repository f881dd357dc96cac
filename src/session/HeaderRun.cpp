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

#include <string_view>
#include <utility>

void THeaderRun::Start()
{
    Session.FListFresh = false;
    Session.View.ShowStatus("Retrieving headers...");
    Session.View.ProgressStart(Session.Messages.Count());
    Window = TopWindow;
    Unstepped = 0;
    Asked = 0;
    Answered = 0;
    Refusals = 0;
    TopAnswered = false;
    StopReason.clear();
    // Only what is shown and what the rules read is kept: memory goes by
    // the row. A field left open by an earlier run is not this run's.
    Fields = THeaderFieldReader(FieldsNamed(Session.HeaderFieldsWanted()));
    FieldsRow = -1;
    FieldsNumber.clear();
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
    if (StopReason.empty() && commands.MayRefill(Window, Session.Messages.Count() - Asked)) {
        Session.Connection.HoldSends();
        while (Asked < Session.Messages.Count() && commands.MaySend(Window))
            SendTop(Asked++);
        if (!Session.Connection.ReleaseSends())
            return; // the error is shown; the run ends with the connection
    }
    // Nothing more was asked: the refused run is over.
    if (commands.Empty())
        Finish();
}

void THeaderRun::SendTop(int row)
{
    if (!Session.Connection.Commands().PipeliningOn())
        Session.View.ProgressStep();
    const std::string &number = Session.Messages.Row(row).Number;
    TPop3Command top;
    top.Text = "top " + number + " 0";
    top.MultiLine = true;
    top.Budget = MaxHeaderBlock;
    top.Status = [this, row](const std::string &line, bool ok) { HandleTopStatus(row, line, ok); };
    top.Data = [this, row, number](const std::string &line) { HandleHeaderLine(row, number, line); };
    top.End = [this, row] { AnswerHeader(row); };
    // A field that arrived whole keeps its cell when the answer breaks off
    // after it; only the lines that would have continued it are missing.
    top.Lost = [this] { FinishHeaderField(); };
    Session.Connection.Commands().Submit(std::move(top));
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
    if (!TopAnswered && StopReason.empty() && (Refusals >= RefusalsToStop || row + 1 >= Session.Messages.Count())) {
        StopReason = "The server gives no headers (TOP refused: " + ServerReason(line, "no reason given") + ")";
        StopLine = line;
    }
    AnswerHeader(row);
}

void THeaderRun::AnswerHeader(int row)
{
    FinishHeaderField();
    if (Session.RulesOn())
        Session.MarkByRules(row);
    ++Answered;
    if (Asked < Session.Messages.Count())
        Window.Grow();
    if (Session.Connection.Commands().PipeliningOn()) {
        // The bar moves a batch of answers at a time: a step for each
        // answer cost more than the answer.
        if (++Unstepped >= Window.Batch() || Answered >= Session.Messages.Count())
            Session.View.ProgressStepBy(std::exchange(Unstepped, 0));
    }
    RequestNext();
}

void THeaderRun::Finish()
{
    Session.FinishListing();
    if (!StopReason.empty())
        Session.Report(TOutcomeKind::Refused, StopReason, StopLine);
    else
        Session.FinishMarking();
}

// From, Subject and Date as the header has them (RFC 5322 section 2.2):
// each is decoded once its last line is in; the blank line ends the header.
void THeaderRun::HandleHeaderLine(int row, const std::string &number, const std::string &line)
{
    Session.BeginWait(ssHeaders);
    FieldsRow = row;
    FieldsNumber = number;
    if (const auto field = Fields.Feed(line))
        StoreField(*field);
}

void THeaderRun::FinishHeaderField()
{
    if (const auto field = Fields.Finish())
        StoreField(*field);
}

int THeaderRun::FieldsPosition() const
{
    const TMessageList &messages = Session.Messages;
    if (FieldsRow >= 0 && FieldsRow < messages.Count() && messages.Row(FieldsRow).Number == FieldsNumber)
        return FieldsRow;
    for (int position = 0; position < messages.Count(); ++position)
        if (messages.Row(position).Number == FieldsNumber)
            return position;
    return -1;
}

void THeaderRun::StoreField(const TMailHeaderField &field)
{
    const int position = FieldsPosition();
    if (position < 0)
        return;
    // A header that does not decode leaves its cell as it was, silently.
    try {
        if (EqualsIgnoringCase(field.Name, "Date")) {
            Session.Messages.SetDate(position, DecodeMailDate(field.Value, [] { return 0; }));
            return;
        }
        std::string decoded = Charsets.ToUtf8(DecodeHeaderSegmentsKeepingBroken(field.Value));
        if (EqualsIgnoringCase(field.Name, "From"))
            Session.Messages.SetFrom(position, std::move(decoded));
        else if (EqualsIgnoringCase(field.Name, "Subject"))
            Session.Messages.SetSubject(position, std::move(decoded));
        else // a field only the rules read
            Session.Messages.AddField(position, field.Name, std::move(decoded));
    } catch (...) {
    }
}
