#include "platform/LoopbackRedirect.h"

#include "WaitUntil.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <optional>

namespace {

// What the listener answers one request, as raw HTTP.
QByteArray Ask(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return "refused";
    socket.write(request);
    QByteArray answer;
    WaitUntil(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    return answer + socket.readAll();
}

} // namespace

TEST(LoopbackRedirect, answersTheRedirectOnceAndOtherRequestsWithNotFound)
{
    std::optional<QUrlQuery> seen;
    TLoopbackRedirect listener([&seen](const QUrlQuery &query) {
        seen = query;
        return QStringLiteral("Done <here> & now.");
    });
    ASSERT_TRUE(listener.Listen());
    const QUrl redirect(listener.RedirectUri());
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    const auto port = static_cast<quint16>(redirect.port());

    // A browser's other requests and other methods are no redirect.
    for (const QByteArray &request :
         {QByteArray("GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"),
          QByteArray("POST /?code=a&state=b HTTP/1.1\r\nContent-Length: 0\r\n\r\n"), QByteArray("nonsense\r\n\r\n")})
        EXPECT_TRUE(Ask(port, request).startsWith("HTTP/1.1 404 Not Found\r\n")) << request.toStdString();
    EXPECT_FALSE(seen);

    const QByteArray page = Ask(port, "GET /?code=c%2B1&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\n")) << page.toStdString();
    // The page's text is escaped as HTML.
    EXPECT_TRUE(page.contains("Done &lt;here&gt; &amp; now.")) << page.toStdString();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("c+1"));
    // Answered once: the listener no longer listens.
    EXPECT_EQ(Ask(port, "GET /?code=d HTTP/1.1\r\n\r\n"), "refused");
}

TEST(LoopbackRedirect, dropsARequestThatNeverEnds)
{
    TLoopbackRedirect listener([](const QUrlQuery &) { return QStringLiteral("never"); });
    ASSERT_TRUE(listener.Listen());
    const auto port = static_cast<quint16>(QUrl(listener.RedirectUri()).port());
    EXPECT_EQ(Ask(port, "GET /?" + QByteArray(20000, 'a')), QByteArray());
    // Still listening for the real redirect.
    EXPECT_TRUE(Ask(port, "GET /?code=x HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
}
