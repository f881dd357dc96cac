#include "platform/SettingsStore.h"

#include "decode/TextUtils.h"
#include "platform/PasswordScrambler.h"

#include <QDir>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace {

using TValues = TSettingsValues;

constexpr std::string_view Section = "settings";
constexpr std::string_view CertificateSection = "certificates";

// One key of the section: its name in the file, the value it holds and its
// default. A text key names the flag that decides whether it is written.
struct TSettingKey
{
    std::string_view Name;
    bool TValues::*Flag = nullptr;
    bool FlagDefault = false;
    std::string TValues::*Text = nullptr;
    std::string_view TextDefault = {};
    bool TValues::*SavedWhile = nullptr;
    bool Scrambled = false;
    TSecurity TValues::*Choice = nullptr;
    // An empty text is no line at all (a file from before stays as it was).
    bool Optional = false;
    TLoginMethod TValues::*Login = nullptr;
    int TValues::*Number = nullptr;
    int NumberDefault = 0;
    int NumberMax = 0;
};

constexpr TSettingKey FlagKey(std::string_view name, bool TValues::*flag, bool def)
{
    return {.Name = name, .Flag = flag, .FlagDefault = def};
}

constexpr TSettingKey TextKey(std::string_view name, std::string TValues::*text, std::string_view def,
                              bool TValues::*savedWhile, bool scrambled = false)
{
    return {.Name = name, .Text = text, .TextDefault = def, .SavedWhile = savedWhile, .Scrambled = scrambled};
}

// A whole number from 1 to max; anything else reads as def, which is not
// written.
constexpr TSettingKey NumberKey(std::string_view name, int TValues::*number, int def, int max)
{
    return {.Name = name, .Number = number, .NumberDefault = def, .NumberMax = max};
}

constexpr TSettingKey ChoiceKey(std::string_view name, TSecurity TValues::*choice)
{
    return {.Name = name, .Choice = choice};
}

constexpr TSettingKey ChoiceKey(std::string_view name, TLoginMethod TValues::*login)
{
    return {.Name = name, .Login = login};
}

// Every key, in the order it is read and written.
constexpr TSettingKey SettingKeys[] = {
    FlagKey("saveusername", &TValues::SaveUser, false),
    TextKey("username", &TValues::User, "", &TValues::SaveUser),
    FlagKey("savepassword", &TValues::SavePass, false),
    TextKey("password", &TValues::Password, "", &TValues::SavePass, true),
    FlagKey("saveserver", &TValues::SaveServer, false),
    TextKey("server", &TValues::Server, "", &TValues::SaveServer),
    {.Name = "provider", .Text = &TValues::Provider, .SavedWhile = &TValues::SaveServer, .Optional = true},
    // False although the window's layout ticks "&Get Headers": with no file the box opens unticked.
    FlagKey("getheaders", &TValues::GetHeaders, false),
    FlagKey("gridlines", &TValues::Grid, false),
    ChoiceKey("security", &TValues::Security),
    ChoiceKey("login", &TValues::Login),
    NumberKey("messageroommib", &TValues::MessageRoomMiB, TValues::DefaultMessageRoomMiB, TValues::MaxMessageRoomMiB),
};

// The security choices as the file names them; the first is the default.
constexpr std::pair<TSecurity, std::string_view> SecurityNames[] = {
    {secTls, "TLS"},
    {secStartTls, "STARTTLS"},
    {secNone, "None"},
};

// The login methods as the file names them; the first is the default.
constexpr std::pair<TLoginMethod, std::string_view> LoginNames[] = {
    {TLoginMethod::Automatic, "Automatic"}, {TLoginMethod::Password, "Password"}, {TLoginMethod::Scram, "SCRAM"},
    {TLoginMethod::OAuth2, "OAuth2"},       {TLoginMethod::Apop, "APOP"},
};

char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameWord(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

// A name of the file, blanks around it and case aside; an unknown one is
// the first of names.
template <class T, size_t N> T ChoiceFromName(const std::pair<T, std::string_view> (&names)[N], std::string_view name)
{
    for (const auto &[choice, text] : names) {
        if (SameWord(TrimBlanks(name), text))
            return choice;
    }
    return names[0].first;
}

template <class T, size_t N> std::string_view ChoiceName(const std::pair<T, std::string_view> (&names)[N], T choice)
{
    for (const auto &[value, text] : names) {
        if (value == choice)
            return text;
    }
    return names[0].second;
}

constexpr char HexDigits[] = "0123456789ABCDEF";

int HexValue(char c)
{
    const std::string_view digits = HexDigits;
    const size_t at = digits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Whether a byte of a host name is written as %XX in a key.
bool Escaped(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' || byte == 0x7F || std::string_view("%=;[]").find(c) != std::string_view::npos ||
           (c >= 'A' && c <= 'Z');
}

std::string EncodeKey(std::string_view text)
{
    std::string key;
    for (const char c : text) {
        if (!Escaped(c)) {
            key += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        key += '%';
        key += HexDigits[byte >> 4];
        key += HexDigits[byte & 0xF];
    }
    return key;
}

// The "host:port" of a key; nothing for a key that EncodeKey would not have
// written so, which would otherwise stand for the same server as another.
std::optional<std::string> DecodeKey(std::string_view key)
{
    std::string text;
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] != '%') {
            text += key[i];
            continue;
        }
        const int high = i + 2 < key.size() ? HexValue(key[i + 1]) : -1;
        const int low = high < 0 ? -1 : HexValue(key[i + 2]);
        if (low < 0)
            return std::nullopt;
        text += static_cast<char>(high << 4 | low);
        i += 2;
    }
    if (text.empty() || EncodeKey(text) != key)
        return std::nullopt;
    return text;
}

// A SHA-256 fingerprint as the socket layer gives it: 32 upper-case
// hexadecimal pairs separated by ':'. Blanks around it and lower case are
// taken; anything else gives nothing.
std::optional<std::string> Fingerprint(std::string_view value)
{
    constexpr size_t Pairs = 32;
    const std::string_view trimmed = TrimBlanks(value);
    if (trimmed.size() != Pairs * 3 - 1)
        return std::nullopt;
    std::string fingerprint;
    for (size_t i = 0; i < trimmed.size(); ++i) {
        const char c = UpperAscii(trimmed[i]);
        if (i % 3 == 2 ? c != ':' : HexValue(c) < 0)
            return std::nullopt;
        fingerprint += c;
    }
    return fingerprint;
}

} // namespace

TSettingsStore::TSettingsStore(QString fileName) : Profile(std::move(fileName)) {}

TSettingsValues TSettingsStore::Load() const
{
    TSettingsValues values;
    for (const TSettingKey &key : SettingKeys) {
        if (key.Flag) {
            values.*key.Flag = Profile.ReadBool(Section, key.Name, key.FlagDefault);
            continue;
        }
        if (key.Choice) {
            values.*key.Choice = ChoiceFromName(SecurityNames, Profile.ReadString(Section, key.Name, ""));
            continue;
        }
        if (key.Login) {
            values.*key.Login = ChoiceFromName(LoginNames, Profile.ReadString(Section, key.Name, ""));
            continue;
        }
        if (key.Number) {
            const std::optional<int32_t> number = ParseInteger(TrimBlanks(Profile.ReadString(Section, key.Name, "")));
            values.*key.Number = number && *number >= 1 && *number <= key.NumberMax ? *number : key.NumberDefault;
            continue;
        }
        // A text is read whether or not its box is ticked.
        std::string text = Profile.ReadString(Section, key.Name, key.TextDefault);
        values.*key.Text = key.Scrambled ? UnscramblePassword(text) : std::move(text);
    }
    values.Certificates = LoadCertificates();
    return values;
}

std::map<std::string, std::string> TSettingsStore::LoadCertificates() const
{
    std::map<std::string, std::string> certificates;
    for (const auto &[key, value] : Profile.ReadSection(CertificateSection)) {
        std::optional<std::string> hostPort = DecodeKey(key);
        std::optional<std::string> fingerprint = Fingerprint(value);
        if (hostPort && fingerprint)
            certificates.emplace(std::move(*hostPort), std::move(*fingerprint));
    }
    return certificates;
}

void TSettingsStore::Save(const TSettingsValues &values)
{
    for (const TSettingKey &key : SettingKeys) {
        if (key.Flag) {
            Profile.WriteBool(Section, key.Name, values.*key.Flag);
        } else if (key.Choice) {
            Profile.WriteString(Section, key.Name, ChoiceName(SecurityNames, values.*key.Choice));
        } else if (key.Login) {
            Profile.WriteString(Section, key.Name, ChoiceName(LoginNames, values.*key.Login));
        } else if (key.Number) {
            if (values.*key.Number != key.NumberDefault)
                Profile.WriteString(Section, key.Name, std::to_string(values.*key.Number));
        } else if (key.Scrambled && values.PasswordInKeyring) {
            Profile.DeleteKey(Section, key.Name);
        } else if (key.Optional && values.*key.SavedWhile && (values.*key.Text).empty()) {
            Profile.DeleteKey(Section, key.Name);
        } else if (values.*key.SavedWhile) {
            const std::string &text = values.*key.Text;
            Profile.WriteString(Section, key.Name, key.Scrambled ? ScramblePassword(text) : text);
        }
    }
    // Only what is new or changed: every write replaces the whole file.
    const std::map<std::string, std::string> stored = LoadCertificates();
    for (const auto &[hostPort, value] : values.Certificates) {
        const std::optional<std::string> fingerprint = Fingerprint(value);
        if (hostPort.empty() || !fingerprint)
            continue;
        const auto found = stored.find(hostPort);
        if (found == stored.end() || found->second != *fingerprint)
            Profile.WriteString(CertificateSection, EncodeKey(hostPort), *fingerprint);
    }
}

TSecurity TSettingsStore::SecurityFromText(std::string_view name)
{
    return ChoiceFromName(SecurityNames, name);
}

std::string_view TSettingsStore::SecurityText(TSecurity security)
{
    return ChoiceName(SecurityNames, security);
}

TLoginMethod TSettingsStore::LoginFromText(std::string_view name)
{
    return ChoiceFromName(LoginNames, name);
}

std::string_view TSettingsStore::LoginText(TLoginMethod method)
{
    return ChoiceName(LoginNames, method);
}

std::optional<std::string> TSettingsStore::FingerprintFromText(std::string_view value)
{
    return Fingerprint(value);
}

QString TSettingsStore::DefaultSettingsPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + "/.config";
    return QDir::cleanPath(base + "/Pelorin/Pelorin.ini");
}
