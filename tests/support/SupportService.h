#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A test's helper server run as a child process (node or python3 from
// support/oauth): it listens on 127.0.0.1 on a port the system chooses and
// says so in a first line "PORT <n>"; its further lines are kept. Stopped
// by its PID (SIGTERM, then SIGKILL) when the object goes.
class TSupportService
{
public:
    // Starts program in support/oauth and waits until it says its port;
    // Port() is 0 when it did not start, and Error() says why.
    TSupportService(const QString &program, const QStringList &arguments);
    ~TSupportService();
    TSupportService(const TSupportService &) = delete;
    TSupportService &operator=(const TSupportService &) = delete;

    quint16 Port() const { return FPort; }
    const QString &Error() const { return FError; }
    QString Url(const QString &path) const;
    // A line for its standard input; waits for "OK <first word>" back.
    bool Command(const QString &line);
    // Its lines that start with prefix, the prefix cut off, oldest first.
    QStringList Lines(const QString &prefix);

    // support/oauth; scripts/setup.sh installs oauth2-mock-server there.
    static QString Folder();

protected:
    void Failed(const QString &error)
    {
        FError = error;
        FPort = 0;
    }

private:
    void ReadOutput();

    QProcess Process;
    quint16 FPort = 0;
    QString FError;
    QStringList Said;
};

// The authorization server: oauth2-mock-server 8.2 under node
// (support/oauth/authorization_server.mjs says what it takes).
class TAuthorizationServer : public TSupportService
{
public:
    TAuthorizationServer();
    // The grants it answered, as "authorization_code 200", oldest first.
    QStringList Grants() { return Lines(QStringLiteral("GRANT ")); }
};

// The introspection endpoint Dovecot asks about tokens (support/oauth/
// introspection.py), checking them against the authorization server's keys.
class TIntrospectionServer : public TSupportService
{
public:
    explicit TIntrospectionServer(const TAuthorizationServer &authorization);
    // "active johndoe" or "inactive expired", oldest first.
    QStringList Answers() { return Lines(QStringLiteral("INTROSPECT ")); }
    // The provider withdraws token.
    bool Revoke(const std::string &token);
};
