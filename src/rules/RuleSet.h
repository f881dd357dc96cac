#pragma once

#include "rules/Rule.h"
#include "rules/RuleMessage.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

// A rule as the settings file holds it: its name and its text.
struct TRuleEntry
{
    std::string Name;
    std::string Text;

    bool operator==(const TRuleEntry &) const = default;
};

// What the rules say of one message: nothing, delete (and which rule), or
// keep (and which rule), a keep rule winning over every delete rule.
struct TRuleVerdict
{
    enum TKind { None, Delete, Keep };
    TKind Kind = None;
    std::string Rule;

    bool operator==(const TRuleVerdict &) const = default;
};

// The rules of the settings file, read. A rule that does not parse is kept
// with its reason, to be shown, and takes no part in any verdict.
class TRuleSet
{
public:
    struct TProblem
    {
        TRuleEntry Entry;
        std::string Error;
    };

    TRuleSet() = default;
    explicit TRuleSet(const std::vector<TRuleEntry> &entries);

    // The rules that apply to this account ("user@server"): those for every
    // account and its own.
    TRuleSet For(const std::string &account) const;

    // The verdict on message at now (a date-time value in UTC). Pure: the
    // same message and instant give the same verdict.
    TRuleVerdict Evaluate(const TRuleMessage &message, double now) const;

    bool Empty() const { return Rules.empty(); }
    const std::vector<TRule> &Parsed() const { return Rules; }
    const std::vector<TProblem> &Problems() const { return Unparsed; }
    // The header fields the rules read, in lower case.
    std::set<std::string> FieldNames() const;

private:
    std::vector<TRule> Rules;
    std::vector<TProblem> Unparsed;
};
