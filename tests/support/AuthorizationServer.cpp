#include "AuthorizationServer.h"

#include "WaitUntil.h"

#include <QDir>
#include <QFileInfo>

#include <signal.h>

QString TAuthorizationServer::Folder()
{
    return QStringLiteral(PELORIN_TEST_SUPPORT_DIR "/oauth");
}

TAuthorizationServer::TAuthorizationServer()
{
    if (!QFileInfo::exists(Folder() + QStringLiteral("/node_modules/oauth2-mock-server/package.json"))) {
        FError = QStringLiteral("oauth2-mock-server is not installed in %1: run scripts/setup.sh").arg(Folder());
        return;
    }
    Node.setWorkingDirectory(Folder());
    Node.setProcessChannelMode(QProcess::SeparateChannels);
    Node.setReadChannel(QProcess::StandardOutput);
    QObject::connect(&Node, &QProcess::readyReadStandardOutput, [this] { ReadOutput(); });
    Node.start(QStringLiteral("node"), {QStringLiteral("authorization_server.mjs")});
    if (!Node.waitForStarted(10000)) {
        FError = QStringLiteral("node did not start: ") + Node.errorString();
        return;
    }
    if (!WaitUntil([this] { return FPort != 0 || Node.state() != QProcess::Running; }, 20000))
        FError = QStringLiteral("the authorization server did not say its port");
    else if (FPort == 0)
        FError = QStringLiteral("the authorization server ended: ") + QString::fromUtf8(Node.readAllStandardError());
}

TAuthorizationServer::~TAuthorizationServer()
{
    if (Node.state() == QProcess::NotRunning)
        return;
    // SIGTERM to its PID, then SIGKILL if it lingers.
    ::kill(static_cast<pid_t>(Node.processId()), SIGTERM);
    if (!Node.waitForFinished(5000))
        Node.kill();
    Node.waitForFinished(5000);
}

void TAuthorizationServer::ReadOutput()
{
    while (Node.canReadLine()) {
        const QString line = QString::fromUtf8(Node.readLine()).trimmed();
        if (line.startsWith(QLatin1String("PORT ")))
            FPort = static_cast<quint16>(line.mid(5).toUInt());
        else
            Lines.push_back(line);
    }
}

QString TAuthorizationServer::Url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path);
}

bool TAuthorizationServer::Command(const QString &line)
{
    const QString ok = QStringLiteral("OK ") + line.section(QLatin1Char(' '), 0, 0);
    const qsizetype before = Lines.count(ok);
    Node.write((line + QLatin1Char('\n')).toUtf8());
    return WaitUntil([&] { return Lines.count(ok) > before; }, 10000);
}

QStringList TAuthorizationServer::Grants()
{
    QStringList grants;
    for (const QString &line : Lines)
        if (line.startsWith(QLatin1String("GRANT ")))
            grants.push_back(line.mid(6));
    return grants;
}
