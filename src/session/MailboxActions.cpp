// Delete (DELE), Apply (QUIT) and Read (RETR), RFC 1939 sections 5 and 6.
#include "session/Session.h"

#include "decode/TextUtils.h"
#include "session/MessageList.h"
#include "session/MessageViewer.h"
#include "session/SessionView.h"

namespace {

const std::string DeletionMark = "-";

} // namespace

void TSession::ButtonDeleteClick()
{
    if (State != ssIdle || Messages.SelectedCount() < 1)
        return;
    Remaining = Messages.SelectedCount();
    View.ShowStatus("Deleting " + CountPhrase(Remaining, "message", "messages") + "...");
    View.ProgressStart(Remaining);
    CurrentIndex = Messages.FirstSelected();
    DeletedCount = Remaining;
    SendDelete();
}

void TSession::SendDelete()
{
    View.ProgressStep();
    BeginWait(ssDelete);
    SendCommand("dele " + Messages.Row(CurrentIndex).Caption);
    Messages.SetCaption(CurrentIndex, DeletionMark);
}

void TSession::HandleDeleteReply()
{
    --Remaining;
    if (Remaining <= 0) {
        FinishDeleting();
        return;
    }
    const int next = Messages.NextSelected(CurrentIndex);
    if (next < 0) {
        // The user deselected the rows still to come: end the run with the
        // deletions made so far rather than send one for an unselected row.
        DeletedCount -= Remaining;
        Remaining = 0;
        FinishDeleting();
        return;
    }
    CurrentIndex = next;
    SendDelete();
}

void TSession::FinishDeleting()
{
    EndWait();
    RemoveMarkedRows();
    View.ShowMessageCount();
    if (!ApplyArmed) {
        ApplyArmed = true;
        View.SetApplyEnabled(true);
    }
}

void TSession::RemoveMarkedRows()
{
    // Removes, from the top, as many marked rows as DELE commands were
    // sent, whichever run marked them.
    // Neighbouring marks go in one step, so a long marked range costs one
    // removal.
    int from = 0;
    while (DeletedCount > 0) {
        const int marked = Messages.FindCaption(from, DeletionMark);
        if (marked < 0)
            break;
        int end = marked + 1;
        while (end - marked < DeletedCount && end < Messages.Count() && Messages.Row(end).Caption == DeletionMark)
            ++end;
        Messages.RemoveRows(marked, end - marked);
        DeletedCount -= end - marked;
        from = marked;
    }
    View.ProgressHide();
}

void TSession::ButtonApplyClick()
{
    if (State != ssIdle)
        return;
    BeginWait(ssQuit);
    SendCommand("quit");
}

void TSession::RetrieveMessage(int position)
{
    const TMessageRow &row = Messages.Row(position);
    const std::string caption = row.Caption;
    View.ShowStatus("Retrieving message " + caption + "...");
    View.ProgressStart(ParseIntegerOrRaise(row.Size));
    ReaderForm = CreateViewer ? CreateViewer() : nullptr;
    if (ReaderForm)
        ReaderForm->SetCaption("Message " + caption);
    BeginWait(ssRetrReply);
    SendCommand("retr " + caption);
}

void TSession::ButtonReadClick()
{
    if (State == ssIdle && Messages.SelectedCount() > 0)
        RetrieveMessage(Messages.FirstSelected());
}

void TSession::ListViewDblClick()
{
    if (Connected && State == ssIdle && Messages.SelectedCount() > 0)
        RetrieveMessage(Messages.FirstSelected());
}

void TSession::ShowViewer()
{
    if (ReaderForm)
        ReaderForm->ShowViewer();
    BeginWait(ssReading);
}

void TSession::HandleMessageLine(const std::string &line)
{
    BeginWait(ssReading);
    if (ReaderForm)
        ReaderForm->AppendLine(line);
    View.ProgressStepBy(static_cast<int32_t>(std::min<size_t>(line.size() + 2, INT32_MAX)));
    if (line == ".")
        FinishReading();
}

void TSession::FinishReading()
{
    EndWait();
    View.ProgressHide();
    View.ShowStatus("Done");
}

bool TSession::ViewerMayClose(const IMessageViewer *viewer) const
{
    return !(State == ssReading && viewer == ReaderForm);
}
