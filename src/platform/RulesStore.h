#pragma once

#include "platform/IniProfile.h"
#include "rules/RuleSet.h"

#include <QString>

#include <set>
#include <string>
#include <vector>

// The rules in the settings file, a section of their own: "[rules]", one
// "name=rule" line each, readable and editable by hand. Saving writes only
// the rules that are new or changed and removes only those the user
// removed, so a rule that does not parse stays in the file as it was, and
// every other section and line is left alone.
//
// The accounts that delete marked messages automatically are listed in
// "[deletemarked]", one "user@server=1" line each.
class TRulesStore
{
public:
    explicit TRulesStore(QString fileName) : Profile(std::move(fileName)) {}

    std::vector<TRuleEntry> Load() const;
    // Raises EIniFileException when the file cannot be written.
    void Save(const std::vector<TRuleEntry> &entries);

    std::set<std::string> AutomaticAccounts() const;
    void SetAutomatic(const std::string &account, bool on);

    // Whether the file can hold name as a key: not empty, no '=', line
    // break, blanks around it, nor a first ';' or '['.
    static bool NameFits(const std::string &name);

private:
    TIniProfile Profile;
};
