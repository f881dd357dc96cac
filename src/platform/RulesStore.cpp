#include "platform/RulesStore.h"

#include "decode/TextUtils.h"

#include <algorithm>

namespace {

constexpr std::string_view RulesSection = "rules";
constexpr std::string_view AutomaticSection = "deletemarked";

} // namespace

bool TRulesStore::NameFits(const std::string &name)
{
    return !name.empty() && name.find_first_of("=\r\n") == std::string::npos && name.front() != ';' &&
           name.front() != '[' && name.front() != ' ' && name.front() != '\t' && name.back() != ' ' &&
           name.back() != '\t';
}

std::vector<TRuleEntry> TRulesStore::Load() const
{
    std::vector<TRuleEntry> entries;
    for (auto &[name, text] : Profile.ReadSection(RulesSection))
        entries.push_back({std::move(name), std::move(text)});
    return entries;
}

void TRulesStore::Save(const std::vector<TRuleEntry> &entries)
{
    const std::vector<TRuleEntry> stored = Load();
    for (const TRuleEntry &old : stored) {
        const bool kept = std::any_of(entries.begin(), entries.end(), [&](const TRuleEntry &entry) {
            return EqualsIgnoringCase(entry.Name, old.Name);
        });
        if (!kept)
            Profile.DeleteKey(RulesSection, old.Name);
    }
    for (const TRuleEntry &entry : entries) {
        if (!NameFits(entry.Name))
            continue;
        const bool same = std::find(stored.begin(), stored.end(), entry) != stored.end();
        if (!same)
            Profile.WriteString(RulesSection, entry.Name, entry.Text);
    }
}

std::set<std::string> TRulesStore::AutomaticAccounts() const
{
    std::set<std::string> accounts;
    for (const auto &[account, value] : Profile.ReadSection(AutomaticSection))
        if (ParseInteger(value).value_or(0) != 0)
            accounts.insert(account);
    return accounts;
}

void TRulesStore::SetAutomatic(const std::string &account, bool on)
{
    if (!NameFits(account) || AutomaticAccounts().contains(account) == on)
        return;
    if (on)
        Profile.WriteBool(AutomaticSection, account, true);
    else
        Profile.DeleteKey(AutomaticSection, account);
}
