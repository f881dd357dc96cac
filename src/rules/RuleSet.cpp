#include "rules/RuleSet.h"

TRuleSet::TRuleSet(const std::vector<TRuleEntry> &entries)
{
    for (const TRuleEntry &entry : entries) {
        TParsedRule parsed = ParseRule(entry.Name, entry.Text);
        if (parsed.Rule)
            Rules.push_back(std::move(*parsed.Rule));
        else
            Unparsed.push_back({entry, std::move(parsed.Error)});
    }
}

TRuleSet TRuleSet::For(const std::string &account) const
{
    TRuleSet applying;
    for (const TRule &rule : Rules)
        if (rule.Account.empty() || rule.Account == account)
            applying.Rules.push_back(rule);
    return applying;
}

TRuleVerdict TRuleSet::Evaluate(const TRuleMessage &message, double now) const
{
    TRuleVerdict verdict;
    for (const TRule &rule : Rules) {
        if (rule.Action == TRuleAction::Delete && verdict.Kind != TRuleVerdict::None)
            continue; // the first delete rule names the verdict; only a keep rule can change it
        if (!rule.Matches(message, now))
            continue;
        if (rule.Action == TRuleAction::Keep)
            return {TRuleVerdict::Keep, rule.Name};
        verdict = {TRuleVerdict::Delete, rule.Name};
    }
    return verdict;
}

std::set<std::string> TRuleSet::FieldNames() const
{
    std::set<std::string> names;
    for (const TRule &rule : Rules)
        if (std::string name = rule.FieldName(); !name.empty())
            names.insert(std::move(name));
    return names;
}
