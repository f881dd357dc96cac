// Delete (DELE), Apply (QUIT) and Read (RETR), RFC 1939 sections 5 and 6.
#include "session/Session.h"

#include "decode/TextUtils.h"
#include "session/MessageList.h"
#include "session/MessageViewer.h"
#include "session/ServerReply.h"
#include "session/SessionView.h"

#include <algorithm>

namespace {

const std::string DeletionMark = "-";

} // namespace

// The rows to delete are the ones selected when Delete is pressed; a click
// during the run changes nothing of it. A row is marked only when the
// server has answered its DELE with "+OK".
void TSession::ButtonDeleteClick()
{
    if (FState != ssIdle || Messages.SelectedCount() < 1)
        return;
    DeleteQueue.clear();
    for (int row = Messages.FirstSelected(); row >= 0; row = Messages.NextSelected(row))
        DeleteQueue.push_back(row);
    DeleteAcknowledged.clear();
    DeleteRefusal.clear();
    Remaining = static_cast<int32_t>(DeleteQueue.size());
    View.ShowStatus("Deleting " + CountPhrase(Remaining, "message", "messages") + "...");
    View.ProgressStart(Remaining);
    DeletedCount = 0;
    Window.Start(TCommandWindow::MaxDeleCommands, TCommandWindow::MaxDeleBytes);
    SendDelete();
}

// Sends the DELE commands the window allows; one at a time without
// pipelining. After a refusal nothing more is sent.
void TSession::SendDelete()
{
    BeginWait(ssDelete);
    while (DeleteRefusal.empty() && static_cast<size_t>(Window.Sent()) < DeleteQueue.size() &&
           Window.MaySend(Pipelining)) {
        if (!Pipelining)
            View.ProgressStep();
        const std::string command = "dele " + Messages.Row(DeleteQueue[static_cast<size_t>(Window.Sent())]).Caption;
        Window.Add(command.size() + 2);
        Connection.SendCommand(command);
    }
    if (Window.InFlight() == 0)
        FinishDeleteRun();
}

// The row whose DELE the oldest outstanding answer is for.
int TSession::AnsweredRow() const
{
    return DeleteQueue[static_cast<size_t>(Window.Sent() - Window.InFlight())];
}

void TSession::HandleDeleteReply()
{
    const int row = AnsweredRow();
    DeleteAcknowledged.emplace_back(row, Messages.Row(row).Caption);
    Messages.SetCaption(row, DeletionMark);
    ++DeletedCount;
    --Remaining;
    Window.Answered();
    if (Pipelining)
        View.ProgressStep();
    SendDelete();
}

void TSession::HandleDeleteRefused(const std::string &line)
{
    // The run ends here: no DELE goes out after this, and what the server
    // deleted stays deleted, in-flight ones included once they are answered.
    if (DeleteRefusal.empty())
        DeleteRefusal = "Message " + Messages.Row(AnsweredRow()).Caption +
                        " was not deleted: " + ServerReason(line, "the server refused");
    Window.Answered();
    SendDelete();
}

void TSession::FinishDeleteRun()
{
    const std::string refusal = std::move(DeleteRefusal);
    DeleteRefusal.clear();
    FinishDeleting();
    if (!refusal.empty())
        View.ShowError(refusal);
}

void TSession::FinishDeleting()
{
    EndWait();
    RemoveMarkedRows();
    View.ShowMessageCount();
    if (!FApplyArmed && !UncommittedRows.empty()) {
        FApplyArmed = true;
        View.SetApplyEnabled(true);
    }
}

void TSession::RemoveMarkedRows()
{
    // Exactly the rows this run's DELE commands deleted, bottom first so
    // that the positions above stay; neighbours go in one step.
    std::vector<std::pair<int, std::string>> done = std::move(DeleteAcknowledged);
    DeleteAcknowledged.clear();
    std::sort(done.begin(), done.end());
    for (const auto &[position, caption] : done) {
        TMessageRow row = Messages.Row(position);
        row.Caption = caption;
        UncommittedRows.push_back(std::move(row));
    }
    size_t end = done.size();
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && done[begin - 1].first + 1 == done[begin].first)
            --begin;
        Messages.RemoveRows(done[begin].first, static_cast<int>(end - begin));
        end = begin;
    }
    DeletedCount = 0;
    View.ProgressHide();
}

void TSession::RestoreUncommittedRows()
{
    // The server commits nothing without QUIT: the run's marks go back to
    // their numbers and the rows removed by earlier runs return, in the
    // server's order.
    for (const auto &[position, caption] : DeleteAcknowledged)
        Messages.SetCaption(position, caption);
    DeleteAcknowledged.clear();
    DeletedCount = 0;
    if (UncommittedRows.empty())
        return;
    for (TMessageRow &row : UncommittedRows)
        Messages.AddRow(std::move(row));
    UncommittedRows.clear();
    Messages.Sort([](const TMessageRow &a, const TMessageRow &b) {
        const auto x = ParseInteger(a.Caption), y = ParseInteger(b.Caption);
        if (!x || !y)
            return 0;
        return *x < *y ? -1 : *x > *y ? 1 : 0;
    });
}

void TSession::ButtonApplyClick()
{
    if (FState != ssIdle)
        return;
    BeginWait(ssQuit);
    Connection.SendCommand("quit");
}

void TSession::HandleQuitReply()
{
    // The server has committed the deletions; the connection has nothing
    // more to carry, so it ends now rather than when the server closes.
    UncommittedRows.clear();
    Connection.Close();
    ResetSession();
    View.ShowStatus("Changes applied");
}

void TSession::HandleQuitRefused(const std::string &line)
{
    UncommittedRows.clear(); // shown as they were: nothing is known of them
    Connection.Close();
    ResetSession();
    View.ShowError("The server did not commit the deletions: " + ServerReason(line, "QUIT refused"));
}

void TSession::RetrieveMessage(int position)
{
    const TMessageRow &row = Messages.Row(position);
    const std::string caption = row.Caption;
    const auto size = ParseInteger(row.Size);
    if (!size || *size < 0) {
        View.ReportUncaughtError("The server gave message " + caption + " the size \"" + row.Size +
                                 "\", which is not a number of bytes");
        return;
    }
    View.ShowStatus("Retrieving message " + caption + "...");
    View.ProgressStart(*size);
    ReaderForm = CreateViewer ? CreateViewer() : nullptr;
    if (ReaderForm)
        ReaderForm->SetCaption("Message " + caption);
    AnswerBytes = 0;
    AnswerLimit = 2 * static_cast<size_t>(*size) + RetrMargin;
    BeginWait(ssRetrReply);
    Connection.SendCommand("retr " + caption);
}

void TSession::ButtonReadClick()
{
    if (FState == ssIdle && Messages.SelectedCount() > 0)
        RetrieveMessage(Messages.FirstSelected());
}

void TSession::ListViewDblClick()
{
    if (FConnected && FState == ssIdle && Messages.SelectedCount() > 0)
        RetrieveMessage(Messages.FirstSelected());
}

void TSession::ShowViewer()
{
    if (ReaderForm)
        ReaderForm->ShowViewer();
    BeginWait(ssReading);
}

void TSession::HandleMessageLine(const std::string &line, bool last)
{
    BeginWait(ssReading);
    // The closing "." is shown too: it tells the reader the message is whole.
    if (ReaderForm)
        ReaderForm->AppendLine(line);
    View.ProgressStepBy(static_cast<int32_t>(std::min<size_t>(line.size() + 2, INT32_MAX)));
    if (last)
        FinishReading();
}

void TSession::FinishReading()
{
    EndWait();
    View.ProgressHide();
    View.ShowStatus("Done");
    if (ReaderForm)
        ReaderForm->MessageComplete();
}

void TSession::HandleRetrRefused(const std::string &line)
{
    if (ReaderForm)
        ReaderForm->Discard();
    ReaderForm = nullptr;
    EndWait();
    View.ProgressHide();
    View.ShowError(ServerReason(line, "The server refused the message"));
}

bool TSession::ViewerMayClose(const IMessageViewer *viewer) const
{
    return !(FState == ssReading && viewer == ReaderForm);
}

void TSession::ViewerClosed(const IMessageViewer *viewer)
{
    if (viewer == ReaderForm)
        ReaderForm = nullptr;
}
