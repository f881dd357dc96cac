#pragma once

#include "platform/IniProfile.h"
#include "session/Account.h"
#include "session/SecurityMode.h"

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <string_view>

// What the settings file remembers between runs. Texts are bytes; the
// password is held in the clear here and scrambled only in the file.
struct TSettingsValues
{
    std::string User;
    std::string Password;
    std::string Server;
    // The provider preset the account was made from ("" for none); saved
    // with the server.
    std::string Provider;
    bool SaveUser = false;
    bool SavePass = false;
    bool SaveServer = false;
    bool GetHeaders = false;
    bool Grid = false;
    TSecurity Security = secTls;
    TLoginMethod Login = TLoginMethod::Automatic;
    // How many MiB of a message a viewer holds; a larger one is offered to
    // be saved to a file. Kept in the file only when not the default.
    int MessageRoomMiB = DefaultMessageRoomMiB;
    static constexpr int DefaultMessageRoomMiB = 256;
    static constexpr int MaxMessageRoomMiB = 4096;
    // The desktop keyring holds the password: the settings file then holds
    // none. Load leaves it false; a password it finds in the file is the
    // older, scrambled form.
    bool PasswordInKeyring = false;
    // Certificates the user chose to trust: "host:port" to the SHA-256
    // fingerprint (upper-case hexadecimal pairs separated by ':').
    std::map<std::string, std::string> Certificates;

    bool operator==(const TSettingsValues &) const = default;
};

// The settings file "Pelorin.ini", section "settings": read once when the
// main window is created, written once when it closes.
//
// The three texts are written only while their save box is ticked and are
// never removed, so a text saved once comes back at every start even after
// its box was unticked. The provider goes with the server, and only while
// there is one. The one exception is the password once the keyring
// holds it (PasswordInKeyring): its key is removed, box ticked or not. The flags, the security choice ("TLS",
// "STARTTLS" or "None"; anything else reads as "TLS") and the login method ("Automatic", "Password", "SCRAM",
// "OAuth2" or "APOP"; anything else reads as "Automatic") are always written.
//
// Trusted certificates have a section of their own, "certificates", one
// "host:port=fingerprint" line each. Bytes of a host name that the format
// would take for something else ('=', ';', '[', ']', '%', blanks, control
// characters) and upper-case letters (names in the file match without
// regard to case) are written as %XX. A line that is not written that way,
// or whose value is no SHA-256 fingerprint, is not read and is left as it is.
class TSettingsStore
{
public:
    explicit TSettingsStore(QString fileName = DefaultSettingsPath());

    const QString &FileName() const { return Profile.FileName(); }

    // Never fails: what is missing or cannot be read takes its default.
    TSettingsValues Load() const;

    // Raises EIniFileException "Unable to write to <file>" when the file
    // cannot be written; the values written before the failure stay in the
    // file and the rest are skipped. A certificate is written when it is new
    // or its fingerprint changed; none is ever removed.
    void Save(const TSettingsValues &values);

    // $XDG_CONFIG_HOME/Pelorin/Pelorin.ini, or ~/.config/Pelorin/Pelorin.ini
    // when XDG_CONFIG_HOME is unset, empty or relative.
    static QString DefaultSettingsPath();

    // The forms the file uses, for other sections that hold the same kinds
    // of value: a security choice by its name (an unknown one is TLS), and a
    // SHA-256 fingerprint in the socket layer's form, or nothing.
    static TSecurity SecurityFromText(std::string_view name);
    static std::string_view SecurityText(TSecurity security);
    static TLoginMethod LoginFromText(std::string_view name);
    static std::string_view LoginText(TLoginMethod method);
    static std::optional<std::string> FingerprintFromText(std::string_view value);

private:
    std::map<std::string, std::string> LoadCertificates() const;

    TIniProfile Profile;
};
