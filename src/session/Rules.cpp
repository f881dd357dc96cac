// The rules of the settings, applied to the rows as their headers arrive;
// the rules themselves are a pure function of the row (src/rules).
#include "session/Session.h"

#include "decode/TextUtils.h"
#include "session/MessageList.h"
#include "session/SessionView.h"

#include <chrono>

namespace {

// Days from 30 December 1899 to 1 January 1970.
constexpr double UnixEpochValue = 25569.0;

double SystemNow()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return UnixEpochValue + std::chrono::duration<double, std::ratio<86400>>(since).count();
}

} // namespace

std::string TSession::AccountKey() const
{
    const TAccount account = FConnected ? FAccount : AccountFromView();
    return account.User + "@" + account.Server;
}

TRuleSet TSession::AccountRules() const
{
    return AllRules.For(AccountKey());
}

void TSession::SetRules(TRuleSet rules)
{
    AllRules = std::move(rules);
    if (!FConnected)
        return;
    ActiveRules = AccountRules();
    // What is under way goes on; the rows are judged again when it ends.
    if (FState != ssIdle) {
        JudgeRowsWhenIdle = true;
        return;
    }
    // Rows without headers yet get them, as ticking "&Get Headers" would.
    if (RulesOn() && FListFresh && Messages.Count() > 0) {
        Headers.Start();
        return;
    }
    JudgeRows();
}

void TSession::JudgeRows()
{
    JudgeRowsWhenIdle = false;
    for (int position = 0; position < Messages.Count(); ++position)
        MarkByRules(position);
}

std::vector<std::string> TSession::HeaderFieldsWanted() const
{
    std::vector<std::string> names = {"From", "Subject", "Date"};
    for (const std::string &name : ActiveRules.FieldNames())
        if (!EqualsIgnoringCase(name, "from") && !EqualsIgnoringCase(name, "subject") &&
            !EqualsIgnoringCase(name, "date"))
            names.push_back(name);
    return names;
}

void TSession::MarkByRules(int position)
{
    const TMessageRow &row = Messages.Row(position);
    TRuleMessage message;
    if (row.HasFrom)
        message.Fields.emplace_back("From", row.From);
    if (row.HasSubject)
        message.Fields.emplace_back("Subject", row.Subject);
    message.Fields.insert(message.Fields.end(), row.Fields().begin(), row.Fields().end());
    if (row.Size)
        message.Size = *row.Size;
    message.Date = row.Date;
    const TRuleVerdict verdict = ActiveRules.Evaluate(message, Now ? Now() : SystemNow());
    const TRowMark mark = verdict.Kind == TRuleVerdict::Delete ? rmDelete
                          : verdict.Kind == TRuleVerdict::Keep ? rmKeep
                                                               : rmNone;
    Messages.SetMark(position, mark, verdict.Rule);
}

void TSession::FinishMarking()
{
    if (JudgeRowsWhenIdle)
        JudgeRows();
    if (RulesOn() && AutomaticAccounts.contains(AccountKey()) && Messages.MarkedCount() > 0)
        ButtonDeleteMarkedClick();
}

void TSession::ButtonDeleteMarkedClick()
{
    if (FState != ssIdle || !FConnected)
        return;
    StartDeleteRun(Messages.MarkedRows());
}
