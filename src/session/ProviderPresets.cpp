#include "session/ProviderPresets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

namespace {

constexpr std::array KnownKeys = {"name",          "domains", "pop3",  "server",    "security",      "login",
                                  "authorization", "token",   "scope", "client_id", "client_secret", "notes"};

std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::vector<std::string> Words(std::string_view text)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find_first_of(" \t,", at), text.size());
        if (end > at)
            words.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

bool IsId(std::string_view id)
{
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::islower(c) || std::isdigit(c) || c == '-' || c == '_' || c == '.';
    });
}

std::optional<TSecurity> SecurityNamed(std::string_view name)
{
    const std::string lower = Lower(name);
    if (lower == "tls")
        return secTls;
    if (lower == "starttls")
        return secStartTls;
    if (lower == "none")
        return secNone;
    return std::nullopt;
}

std::optional<TLoginMethod> LoginNamed(std::string_view name)
{
    const std::string lower = Lower(name);
    if (lower == "password")
        return TLoginMethod::Password;
    if (lower == "scram")
        return TLoginMethod::Scram;
    if (lower == "oauth2")
        return TLoginMethod::OAuth2;
    if (lower == "apop")
        return TLoginMethod::Apop;
    return std::nullopt;
}

// "host:port" with a port from 1 to 65535; an IPv6 address in brackets.
bool IsServer(std::string_view server)
{
    const size_t colon = server.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || server.find_first_of(" \t") != std::string_view::npos)
        return false;
    const std::string_view port = server.substr(colon + 1);
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    return error == std::errc() && end == port.data() + port.size() && number >= 1 && number <= 65535;
}

// Why the keys of a section make no preset, or nullopt when they do.
std::optional<std::string> Build(const std::string &id, const std::map<std::string, std::string> &keys,
                                 TProviderPreset &preset)
{
    const auto value = [&keys](const char *key) {
        const auto found = keys.find(key);
        return found == keys.end() ? std::string() : found->second;
    };
    preset.Id = id;
    preset.Name = value("name");
    if (preset.Name.empty())
        return "it has no name";
    for (const std::string &domain : Words(value("domains")))
        preset.Domains.push_back(Lower(domain));
    const std::string pop3 = Lower(value("pop3"));
    if (pop3 != "" && pop3 != "yes" && pop3 != "no")
        return "pop3 is \"" + value("pop3") + "\", not yes or no";
    preset.OffersPop3 = pop3 != "no";
    preset.Notes = value("notes");
    if (!preset.OffersPop3)
        return std::nullopt;

    preset.Server = value("server");
    if (!IsServer(preset.Server))
        return "its server \"" + preset.Server + "\" is not host:port";
    if (const std::string security = value("security"); !security.empty()) {
        const std::optional<TSecurity> named = SecurityNamed(security);
        if (!named)
            return "its security \"" + security + "\" is none of TLS, STARTTLS, None";
        preset.Security = *named;
    }
    for (const std::string &word : Words(value("login"))) {
        const std::optional<TLoginMethod> method = LoginNamed(word);
        if (!method)
            return "its login \"" + word + "\" is none of Password, SCRAM, OAuth2, APOP";
        preset.Logins.push_back(*method);
    }
    if (preset.Logins.empty())
        preset.Logins.push_back(TLoginMethod::Password);

    preset.AuthorizationUrl = value("authorization");
    preset.TokenUrl = value("token");
    preset.Scope = value("scope");
    preset.ClientId = value("client_id");
    preset.ClientSecret = value("client_secret");
    if (preset.Accepts(TLoginMethod::OAuth2)) {
        for (const auto &[key, url] : {std::pair{"authorization", preset.AuthorizationUrl}, {"token", preset.TokenUrl}})
            if (!IsAllowedEndpoint(url))
                return std::string("its ") + key + " endpoint \"" + url +
                       "\" is not https (http only to 127.0.0.1 or [::1])";
    }
    return std::nullopt;
}

} // namespace

bool TProviderPreset::Accepts(TLoginMethod method) const
{
    return std::find(Logins.begin(), Logins.end(), method) != Logins.end();
}

bool TProviderPreset::WantsOAuth2() const
{
    if (!OffersPop3 || Logins.empty() || Logins.front() != TLoginMethod::OAuth2)
        return false;
    return !ClientId.empty() || Logins.size() == 1;
}

TLoginMethod TProviderPreset::PreferredLogin() const
{
    for (const TLoginMethod method : Logins)
        if (method != TLoginMethod::OAuth2 || !ClientId.empty() || Logins.size() == 1)
            return method;
    return TLoginMethod::Automatic;
}

bool IsAllowedEndpoint(std::string_view url)
{
    const std::string lower = Lower(url);
    const auto after = [&lower](std::string_view prefix) -> std::optional<std::string_view> {
        if (lower.size() > prefix.size() && lower.compare(0, prefix.size(), prefix) == 0)
            return std::string_view(lower).substr(prefix.size());
        return std::nullopt;
    };
    if (lower.find_first_of(" \t\"<>\\") != std::string::npos)
        return false;
    if (const auto rest = after("https://"))
        return rest->front() != '/' && rest->front() != ':';
    // The authority must end with the loopback host and its port: in
    // "http://127.0.0.1:80@example.com/" the host is example.com.
    for (const std::string_view host : {"http://127.0.0.1", "http://[::1]"})
        if (auto rest = after(host)) {
            if (rest->front() == ':') {
                rest->remove_prefix(1);
                const size_t digits = rest->find_first_not_of("0123456789");
                if (digits == 0)
                    return false;
                rest->remove_prefix(std::min(digits, rest->size()));
            }
            return rest->empty() || rest->front() == '/';
        }
    return false;
}

void TProviderPresets::AddFile(std::string_view text, const std::string &origin)
{
    std::optional<std::string> id;
    std::string where;
    TKeys keys;
    bool broken = false;
    const auto close = [&] {
        if (id && !broken)
            AddSection(*id, keys, where);
        id.reset();
        keys.clear();
        broken = false;
    };
    const auto fault = [&](size_t line, const std::string &why) {
        FErrors.push_back(origin + ":" + std::to_string(line) + ": " + why +
                          (id && !id->empty() ? "; [" + *id + "] is skipped" : std::string()));
        broken = true;
    };

    size_t lineNumber = 0;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = Trimmed(text.substr(at, end - at));
        at = end + 1;
        ++lineNumber;
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.find('\0') != std::string_view::npos) {
            fault(lineNumber, "the line holds a NUL byte");
            continue;
        }
        if (line.front() == '[') {
            close();
            const std::string_view name = line.size() > 1 && line.back() == ']' ? line.substr(1, line.size() - 2) : "";
            if (!IsId(name)) {
                FErrors.push_back(origin + ":" + std::to_string(lineNumber) + ": \"" + std::string(line) +
                                  "\" is no section name (lower-case letters, digits, '-', '_', '.'); it is skipped");
                id = std::string();
                broken = true;
                continue;
            }
            id = std::string(name);
            where = origin + ":" + std::to_string(lineNumber);
            continue;
        }
        if (!id) {
            fault(lineNumber, "\"" + std::string(line) + "\" stands before the first [section]");
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            fault(lineNumber, "\"" + std::string(line) + "\" is not key = value");
            continue;
        }
        const std::string key = Lower(Trimmed(line.substr(0, equals)));
        if (std::find(KnownKeys.begin(), KnownKeys.end(), key) == KnownKeys.end()) {
            fault(lineNumber, "unknown key \"" + key + "\"");
            continue;
        }
        keys[key] = std::string(Trimmed(line.substr(equals + 1)));
    }
    close();
}

void TProviderPresets::AddSection(const std::string &id, const TKeys &keys, const std::string &where)
{
    TKeys merged = Sections.count(id) ? Sections[id] : TKeys();
    for (const auto &[key, value] : keys)
        merged[key] = value;
    TProviderPreset preset;
    if (const std::optional<std::string> why = Build(id, merged, preset)) {
        FErrors.push_back(where + ": [" + id + "] is skipped: " + *why);
        return;
    }
    Sections[id] = std::move(merged);
    const auto known = std::find_if(FPresets.begin(), FPresets.end(), [&id](const auto &p) { return p.Id == id; });
    if (known != FPresets.end())
        *known = std::move(preset);
    else
        FPresets.push_back(std::move(preset));
}

const TProviderPreset *TProviderPresets::Find(std::string_view id) const
{
    const auto found = std::find_if(FPresets.begin(), FPresets.end(), [id](const auto &p) { return p.Id == id; });
    return found == FPresets.end() ? nullptr : &*found;
}

bool TProviderPresets::WantsOAuth2(std::string_view id) const
{
    const TProviderPreset *preset = Find(id);
    return preset && preset->WantsOAuth2();
}

const TProviderPreset *TProviderPresets::ForUser(std::string_view user) const
{
    const size_t at = user.rfind('@');
    if (at == std::string_view::npos)
        return nullptr;
    const std::string domain = Lower(Trimmed(user.substr(at + 1)));
    for (const TProviderPreset &preset : FPresets)
        if (std::find(preset.Domains.begin(), preset.Domains.end(), domain) != preset.Domains.end())
            return &preset;
    return nullptr;
}
