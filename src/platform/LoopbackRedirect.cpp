#include "platform/LoopbackRedirect.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

#include <utility>

namespace {

// A redirect's request is a line and a few header fields.
constexpr qsizetype MaxRequestSize = 16 * 1024;

} // namespace

TLoopbackRedirect::TLoopbackRedirect(TAnswer answer, QObject *parent)
    : QObject(parent), Answer(std::move(answer)), Server(this)
{
    connect(&Server, &QTcpServer::newConnection, this, &TLoopbackRedirect::Accept);
}

bool TLoopbackRedirect::Listen()
{
    // The loopback address only, never every interface: the code must not
    // be offered to the network.
    if (!Server.listen(QHostAddress::LocalHost, 0))
        return false;
    Port = Server.serverPort();
    return true;
}

QString TLoopbackRedirect::RedirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(Port);
}

void TLoopbackRedirect::Close()
{
    Server.close();
    // Connections that got no page yet (an answered one has left).
    for (QTcpSocket *socket : findChildren<QTcpSocket *>())
        socket->abort();
}

void TLoopbackRedirect::Accept()
{
    while (QTcpSocket *socket = Server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TLoopbackRedirect::Read(QTcpSocket *socket)
{
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    const QByteArray seen = socket->peek(MaxRequestSize + 1);
    const qsizetype end = seen.indexOf("\r\n\r\n");
    if (end < 0) {
        if (seen.size() > MaxRequestSize)
            socket->abort();
        return;
    }
    socket->readAll();
    socket->setProperty("answered", true);
    // "GET /?code=...&state=... HTTP/1.1" (RFC 9112 section 3).
    const QList<QByteArray> requestLine = seen.left(seen.indexOf("\r\n")).split(' ');
    const QUrl target = requestLine.size() == 3 ? QUrl(QString::fromLatin1(requestLine[1])) : QUrl();
    if (requestLine.size() != 3 || requestLine[0] != "GET" || target.path() != QLatin1String("/") ||
        !Server.isListening()) {
        Reply(socket, "404 Not Found", QStringLiteral("Not found."));
        return;
    }
    Server.close();
    Reply(socket, "200 OK", Answer(QUrlQuery(target)));
}

void TLoopbackRedirect::Reply(QTcpSocket *socket, const char *status, const QString &page)
{
    const QByteArray body =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Pelorin</title></head><body><p>" +
        page.toHtmlEscaped().toUtf8() + "</p></body></html>\n";
    socket->write(QByteArray("HTTP/1.1 ") + status +
                  "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
                  "Content-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // The page must reach the browser even when the listener goes at once:
    // the socket leaves it, and goes itself once the page is written.
    socket->setParent(nullptr);
    socket->disconnectFromHost();
}
