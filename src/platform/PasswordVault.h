#pragma once

#include <QString>

#include <functional>
#include <string>

class QObject;

// How a keyring job ended.
enum TVaultStatus {
    vsDone,     // written, removed, or read (then with the password)
    vsNotFound, // nothing is stored under the key
    vsFailed,   // no keyring answered: none running, locked and refused, no D-Bus session
};

struct TVaultAnswer
{
    TVaultStatus Status = vsFailed;
    std::string Password; // what a read found, as bytes
    std::string Reason;   // the keyring's own words, when it failed
};

// The desktop keyring: one password per key, kept outside the settings file.
// Every job is asynchronous and answers exactly once, later, on the GUI
// thread, never from inside the call; no answer comes after context is gone.
class IPasswordVault
{
public:
    using TAnswered = std::function<void(const TVaultAnswer &)>;

    virtual ~IPasswordVault() = default;

    virtual void Read(const QString &key, const QObject *context, TAnswered answered) = 0;
    virtual void Write(const QString &key, const std::string &password, const QObject *context, TAnswered answered) = 0;
    virtual void Remove(const QString &key, const QObject *context, TAnswered answered) = 0;
};
