// A run of DELE commands (RFC 1939 section 5), pipelined when the server
// allows; each answer marks the row its command was sent for.
#include "session/DeleteRun.h"

#include "decode/TextUtils.h"
#include "session/MessageList.h"
#include "session/ServerReply.h"
#include "session/Session.h"
#include "session/SessionView.h"

void TDeleteRun::Start(std::vector<int> rows)
{
    Rows = std::move(rows);
    Sent = 0;
    Acknowledged.clear();
    Refusal.clear();
    Session.View.ShowStatus("Deleting " + CountPhrase(static_cast<int32_t>(Rows.size()), "message", "messages") +
                            "...");
    Session.View.ProgressStart(static_cast<int32_t>(Rows.size()));
    SendMore();
}

// One at a time without pipelining. After a refusal nothing more is sent.
void TDeleteRun::SendMore()
{
    Session.BeginWait(ssDelete);
    TCommandQueue &commands = Session.Connection.Commands();
    while (Refusal.empty() && Sent < Rows.size() && commands.MaySend(DeleWindow)) {
        if (!commands.PipeliningOn())
            Session.View.ProgressStep();
        const int row = Rows[Sent++];
        TPop3Command dele;
        dele.Text = "dele " + Session.Messages.Row(row).Number;
        dele.LogsReply = true;
        dele.Status = [this, row](const std::string &line, bool ok) { HandleReply(row, line, ok); };
        if (!commands.Submit(std::move(dele)))
            return; // the error is shown; the run ends with the connection
    }
    if (commands.Empty())
        Finish();
}

void TDeleteRun::HandleReply(int row, const std::string &line, bool ok)
{
    if (ok) {
        Acknowledged.push_back(row);
        Session.Messages.SetDeleted(row, true);
        if (Session.Connection.Commands().PipeliningOn())
            Session.View.ProgressStep();
    } else if (Refusal.empty()) {
        // The run ends here: no DELE goes out after this, and what the
        // server deleted stays deleted, in-flight ones included once they
        // are answered.
        Refusal = "Message " + Session.Messages.Row(row).Number +
                  " was not deleted: " + ServerReason(line, "the server refused");
        RefusalLine = line;
    }
    SendMore();
}

void TDeleteRun::Finish()
{
    const std::string refusal = std::exchange(Refusal, {});
    const std::string refusalLine = std::exchange(RefusalLine, {});
    Session.CommitDeleteRun(std::exchange(Acknowledged, {}));
    if (!refusal.empty())
        Session.Report(TOutcomeKind::Refused, refusal, refusalLine);
}

void TDeleteRun::TakeBack()
{
    for (const int position : Acknowledged)
        Session.Messages.SetDeleted(position, false);
    Acknowledged.clear();
}
