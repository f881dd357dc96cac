#pragma once

#include "platform/IniProfile.h"

#include <QString>

#include <string>

// What the settings file remembers between runs. Texts are bytes; the
// password is held in the clear here and scrambled only in the file.
struct TSettingsValues
{
    std::string User;
    std::string Password;
    std::string Server;
    bool SaveUser = false;
    bool SavePass = false;
    bool SaveServer = false;
    bool GetHeaders = false;
    bool Grid = false;

    bool operator==(const TSettingsValues &) const = default;
};

// The settings file "Pelorin.ini", section "settings": read once when the
// main window is created, written once when it closes.
//
// The three texts are written only while their save box is ticked and are
// never removed, so a text saved once comes back at every start even after
// its box was unticked. The flags are always written.
class TSettingsStore
{
public:
    explicit TSettingsStore(QString fileName = DefaultSettingsPath());

    const QString &FileName() const { return Profile.FileName(); }

    // Never fails: what is missing or cannot be read takes its default.
    TSettingsValues Load() const;

    // Raises EIniFileException "Unable to write to <file>" when the file
    // cannot be written; the values written before the failure stay in the
    // file and the rest are skipped.
    void Save(const TSettingsValues &values);

    // $XDG_CONFIG_HOME/Pelorin/Pelorin.ini, or ~/.config/Pelorin/Pelorin.ini
    // when XDG_CONFIG_HOME is unset, empty or relative.
    static QString DefaultSettingsPath();

private:
    TIniProfile Profile;
};
