// RETR (RFC 1939 section 7) into a viewer.
#include "session/MessageRetrieval.h"

#include "decode/TextUtils.h"
#include "session/MessageList.h"
#include "session/MessageViewer.h"
#include "session/ServerReply.h"
#include "session/Session.h"
#include "session/SessionView.h"

#include <algorithm>
#include <climits>

void TMessageRetrieval::Start(int position)
{
    const TMessageRow &row = Session.Messages.Row(position);
    const std::string caption = row.Number;
    const std::optional<int32_t> size = row.Size;
    if (!size || *size < 0) {
        Session.View.ReportUncaughtError("The server gave message " + caption + " the size \"" + row.SizeText +
                                         "\", which is not a number of bytes");
        return;
    }
    Session.View.ShowStatus("Retrieving message " + caption + "...");
    Session.View.ProgressStart(*size);
    Viewer = Session.CreateViewer ? Session.CreateViewer() : nullptr;
    if (Viewer)
        Viewer->SetCaption("Message " + caption);
    Session.BeginWait(ssRetrReply);
    TPop3Command retr;
    retr.Text = "retr " + caption;
    retr.MultiLine = true;
    retr.Budget = 2 * static_cast<size_t>(*size) + RetrMargin;
    retr.LogsReply = true;
    retr.Status = [this](const std::string &line, bool ok) { HandleStatus(line, ok); };
    retr.Data = [this](const std::string &line) { HandleLine(line, false); };
    // The closing "." is shown too: it tells the reader the message is whole.
    retr.End = [this] { HandleLine(".", true); };
    Session.Connection.Commands().Submit(std::move(retr));
}

void TMessageRetrieval::HandleStatus(const std::string &line, bool ok)
{
    if (ok) {
        if (Viewer)
            Viewer->ShowViewer();
        Session.BeginWait(ssReading);
        return;
    }
    if (Viewer)
        Viewer->Discard();
    Viewer = nullptr;
    Session.EndWait();
    Session.View.ProgressHide();
    Session.Report(TOutcomeKind::Refused, ServerReason(line, "The server refused the message"), line);
}

void TMessageRetrieval::HandleLine(const std::string &line, bool last)
{
    Session.BeginWait(ssReading);
    if (Viewer)
        Viewer->AppendLine(line);
    Session.View.ProgressStepBy(static_cast<int32_t>(std::min<size_t>(line.size() + 2, INT32_MAX)));
    if (!last)
        return;
    Session.EndWait();
    Session.View.ProgressHide();
    Session.ReportDone("Done");
    if (Viewer)
        Viewer->MessageComplete();
}

bool TMessageRetrieval::ViewerMayClose(const IMessageViewer *viewer) const
{
    return !(Session.FState == ssReading && viewer == Viewer);
}

void TMessageRetrieval::ViewerClosed(const IMessageViewer *viewer)
{
    if (viewer == Viewer)
        Viewer = nullptr;
}

void TMessageRetrieval::Forget()
{
    if (Session.FState == ssRetrReply && Viewer) {
        Viewer->Discard();
        Viewer = nullptr;
    }
}
