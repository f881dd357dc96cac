#pragma once

#include <QTemporaryDir>

#include <optional>
#include <string>
#include <sys/types.h>

// A desktop keyring for one test: an own D-Bus session bus and, in it, a
// gnome-keyring-daemon with a login keyring unlocked by a throw-away password,
// under a private HOME and XDG folders, so that no real keyring is touched.
// Start points this process's DBUS_SESSION_BUS_ADDRESS at it; the daemons
// are stopped by their PIDs when the object goes (and die with the process
// should it crash).
//
// The keyring library connects to the session bus once per process and
// keeps that connection, so only the first private keyring of a process is
// the one it talks to: each test runs in a process of its own (ctest runs
// them so), and a second Start in one process refuses.
class TPrivateKeyring
{
public:
    enum class TKind {
        Unlocked,  // a running, unlocked keyring
        NoKeyring, // a session bus, but no keyring on it (and none can be started)
        NoBus,     // DBUS_SESSION_BUS_ADDRESS points nowhere
    };

    explicit TPrivateKeyring(TKind kind = TKind::Unlocked);
    ~TPrivateKeyring();
    TPrivateKeyring(const TPrivateKeyring &) = delete;
    TPrivateKeyring &operator=(const TPrivateKeyring &) = delete;

    // Whether dbus-daemon, gnome-keyring-daemon and secret-tool are installed.
    static bool Available();

    // False, with the reason in ErrorText(), when it does not come up
    // within ten seconds.
    bool Start();
    void Stop();

    // Stops and resumes the keyring daemon: a keyring that is slow to answer.
    void Freeze();
    void Thaw();

    // What QtKeychain stored for service and key, asked of the keyring with
    // secret-tool; nothing when there is no such entry.
    std::optional<std::string> Lookup(const std::string &service, const std::string &key) const;

    const std::string &ErrorText() const { return Error; }

private:
    bool StartBus();
    bool StartKeyring();
    bool KeyringReady() const;

    TKind Kind;
    QTemporaryDir Dir{QStringLiteral("/tmp/pelorin-keyring-XXXXXX")};
    std::string Address;
    std::string Error;
    pid_t BusPid = 0;
    pid_t KeyringPid = 0;
};
