#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The OAuth2 tests' authorization server (oauth2-mock-server 8.2 under
// node, from support/oauth/authorization_server.mjs) on 127.0.0.1, on a port
// the system chooses; stopped by its PID when the object goes.
class TAuthorizationServer
{
public:
    // Starts it and waits until it listens; Port() is 0 when it did not
    // start, and Error() says why.
    TAuthorizationServer();
    ~TAuthorizationServer();

    quint16 Port() const { return FPort; }
    const QString &Error() const { return FError; }
    QString Url(const QString &path) const;
    // A command for the server's standard input ("lifetime 2"); waits for its "OK".
    bool Command(const QString &line);
    // The grants it answered, as "authorization_code 200", oldest first.
    QStringList Grants();

    // Where npm installed the server; scripts/setup.sh installs it there.
    static QString Folder();

private:
    void ReadOutput();

    QProcess Node;
    quint16 FPort = 0;
    QString FError;
    QStringList Lines;
};
