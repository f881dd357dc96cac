#include "SupportService.h"

#include "WaitUntil.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <signal.h>

QString TSupportService::Folder()
{
    return QStringLiteral(PELORIN_TEST_SUPPORT_DIR "/oauth");
}

TSupportService::TSupportService(const QString &program, const QStringList &arguments)
{
    Process.setWorkingDirectory(Folder());
    Process.setProcessChannelMode(QProcess::SeparateChannels);
    Process.setReadChannel(QProcess::StandardOutput);
    QObject::connect(&Process, &QProcess::readyReadStandardOutput, [this] { ReadOutput(); });
    Process.start(program, arguments);
    if (!Process.waitForStarted(10000)) {
        FError = program + QStringLiteral(" did not start: ") + Process.errorString();
        return;
    }
    if (!WaitUntil([this] { return FPort != 0 || Process.state() != QProcess::Running; }, 20000))
        FError = program + QStringLiteral(" did not say its port");
    else if (FPort == 0)
        FError = program + QStringLiteral(" ended: ") + QString::fromUtf8(Process.readAllStandardError());
}

TSupportService::~TSupportService()
{
    if (Process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(Process.processId()), SIGTERM);
    if (!Process.waitForFinished(5000))
        Process.kill();
    Process.waitForFinished(5000);
}

void TSupportService::ReadOutput()
{
    while (Process.canReadLine()) {
        const QString line = QString::fromUtf8(Process.readLine()).trimmed();
        if (FPort == 0 && line.startsWith(QLatin1String("PORT ")))
            FPort = static_cast<quint16>(line.mid(5).toUInt());
        else
            Said.push_back(line);
    }
}

QString TSupportService::Url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path);
}

bool TSupportService::Command(const QString &line)
{
    const QString ok = QStringLiteral("OK ") + line.section(QLatin1Char(' '), 0, 0);
    const qsizetype before = Said.count(ok);
    Process.write((line + QLatin1Char('\n')).toUtf8());
    return WaitUntil([&] { return Said.count(ok) > before; }, 10000);
}

QStringList TSupportService::Lines(const QString &prefix)
{
    QCoreApplication::processEvents();
    QStringList lines;
    for (const QString &line : Said)
        if (line.startsWith(prefix))
            lines.push_back(line.mid(prefix.size()));
    return lines;
}

TAuthorizationServer::TAuthorizationServer()
    : TSupportService(QStringLiteral("node"), {QStringLiteral("authorization_server.mjs")})
{
    if (!QFileInfo::exists(Folder() + QStringLiteral("/node_modules/oauth2-mock-server/package.json")))
        Failed(QStringLiteral("oauth2-mock-server is not installed in %1: run scripts/setup.sh").arg(Folder()));
}

TIntrospectionServer::TIntrospectionServer(const TAuthorizationServer &authorization)
    // Debian's python3, which python3-jwt is installed for (another python3
    // may come first on PATH).
    : TSupportService(QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                            : QStringLiteral("python3"),
                      {QStringLiteral("introspection.py"), authorization.Url(QStringLiteral("/jwks"))})
{}

bool TIntrospectionServer::Revoke(const std::string &token)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(Url(QStringLiteral("/revoke"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = network.post(request, "token=" + QUrl::toPercentEncoding(QString::fromStdString(token)));
    const bool done = WaitUntil([reply] { return reply->isFinished(); }, 10000);
    const bool ok = done && reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    return ok;
}
