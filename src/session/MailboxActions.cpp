// Delete (DELE), Apply (QUIT) and Read (RETR), RFC 1939 sections 5 and 6:
// the user's buttons, and the rows deleted but not yet committed.
#include "session/Session.h"

#include "decode/TextUtils.h"
#include "session/MessageList.h"
#include "session/ServerReply.h"
#include "session/SessionView.h"

#include <algorithm>
#include <unordered_set>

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
    // Exactly the rows this run's DELE commands deleted, in one step.
    std::sort(done.begin(), done.end());
    std::vector<std::string> numbers;
    for (const int position : done) {
        TMessageRow row = Messages.Row(position);
        row.Deleted = false;
        numbers.push_back(row.Number);
        UncommittedRows.push_back(std::move(row));
    }
    if (!numbers.empty())
        DeleteRuns.push_back(std::move(numbers));
    Messages.RemovePositions(done);
    View.ProgressHide();
    View.ShowMessageCount();
    ShowUncommitted();
    Announce(TOutcomeKind::Done);
}

void TSession::ShowUncommitted()
{
    if (!FApplyArmed && !UncommittedRows.empty()) {
        FApplyArmed = true;
        View.SetApplyEnabled(true);
    } else if (FApplyArmed && UncommittedRows.empty()) {
        // Everything was taken back: there is nothing for Apply to commit,
        // and disconnecting loses nothing.
        FApplyArmed = false;
        View.SetApplyEnabled(false);
    }
    if (View.UndeleteEnabled() != !UncommittedRows.empty())
        View.SetUndeleteEnabled(!UncommittedRows.empty());
}

void TSession::RestoreUncommittedRows()
{
    // The server commits nothing without QUIT: the run's marks go back to
    // their numbers and the rows removed by earlier runs return, in the
    // server's order.
    Deletes.TakeBack();
    DeleteRuns.clear();
    PutBackRows(std::exchange(UncommittedRows, {}));
}

void TSession::PutBackRows(std::vector<TMessageRow> rows)
{
    if (rows.empty())
        return;
    for (TMessageRow &row : rows)
        Messages.AddRow(std::move(row));
    Messages.Sort([](const TMessageRow &a, const TMessageRow &b) {
        const auto x = ParseInteger(a.Number), y = ParseInteger(b.Number);
        if (!x || !y)
            return 0;
        return *x < *y ? -1 : *x > *y ? 1 : 0;
    });
}

void TSession::StartUndelete(const std::vector<std::string> &numbers)
{
    if (FState != ssIdle || !FConnected)
        return;
    // Numbers not deleted in this connection are passed over. A run may
    // hold every message of a large mailbox: look-ups are hashed.
    const std::unordered_set<std::string> asked(numbers.begin(), numbers.end());
    std::vector<std::pair<int32_t, std::string>> keep;
    int32_t undeleted = 0;
    for (const TMessageRow &row : UncommittedRows) {
        if (asked.contains(row.Number))
            ++undeleted;
        else
            keep.emplace_back(ParseInteger(row.Number).value_or(0), row.Number);
    }
    if (undeleted == 0)
        return;
    // The replay goes in the server's order.
    std::sort(keep.begin(), keep.end());
    std::vector<std::string> replay;
    for (auto &[value, number] : keep)
        replay.push_back(std::move(number));
    Undeletes.Start(std::move(replay), undeleted);
}

void TSession::UndoLastDeleteRun()
{
    if (!DeleteRuns.empty())
        StartUndelete(DeleteRuns.back());
}

std::string TSession::FinishUndelete(const std::vector<std::string> &deletedAgain, bool reset)
{
    EndWait();
    View.ProgressHide();
    if (!reset)
        return {};
    const std::unordered_set<std::string> again(deletedAgain.begin(), deletedAgain.end());
    const auto stays = [&again](const std::string &number) { return again.contains(number); };
    // After RSET only what the replay deleted again is deleted: every other
    // row is back on the server and in the list.
    std::vector<TMessageRow> back;
    std::vector<TMessageRow> kept;
    for (TMessageRow &row : UncommittedRows)
        (stays(row.Number) ? kept : back).push_back(std::move(row));
    UncommittedRows = std::move(kept);
    for (std::vector<std::string> &run : DeleteRuns)
        std::erase_if(run, [&](const std::string &number) { return !stays(number); });
    std::erase_if(DeleteRuns, [](const std::vector<std::string> &run) { return run.empty(); });
    const int32_t backCount = static_cast<int32_t>(back.size());
    PutBackRows(std::move(back));
    ShowUncommitted();
    return CountPhrase(backCount, "message", "messages") + " undeleted, " +
           CountPhrase(static_cast<int32_t>(UncommittedRows.size()), "message", "messages") + " still deleted";
}

std::vector<const TMessageRow *> TSession::DeletedRowsInOrder() const
{
    std::vector<const TMessageRow *> rows;
    for (const TMessageRow &row : UncommittedRows)
        rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(), [](const TMessageRow *a, const TMessageRow *b) {
        return ParseInteger(a->Number).value_or(0) < ParseInteger(b->Number).value_or(0);
    });
    return rows;
}

std::string TSession::DeletedRowText(const TMessageRow &row) const
{
    return row.Number + "  From: " + Messages.CellText(row, mcFrom) + "  Subject: " + Messages.CellText(row, mcSubject);
}

std::string TSession::ApplyQuestion() const
{
    // The first rows in the server's order, so that the user sees at a
    // glance whether a real message is among them.
    constexpr size_t ShownRows = 10;
    const std::vector<const TMessageRow *> rows = DeletedRowsInOrder();
    std::string text = "Apply deletes " + CountPhrase(static_cast<int32_t>(rows.size()), "message", "messages") +
                       " from the server for good" + (rows.empty() ? "." : ":");
    for (size_t i = 0; i < rows.size() && i < ShownRows; ++i)
        text += "\n" + DeletedRowText(*rows[i]);
    if (rows.size() > ShownRows)
        text += "\nand " + std::to_string(rows.size() - ShownRows) + " more";
    return text;
}

void TSession::ButtonApplyClick()
{
    if (FState != ssIdle)
        return;
    // The question is modal and the dialogue goes on meanwhile: the server
    // may close, or the user may have started nothing else.
    if (FConnected && (!View.ConfirmApply(ApplyQuestion()) || FState != ssIdle || !FConnected))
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
    DeleteRuns.clear();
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
