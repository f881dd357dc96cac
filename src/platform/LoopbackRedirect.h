#pragma once

#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>

class QTcpSocket;

// Where the browser brings the user back after an OAuth2 sign-in (RFC 8252
// section 7.3): an HTTP listener on 127.0.0.1 only, on a port the system
// chooses. The first request for "/" is the redirect: its query goes to the
// answer function, whose text is the page the browser shows, and the
// listener stops listening. Other paths get 404 (a browser asks for icons).
class TLoopbackRedirect : public QObject
{
    Q_OBJECT

public:
    using TAnswer = std::function<QString(const QUrlQuery &query)>;

    explicit TLoopbackRedirect(TAnswer answer, QObject *parent = nullptr);

    // False when no port could be had: ErrorText says why.
    bool Listen();
    // "http://127.0.0.1:<port>/", once listening.
    QString RedirectUri() const;
    QString ErrorText() const { return Server.errorString(); }
    // Stops listening and drops the connections still open.
    void Close();

private:
    void Accept();
    void Read(QTcpSocket *socket);
    static void Reply(QTcpSocket *socket, const char *status, const QString &page);

    TAnswer Answer;
    QTcpServer Server;
    quint16 Port = 0;
};
