// Delete (DELE), Apply (QUIT) and Read (RETR), RFC 1939 sections 5 and 6:
// the user's buttons, and the rows deleted but not yet committed.
#include "session/Session.h"

#include "decode/TextUtils.h"
#include "session/MessageList.h"
#include "session/ServerReply.h"
#include "session/SessionView.h"

#include <algorithm>

// The rows to delete are the ones selected when Delete is pressed; a click
// during the run changes nothing of it.
void TSession::ButtonDeleteClick()
{
    if (FState != ssIdle || Messages.SelectedCount() < 1)
        return;
    std::vector<int> rows;
    for (int row = Messages.FirstSelected(); row >= 0; row = Messages.NextSelected(row))
        rows.push_back(row);
    StartDeleteRun(std::move(rows));
}

void TSession::StartDeleteRun(std::vector<int> rows)
{
    if (FState != ssIdle || !FConnected || rows.empty())
        return;
    for (const int row : rows)
        if (row < 0 || row >= Messages.Count())
            return;
    Deletes.Start(std::move(rows));
}

void TSession::CommitDeleteRun(std::vector<int> done)
{
    EndWait();
    // Exactly the rows this run's DELE commands deleted, bottom first so
    // that the positions above stay; neighbours go in one step.
    std::sort(done.begin(), done.end());
    for (const int position : done) {
        TMessageRow row = Messages.Row(position);
        row.Deleted = false;
        UncommittedRows.push_back(std::move(row));
    }
    size_t end = done.size();
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && done[begin - 1] + 1 == done[begin])
            --begin;
        Messages.RemoveRows(done[begin], static_cast<int>(end - begin));
        end = begin;
    }
    View.ProgressHide();
    View.ShowMessageCount();
    if (!FApplyArmed && !UncommittedRows.empty()) {
        FApplyArmed = true;
        View.SetApplyEnabled(true);
    }
    Announce(TOutcomeKind::Done);
}

void TSession::RestoreUncommittedRows()
{
    // The server commits nothing without QUIT: the run's marks go back to
    // their numbers and the rows removed by earlier runs return, in the
    // server's order.
    Deletes.TakeBack();
    if (UncommittedRows.empty())
        return;
    for (TMessageRow &row : UncommittedRows)
        Messages.AddRow(std::move(row));
    UncommittedRows.clear();
    Messages.Sort([](const TMessageRow &a, const TMessageRow &b) {
        const auto x = ParseInteger(a.Number), y = ParseInteger(b.Number);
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
    TPop3Command quit;
    quit.Text = "quit";
    quit.LogsReply = true;
    quit.Status = [this](const std::string &line, bool ok) { HandleQuitReply(line, ok); };
    Connection.Commands().Submit(std::move(quit));
}

void TSession::HandleQuitReply(const std::string &line, bool ok)
{
    // "+OK": the server has committed the deletions; the connection has
    // nothing more to carry, so it ends now rather than when the server
    // closes. "-ERR": nothing is known to be committed, so the rows come
    // back as on every other end without a confirmed QUIT.
    if (ok)
        UncommittedRows.clear();
    else
        RestoreUncommittedRows();
    Connection.Close();
    ResetSession();
    if (ok)
        ReportDone("Changes applied");
    else
        Report(TOutcomeKind::Refused, "The server did not commit the deletions: " + ServerReason(line, "QUIT refused"),
               line);
}

void TSession::ButtonReadClick()
{
    if (FState == ssIdle && Messages.SelectedCount() > 0)
        Read.Start(Messages.FirstSelected());
}

void TSession::ListViewDblClick()
{
    if (FConnected && FState == ssIdle && Messages.SelectedCount() > 0)
        Read.Start(Messages.FirstSelected());
}
