// RETR (RFC 1939 section 7) into a viewer or a file.
#include "session/MessageRetrieval.h"

#include "decode/TextUtils.h"
#include "session/MessageList.h"
#include "session/MessageViewer.h"
#include "session/ServerReply.h"
#include "session/Session.h"
#include "session/SessionView.h"

#include <algorithm>
#include <climits>

namespace {

constexpr size_t MiB = 1024 * 1024;

// An amount of bytes as the user reads it: whole MiB where it is that.
std::string AmountText(size_t bytes)
{
    if (bytes >= MiB && bytes % MiB == 0)
        return std::to_string(bytes / MiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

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
    Caption = caption;
    Held = 0;
    LeftOutBytes = 0;
    LeftOutLines = 0;
    File.reset();
    FilePath.clear();
    // More than a viewer holds: the user may have the whole of it in a file.
    if (static_cast<size_t>(*size) > Session.FMessageRoom) {
        const std::string path = Session.View.ChooseMessageFile(caption, *size, Session.FMessageRoom);
        if (!path.empty() && !OpenFile(path))
            return;
    }
    if (File) {
        Session.View.ShowStatus("Saving message " + caption + " to " + FilePath + "...");
    } else {
        Session.View.ShowStatus("Retrieving message " + caption + "...");
        Viewer = Session.CreateViewer ? Session.CreateViewer() : nullptr;
        if (Viewer)
            Viewer->SetCaption("Message " + caption);
    }
    Session.View.ProgressStart(*size);
    Session.BeginWait(ssRetrReply);
    TPop3Command retr;
    retr.Text = "retr " + caption;
    retr.MultiLine = true;
    retr.Budget = 2 * static_cast<size_t>(*size) + RetrMargin;
    // A line still arriving is held whole: no longer than a viewer's room,
    // whatever the server listed.
    retr.LineLimit = std::max(Session.FMessageRoom, TCommandQueue::MaxReplyLine);
    retr.LogsReply = true;
    retr.Status = [this](const std::string &line, bool ok) { HandleStatus(line, ok); };
    retr.Data = [this](const std::string &line) { HandleLine(line, false); };
    // The closing "." is shown too: it tells the reader the message is whole.
    retr.End = [this] { HandleLine(".", true); };
    retr.Lost = [this] {
        // Nothing of a message cut short is left on disk; what a full
        // viewer left out is said whether or not the rest came.
        if (File)
            File->Cancel();
        File.reset();
        if (Viewer && LeftOutLines > 0)
            Viewer->MessageCut(LeftOutNote());
    };
    Session.Connection.Commands().Submit(std::move(retr));
}

bool TMessageRetrieval::OpenFile(const std::string &path)
{
    File = std::make_unique<TMessageFile>(path);
    FilePath = path;
    if (File->Open())
        return true;
    ReportSaveFailed(File->Error());
    File.reset();
    return false;
}

void TMessageRetrieval::ReportSaveFailed(const std::string &error)
{
    Session.Report(TOutcomeKind::SaveFailed,
                   "Message " + Caption + " could not be saved to " + FilePath + ": " + error);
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
    if (File)
        File->Cancel();
    File.reset();
    Session.EndWait();
    Session.View.ProgressHide();
    Session.Report(TOutcomeKind::Refused, ServerReason(line, "The server refused the message"), line);
}

void TMessageRetrieval::HandleLine(const std::string &line, bool last)
{
    Session.BeginWait(ssReading);
    if (File && !last) {
        File->WriteLine(line);
    } else if (Viewer && !last) {
        // Once a line does not fit, the rest is left out: the viewer holds
        // the beginning of the message and nothing after a gap.
        if (LeftOutLines == 0 && Held + line.size() + 2 <= Session.FMessageRoom) {
            Viewer->AppendLine(line);
            Held += line.size() + 2;
        } else {
            ++LeftOutLines;
            LeftOutBytes += static_cast<int64_t>(line.size()) + 2;
        }
    }
    Session.View.ProgressStepBy(static_cast<int32_t>(std::min<size_t>(line.size() + 2, INT32_MAX)));
    if (!last)
        return;
    Session.EndWait();
    Session.View.ProgressHide();
    if (File) {
        FinishSaving();
        return;
    }
    if (LeftOutLines > 0) {
        const std::string note = LeftOutNote();
        Session.ReportDone("Done - " + note);
        if (Viewer)
            Viewer->MessageCut(note);
        return;
    }
    if (Viewer)
        Viewer->AppendLine(line);
    Session.ReportDone("Done");
    if (Viewer)
        Viewer->MessageComplete();
}

void TMessageRetrieval::FinishSaving()
{
    const std::unique_ptr<TMessageFile> file = std::move(File);
    if (file->Commit())
        Session.ReportDone("Message " + Caption + " saved to " + FilePath + " (" + std::to_string(file->Written()) +
                           " bytes)");
    else
        ReportSaveFailed(file->Error());
}

std::string TMessageRetrieval::LeftOutNote() const
{
    return "A viewer holds " + AmountText(Session.FMessageRoom) + " of a message: the last " +
           std::to_string(LeftOutBytes) + " bytes (" + std::to_string(LeftOutLines) +
           (LeftOutLines == 1 ? " line" : " lines") + ") are left out";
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
