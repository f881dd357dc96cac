#include "platform/SettingsStore.h"

#include "platform/PasswordScrambler.h"

#include <QDir>

#include <string_view>
#include <utility>

namespace {

using TValues = TSettingsValues;

constexpr std::string_view Section = "settings";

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

// Every key, in the order it is read and written.
constexpr TSettingKey SettingKeys[] = {
    FlagKey("saveusername", &TValues::SaveUser, false),
    TextKey("username", &TValues::User, "", &TValues::SaveUser),
    FlagKey("savepassword", &TValues::SavePass, false),
    TextKey("password", &TValues::Password, "", &TValues::SavePass, true),
    FlagKey("saveserver", &TValues::SaveServer, false),
    TextKey("server", &TValues::Server, "", &TValues::SaveServer),
    // False although the window's layout ticks "&Get Headers": with no file the box opens unticked.
    FlagKey("getheaders", &TValues::GetHeaders, false),
    FlagKey("gridlines", &TValues::Grid, false),
};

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
        // A text is read whether or not its box is ticked.
        std::string text = Profile.ReadString(Section, key.Name, key.TextDefault);
        values.*key.Text = key.Scrambled ? UnscramblePassword(text) : std::move(text);
    }
    return values;
}

void TSettingsStore::Save(const TSettingsValues &values)
{
    for (const TSettingKey &key : SettingKeys) {
        if (key.Flag) {
            Profile.WriteBool(Section, key.Name, values.*key.Flag);
        } else if (values.*key.SavedWhile) {
            const std::string &text = values.*key.Text;
            Profile.WriteString(Section, key.Name, key.Scrambled ? ScramblePassword(text) : text);
        }
    }
}

QString TSettingsStore::DefaultSettingsPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + "/.config";
    return QDir::cleanPath(base + "/Pelorin/Pelorin.ini");
}
