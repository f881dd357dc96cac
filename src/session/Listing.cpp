// STAT and LIST (RFC 1939 section 5).
#include "session/Listing.h"

#include "decode/TextUtils.h"
#include "session/MessageList.h"
#include "session/ServerReply.h"
#include "session/Session.h"
#include "session/SessionView.h"

#include <algorithm>

// Login calls this once it has the capabilities or their refusal. The replies drive the rest:
// STAT's count leads to LIST, and LIST's end to the headers or straight to FinishListing. The
// callbacks hold this, so the object must outlive the commands it submits.
void TListing::Start()
{
    Session.View.ShowStatus("Checking messages...");
    TPop3Command stat;
    stat.Text = "stat";
    stat.LogsReply = true;
    stat.Status = [this](const std::string &line, bool ok) { HandleStatReply(line, ok); };
    Session.Connection.Commands().Submit(std::move(stat));
    Session.BeginWait(ssStat);
}

void TListing::HandleStatReply(const std::string &line, bool ok)
{
    if (!ok) {
        ReportRefused(line);
        return;
    }
    const auto count = ParseInteger(ExtractWord(line, 2, ' '));
    if (!count) {
        ReportBadStatReply(line);
        return;
    }
    Count = *count;
    if (Count < 1) {
        // An empty mailbox: what an earlier connection listed is gone.
        Session.Messages.Clear();
        Session.UncommittedRows.clear();
        Session.FinishListing();
        return;
    }
    Session.View.ProgressStart(Count);
    Session.FListFresh = true;
    Session.FApplyArmed = false;
    Session.View.SetDeleteEnabled(true);
    Session.View.SetReadEnabled(true);
    Session.Messages.Clear();
    Session.UncommittedRows.clear();
    Session.Messages.Reserve(Count);
    SendList();
}

void TListing::ReportBadStatReply(const std::string &line)
{
    // Without a count there is nothing to list; the box and the status say
    // what the server sent, and the connection ends.
    const std::string text = "The server's answer to STAT gives no message count: \"" + line + "\"";
    Session.AbortConnection(TOutcomeKind::ProtocolError, text);
    Session.View.ReportUncaughtError(text);
}

void TListing::ReportRefused(const std::string &line)
{
    Session.EndWait();
    Session.View.ProgressHide();
    Session.Report(TOutcomeKind::Refused, ServerReason(line, "The server refused to list the messages"), line);
}

void TListing::SendList()
{
    TPop3Command list;
    list.Text = "list";
    list.MultiLine = true;
    // Every counted line at its longest, and one more, which shows that the
    // server lists more than it counted.
    list.LineLimit = MaxListLine;
    list.Budget = (static_cast<size_t>(Count) + 1) * (MaxListLine + 2);
    list.Status = [this](const std::string &line, bool ok) {
        if (ok)
            Session.BeginWait(ssListing);
        else
            ReportRefused(line);
    };
    list.Data = [this](const std::string &line) { HandleListLine(line); };
    list.End = [this] { HandleListEnd(); };
    Session.Connection.Commands().Submit(std::move(list));
    Session.BeginWait(ssListReply);
}

void TListing::HandleListLine(const std::string &line)
{
    Session.BeginWait(ssListing);
    TMessageList &messages = Session.Messages;
    if (messages.Count() >= std::max(Count, 0) || messages.Count() >= TSession::MaxListedMessages) {
        Session.AbortConnection(TOutcomeKind::ProtocolError, "The server listed more messages than it counted");
        return;
    }
    std::string number = ExtractWord(line, 1, ' ');
    std::string size = ExtractWord(line, 2, ' ');
    const auto tooLong = [](const std::string &word) {
        const bool sign = !word.empty() && (word.front() == '-' || word.front() == '+');
        return word.size() > MaxListDigits + (sign ? 1 : 0);
    };
    if (tooLong(number) || tooLong(size)) {
        Session.AbortConnection(TOutcomeKind::ProtocolError,
                                "The server listed a message number or size of more than " +
                                    std::to_string(MaxListDigits) + " digits");
        return;
    }
    Session.View.ProgressStep();
    messages.AddRow(TMessageRow::Listed(std::move(number), std::move(size)));
}

void TListing::HandleListEnd()
{
    // The whole list is on screen when the count or the headers follow.
    Session.Messages.AnnounceRows();
    // Read now, so ticking the box while the list arrives is enough. Rules
    // need the headers too.
    if (Session.View.HeadersWanted() || Session.RulesOn())
        Session.Headers.Start();
    else
        Session.FinishListing();
}
