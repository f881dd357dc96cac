#include "platform/AccountStore.h"

#include "decode/TextUtils.h"
#include "platform/SettingsStore.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace {

constexpr const char *Keys[] = {"name",     "server",   "username", "security",      "login",
                                "provider", "interval", "mute",     "notifyheaders", "pins"};

std::string SectionName(size_t index)
{
    return "account." + std::to_string(index + 1);
}

std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

int Minutes(std::string_view text)
{
    const std::optional<int32_t> minutes = ParseInteger(text);
    return minutes ? std::clamp(*minutes, TAccountStore::MinCheckMinutes, TWatchedAccount::MaxCheckMinutes)
                   : TWatchedAccount::DefaultCheckMinutes;
}

// "host:port fingerprint, host:port fingerprint"; entries that do not read
// so are left out.
std::map<std::string, std::string> PinsFromText(std::string_view text)
{
    std::map<std::string, std::string> pins;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        std::string_view entry = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        entry.remove_prefix(std::min(entry.find_first_not_of(' '), entry.size()));
        const size_t blank = entry.find(' ');
        if (blank == 0 || blank == std::string_view::npos)
            continue;
        if (auto fingerprint = TSettingsStore::FingerprintFromText(entry.substr(blank + 1)))
            pins.emplace(std::string(entry.substr(0, blank)), std::move(*fingerprint));
    }
    return pins;
}

std::string PinsText(const std::map<std::string, std::string> &pins)
{
    std::string text;
    for (const auto &[hostPort, fingerprint] : pins) {
        // A blank or comma in the key could not be read back as this entry.
        if (hostPort.empty() || hostPort.find_first_of(" ,\r\n") != std::string::npos)
            continue;
        if (!text.empty())
            text += ", ";
        text += hostPort + " " + fingerprint;
    }
    return text;
}

} // namespace

TAccountStore::TAccountStore(QString fileName) : Profile(std::move(fileName)) {}

std::vector<TWatchedAccount> TAccountStore::Load() const
{
    std::vector<TWatchedAccount> accounts;
    for (size_t index = 0;; ++index) {
        const auto section = Profile.ReadSection(SectionName(index));
        if (section.empty())
            break;
        std::map<std::string, std::string> values;
        for (const auto &[key, value] : section)
            values[LowerAscii(key)] = value;
        const auto text = [&values](const char *key) {
            const auto found = values.find(key);
            return found == values.end() ? std::string() : found->second;
        };
        TWatchedAccount account;
        account.Account.Server = text("server");
        account.Account.User = text("username");
        account.Name = text("name").empty() ? account.Key() : text("name");
        account.Account.Security = TSettingsStore::SecurityFromText(text("security"));
        account.Account.Login = TSettingsStore::LoginFromText(text("login"));
        account.Account.Provider = text("provider");
        account.Account.Pins = PinsFromText(text("pins"));
        account.CheckMinutes = Minutes(text("interval"));
        account.Muted = Profile.ReadBool(SectionName(index), "mute", false);
        account.HeadersInNotifications = Profile.ReadBool(SectionName(index), "notifyheaders", false);
        accounts.push_back(std::move(account));
    }
    return accounts.empty() ? LoadOlderAccount() : accounts;
}

std::vector<TWatchedAccount> TAccountStore::LoadOlderAccount() const
{
    const TSettingsValues older = TSettingsStore(Profile.FileName()).Load();
    if (older.Server.empty() && older.User.empty())
        return {};
    TWatchedAccount account;
    account.Account.Server = older.Server;
    account.Account.User = older.User;
    account.Account.Security = older.Security;
    account.Account.Login = older.Login;
    account.Account.Provider = older.Provider;
    account.Account.Pins = older.Certificates;
    account.Name = account.Key();
    return {account};
}

void TAccountStore::Save(const std::vector<TWatchedAccount> &accounts)
{
    for (size_t index = 0; index < accounts.size(); ++index) {
        const TWatchedAccount &account = accounts[index];
        const std::string section = SectionName(index);
        Profile.WriteString(section, "name", account.Name);
        Profile.WriteString(section, "server", account.Account.Server);
        Profile.WriteString(section, "username", account.Account.User);
        Profile.WriteString(section, "security", TSettingsStore::SecurityText(account.Account.Security));
        Profile.WriteString(section, "login", TSettingsStore::LoginText(account.Account.Login));
        Profile.WriteString(section, "provider", account.Account.Provider);
        Profile.WriteString(
            section, "interval",
            std::to_string(std::clamp(account.CheckMinutes, MinCheckMinutes, TWatchedAccount::MaxCheckMinutes)));
        Profile.WriteBool(section, "mute", account.Muted);
        Profile.WriteBool(section, "notifyheaders", account.HeadersInNotifications);
        Profile.WriteString(section, "pins", PinsText(account.Account.Pins));
    }
    // A removed account leaves no section that would be read again.
    for (size_t index = accounts.size(); !Profile.ReadSection(SectionName(index)).empty(); ++index) {
        for (const char *key : Keys)
            Profile.DeleteKey(SectionName(index), key);
    }
}
