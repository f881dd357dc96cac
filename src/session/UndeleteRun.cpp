// RSET and the replay of the DELE commands that stay (RFC 1939 section 5).
#include "session/UndeleteRun.h"

#include "decode/TextUtils.h"
#include "session/ServerReply.h"
#include "session/Session.h"
#include "session/SessionView.h"

void TUndeleteRun::Start(std::vector<std::string> keep, int32_t undeleted)
{
    Keep = std::move(keep);
    Sent = 0;
    Deleted.clear();
    Refusal.clear();
    RefusalLine.clear();
    Session.View.ShowStatus("Undeleting " + CountPhrase(undeleted, "message", "messages") + "...");
    Session.View.ProgressStart(static_cast<int32_t>(Keep.size()) + 1);
    Session.BeginWait(ssRset);
    TPop3Command rset;
    rset.Text = "rset";
    rset.LogsReply = true;
    rset.Status = [this](const std::string &line, bool ok) { HandleResetReply(line, ok); };
    // Not sent: nothing was taken back, and the error is shown.
    if (!Session.Connection.Commands().Submit(std::move(rset)))
        Session.View.ProgressHide();
}

void TUndeleteRun::HandleResetReply(const std::string &line, bool ok)
{
    Session.View.ProgressStep();
    if (!ok) {
        // Nothing is known to have been taken back: every deletion stands.
        Session.FinishUndelete({}, false);
        Session.Report(TOutcomeKind::Refused,
                       "The deletions were not taken back: " + ServerReason(line, "the server refused RSET"), line);
        return;
    }
    SendMore();
}

void TUndeleteRun::SendMore()
{
    Session.BeginWait(ssDelete);
    TCommandQueue &commands = Session.Connection.Commands();
    while (Refusal.empty() && Sent < Keep.size() && commands.MaySend(DeleWindow)) {
        const std::string number = Keep[Sent++];
        TPop3Command dele;
        dele.Text = "dele " + number;
        dele.LogsReply = true;
        dele.Status = [this, number](const std::string &line, bool ok) { HandleDeleteReply(number, line, ok); };
        if (!commands.Submit(std::move(dele))) {
            // After RSET the message is not deleted any more: it is back,
            // like every one after it.
            Refusal = "Message " + number + " was not deleted again: the command could not be sent";
            break;
        }
    }
    if (commands.Empty())
        Finish();
}

void TUndeleteRun::HandleDeleteReply(const std::string &number, const std::string &line, bool ok)
{
    Session.View.ProgressStep();
    if (ok)
        Deleted.push_back(number);
    else if (Refusal.empty()) {
        Refusal = "Message " + number + " was not deleted again: " + ServerReason(line, "the server refused");
        RefusalLine = line;
    }
    SendMore();
}

void TUndeleteRun::Finish()
{
    const std::string refusal = std::exchange(Refusal, {});
    const std::string refusalLine = std::exchange(RefusalLine, {});
    const std::string summary = Session.FinishUndelete(std::exchange(Deleted, {}), true);
    if (refusal.empty())
        Session.ReportDone(summary);
    else
        Session.Report(TOutcomeKind::Refused, refusal + " - " + summary, refusalLine);
}
