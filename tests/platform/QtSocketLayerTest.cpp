#include "platform/QtSocketLayer.h"
#include "SocketLayerTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

using namespace Winsock;
using namespace SocketLayerTest;

namespace {

constexpr TInetAddress Loopback = TInetAddress::FromIPv4(0x7F000001);

class QtSocketLayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Layer.Startup(), 0);
        ASSERT_TRUE(Server.listen(QHostAddress::LocalHost, 0));
    }

    void TearDown() override { Layer.Cleanup(); }

    // Connects a new socket to the test server the way the session does,
    // and returns it with read and close notifications chosen.
    TSocket ConnectToServer()
    {
        const TSocket sock = Layer.CreateSocket();
        EXPECT_NE(sock, INVALID_SOCKET);
        EXPECT_EQ(Layer.AsyncSelect(sock, &Sink, WM_CONNECTEVENT, FD_CONNECT), 0);
        EXPECT_EQ(Layer.Connect(sock, Loopback, Server.serverPort()), SOCKET_ERROR);
        EXPECT_EQ(Layer.LastError(), WSAEWOULDBLOCK);
        EXPECT_TRUE(WaitUntil([this] { return Sink.Count(WM_CONNECTEVENT, FD_CONNECT) == 1; }));
        EXPECT_EQ(Sink.Messages.back().Error(), 0);
        EXPECT_EQ(Layer.AsyncSelect(sock, &Sink, WM_SOCKETEVENT, FD_READ | FD_CLOSE), 0);
        EXPECT_TRUE(WaitUntil([this] { return Server.hasPendingConnections(); }));
        Peer.reset(Server.nextPendingConnection());
        return sock;
    }

    // On every FD_READ, receives at most chunk bytes into Received.
    void ReceiveInChunks(TSocket sock, int chunk)
    {
        Sink.OnMessage = [this, sock, chunk](const TMessage &m) {
            if (m.Event() == FD_READ) {
                std::string buffer(static_cast<size_t>(chunk), '\0');
                const int count = Layer.Receive(sock, buffer.data(), chunk);
                if (count > 0)
                    Received.append(buffer.data(), static_cast<size_t>(count));
                else
                    EmptyReads++;
            } else if (m.Event() == FD_CLOSE) {
                ReceivedAtClose = Received.size();
            }
        };
    }

    TQtSocketLayer Layer;
    TRecordingSink Sink;
    QTcpServer Server;
    std::unique_ptr<QTcpSocket> Peer;
    std::string Received;
    int EmptyReads = 0;
    size_t ReceivedAtClose = std::string::npos;
};

TEST_F(QtSocketLayerTest, LookupResolvesLocalNamesToTheirIPv4Address)
{
    for (const char *host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        Sink.Messages.clear();
        const int32_t handle = Layer.AsyncGetHostByName(&Sink, host);
        EXPECT_NE(handle, 0);
        EXPECT_TRUE(Sink.Messages.empty()) << "the result must come later, from the event loop";
        ASSERT_TRUE(WaitUntil([this] { return !Sink.Messages.empty(); }));
        DrainPosted();
        ASSERT_EQ(Sink.Messages.size(), 1u);
        EXPECT_EQ(Sink.Messages[0].Message, WM_HOSTLOOKUP);
        EXPECT_EQ(Sink.Messages[0].Error(), 0);
        const std::vector<TInetAddress> found = Layer.LookupAddresses(handle);
        EXPECT_NE(std::find(found.begin(), found.end(), Loopback), found.end());
    }
}

// A name that can never resolve, and one the resolver is never even asked
// about (the blanks make it an invalid host name), so no query leaves here.
TEST_F(QtSocketLayerTest, LookupOfAMissingNameReportsHostNotFound)
{
    ASSERT_NE(Layer.AsyncGetHostByName(&Sink, "no such host.invalid"), 0);
    ASSERT_TRUE(WaitUntil([this] { return !Sink.Messages.empty(); }));
    EXPECT_EQ(Sink.Messages[0].Message, WM_HOSTLOOKUP);
    EXPECT_EQ(Sink.Messages[0].Error(), WSAHOST_NOT_FOUND);
}

// Both families are kept: an IPv6 literal resolves to itself, and the
// table answers later, in its own order.
TEST_F(QtSocketLayerTest, LookupKeepsIPv6AddressesAndTheTableItsOrder)
{
    TInetAddress v6Loopback;
    v6Loopback.Family = TInetAddress::IPv6;
    v6Loopback.Bytes[15] = 1;
    const int32_t literal = Layer.AsyncGetHostByName(&Sink, "::1");
    ASSERT_NE(literal, 0);
    ASSERT_TRUE(WaitUntil([this] { return !Sink.Messages.empty(); }));
    EXPECT_EQ(Sink.Messages[0].Error(), 0);
    EXPECT_EQ(Layer.LookupAddresses(literal), std::vector<TInetAddress>{v6Loopback});

    const std::vector<TInetAddress> listed = {v6Loopback, Loopback};
    Layer.SetHostTable({{"pop.test", listed}});
    Sink.Messages.clear();
    const int32_t named = Layer.AsyncGetHostByName(&Sink, "pop.test");
    ASSERT_NE(named, 0);
    EXPECT_TRUE(Sink.Messages.empty()) << "the result must come later, from the event loop";
    EXPECT_TRUE(Layer.LookupAddresses(named).empty()) << "no addresses before the notification";
    ASSERT_TRUE(WaitUntil([this] { return !Sink.Messages.empty(); }));
    EXPECT_EQ(Sink.Messages[0].Error(), 0);
    EXPECT_EQ(Layer.LookupAddresses(named), listed);
}

TEST_F(QtSocketLayerTest, ConnectsToAnIPv6Address)
{
    QTcpServer server6;
    if (!server6.listen(QHostAddress::LocalHostIPv6, 0))
        GTEST_SKIP() << "no IPv6 loopback here";
    TInetAddress v6Loopback;
    v6Loopback.Family = TInetAddress::IPv6;
    v6Loopback.Bytes[15] = 1;
    const TSocket sock = Layer.CreateSocket();
    ASSERT_EQ(Layer.AsyncSelect(sock, &Sink, WM_CONNECTEVENT, FD_CONNECT), 0);
    EXPECT_EQ(Layer.Connect(sock, v6Loopback, server6.serverPort()), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(WaitUntil([this] { return !Sink.Messages.empty(); }));
    EXPECT_EQ(Sink.Messages[0].Error(), 0);
    EXPECT_TRUE(WaitUntil([&server6] { return server6.hasPendingConnections(); }));

    // "Any address" names no peer in IPv6 either.
    TInetAddress any;
    any.Family = TInetAddress::IPv6;
    const TSocket other = Layer.CreateSocket();
    EXPECT_EQ(Layer.Connect(other, any, server6.serverPort()), SOCKET_ERROR);
    EXPECT_NE(Layer.LastError(), WSAEWOULDBLOCK);
}

TEST_F(QtSocketLayerTest, CancelledLookupPostsNothing)
{
    const int32_t cancelled = Layer.AsyncGetHostByName(&Sink, "localhost");
    ASSERT_NE(cancelled, 0);
    EXPECT_EQ(Layer.CancelAsyncRequest(cancelled), 0);
    EXPECT_EQ(Layer.CancelAsyncRequest(cancelled), SOCKET_ERROR);

    // The same name again: both lookups finish together, only this one speaks.
    const int32_t second = Layer.AsyncGetHostByName(&Sink, "localhost");
    ASSERT_NE(second, 0);
    EXPECT_NE(second, cancelled);
    ASSERT_TRUE(WaitUntil([this] { return !Sink.Messages.empty(); }));
    DrainPosted();
    EXPECT_EQ(Sink.Messages.size(), 1u);
}

TEST_F(QtSocketLayerTest, LayerGoneWhileItsLookupRunsIsHarmless)
{
    {
        TQtSocketLayer shortLived;
        ASSERT_EQ(shortLived.Startup(), 0);
        ASSERT_NE(shortLived.AsyncGetHostByName(&Sink, "localhost"), 0);
    }
    ASSERT_NE(Layer.AsyncGetHostByName(&Sink, "localhost"), 0);
    ASSERT_TRUE(WaitUntil([this] { return !Sink.Messages.empty(); }));
    DrainPosted();
    EXPECT_EQ(Sink.Messages.size(), 1u);
}

TEST_F(QtSocketLayerTest, EveryCallFailsWithNotInitialisedOutsideStartupAndCleanup)
{
    TQtSocketLayer fresh;
    char byte = 0;
    EXPECT_EQ(fresh.Cleanup(), SOCKET_ERROR);
    EXPECT_EQ(fresh.LastError(), WSANOTINITIALISED);
    EXPECT_EQ(fresh.AsyncGetHostByName(&Sink, "localhost"), 0);
    EXPECT_EQ(fresh.LastError(), WSANOTINITIALISED);
    EXPECT_EQ(fresh.CreateSocket(), INVALID_SOCKET);
    EXPECT_EQ(fresh.LastError(), WSANOTINITIALISED);

    ASSERT_EQ(fresh.Startup(), 0);
    const TSocket sock = fresh.CreateSocket();
    ASSERT_NE(sock, INVALID_SOCKET);
    EXPECT_NE(sock, 0u);
    EXPECT_EQ(fresh.OpenSocketCount(), 1);
    EXPECT_EQ(fresh.Cleanup(), 0);
    EXPECT_EQ(fresh.OpenSocketCount(), 0) << "clean-up closes what is left open";
    EXPECT_EQ(fresh.Receive(sock, &byte, 1), SOCKET_ERROR);
    EXPECT_EQ(fresh.LastError(), WSANOTINITIALISED);
}

TEST_F(QtSocketLayerTest, CallsOnUnknownOrUnconnectedSocketsFail)
{
    char byte = 0;
    EXPECT_EQ(Layer.Send(12345, "x", 1), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), WSAENOTSOCK);
    EXPECT_EQ(Layer.CloseSocket(12345), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), WSAENOTSOCK);

    const TSocket sock = Layer.CreateSocket();
    EXPECT_EQ(Layer.Send(sock, "x", 1), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), WSAENOTCONN);
    EXPECT_EQ(Layer.Receive(sock, &byte, 1), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), WSAENOTCONN);
    EXPECT_EQ(Layer.CloseSocket(sock), 0);
    EXPECT_EQ(Layer.CloseSocket(sock), SOCKET_ERROR) << "a handle is closed once";
    EXPECT_EQ(Layer.LastError(), WSAENOTSOCK);
    EXPECT_NE(Layer.CreateSocket(), sock) << "handles are not reused";
}

TEST_F(QtSocketLayerTest, ConnectToAClosedPortIsRefused)
{
    const quint16 closedPort = Server.serverPort();
    Server.close();
    const TSocket sock = Layer.CreateSocket();
    ASSERT_EQ(Layer.AsyncSelect(sock, &Sink, WM_CONNECTEVENT, FD_CONNECT), 0);
    EXPECT_EQ(Layer.Connect(sock, Loopback, closedPort), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), WSAEWOULDBLOCK);
    EXPECT_TRUE(Sink.Messages.empty()) << "the outcome must come later, from the event loop";

    ASSERT_TRUE(WaitUntil([this] { return !Sink.Messages.empty(); }));
    DrainPosted();
    ASSERT_EQ(Sink.Messages.size(), 1u);
    EXPECT_EQ(Sink.Messages[0].Message, WM_CONNECTEVENT);
    EXPECT_EQ(Sink.Messages[0].Event(), FD_CONNECT);
    EXPECT_EQ(Sink.Messages[0].Error(), WSAECONNREFUSED);
}

// The server greets at once, before the client has asked for read
// notifications; choosing them announces what is already waiting.
TEST_F(QtSocketLayerTest, GreetingWaitingBeforeReadsAreChosenIsAnnounced)
{
    QObject::connect(&Server, &QTcpServer::newConnection, &Server,
                     [this] { Server.nextPendingConnection()->write("+OK ready\r\n"); });
    const TSocket sock = Layer.CreateSocket();
    ASSERT_EQ(Layer.AsyncSelect(sock, &Sink, WM_CONNECTEVENT, FD_CONNECT), 0);
    ASSERT_EQ(Layer.Connect(sock, Loopback, Server.serverPort()), SOCKET_ERROR);
    ASSERT_TRUE(WaitUntil([this] { return !Sink.Messages.empty(); }));
    ASSERT_EQ(Sink.Messages[0].Error(), 0);
    // Give the greeting time to arrive unannounced (no FD_READ chosen yet).
    char byte = 0;
    ASSERT_TRUE(WaitUntil([&] {
        if (Layer.Receive(sock, &byte, 1) == 1) {
            Received += byte;
            return true;
        }
        return false;
    }));
    EXPECT_EQ(Sink.Messages.size(), 1u);

    ReceiveInChunks(sock, 4098);
    ASSERT_EQ(Layer.AsyncSelect(sock, &Sink, WM_SOCKETEVENT, FD_READ | FD_CLOSE), 0);
    ASSERT_TRUE(WaitUntil([this] { return Received == "+OK ready\r\n"; }));
    EXPECT_EQ(Sink.Messages.back().Message, WM_SOCKETEVENT);
    EXPECT_EQ(EmptyReads, 0);
}

TEST_F(QtSocketLayerTest, DataIsReadInChunksWithAFreshReadNotificationForTheRest)
{
    const TSocket sock = ConnectToServer();
    std::string sent;
    for (int i = 0; sent.size() < 10000; i++)
        sent += "+OK line " + std::to_string(i) + "\r\n";
    ReceiveInChunks(sock, 7);
    Peer->write(sent.data(), static_cast<qint64>(sent.size()));

    ASSERT_TRUE(WaitUntil([&] { return Received.size() == sent.size(); }));
    EXPECT_EQ(Received, sent);
    EXPECT_EQ(EmptyReads, 0) << "no read notification without data";
    DrainPosted();
    EXPECT_EQ(Sink.Count(WM_SOCKETEVENT, FD_CLOSE), 0);
    char byte = 0;
    EXPECT_EQ(Layer.Receive(sock, &byte, 1), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), WSAEWOULDBLOCK);
}

// A server that sends faster than the receiver takes: the socket holds no
// more than its read buffer (the kernel and TCP hold back the rest), and a
// notification follows as long as bytes wait.
TEST_F(QtSocketLayerTest, ReadBufferStaysBoundedWhileTheReceiverLagsBehind)
{
    const TSocket sock = ConnectToServer();
    auto *socket = Layer.findChild<QAbstractSocket *>();
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->readBufferSize(), TQtSocketLayer::ReadBufferSize);
    std::string sent;
    for (int i = 0; sent.size() < 8 * 1024 * 1024; i++)
        sent += std::to_string(i) + " filler filler filler filler filler filler\r\n";
    qint64 mostBuffered = 0;
    ReceiveInChunks(sock, 4098);
    auto receive = Sink.OnMessage;
    Sink.OnMessage = [&](const TMessage &m) {
        mostBuffered = std::max(mostBuffered, socket->bytesAvailable());
        receive(m);
    };
    Peer->write(sent.data(), static_cast<qint64>(sent.size()));

    ASSERT_TRUE(WaitUntil([&] { return Received.size() == sent.size(); }, 30000)) << Received.size();
    EXPECT_TRUE(Received == sent);
    // The plain socket under QSslSocket holds the buffer; QSslSocket keeps
    // one read chunk of its own (16 KiB) on top.
    EXPECT_LE(mostBuffered, TQtSocketLayer::ReadBufferSize + 16 * 1024);
    EXPECT_EQ(EmptyReads, 0);
}

// A sink may run a nested event loop (a message box, say) while it handles
// a notification: data that arrives meanwhile is announced after it returns,
// never inside it.
TEST_F(QtSocketLayerTest, DataThatArrivesWhileTheSinkIsBusyIsAnnouncedAfterwards)
{
    const TSocket sock = ConnectToServer();
    int depth = 0;
    bool nested = false;
    Sink.OnMessage = [&](const TMessage &m) {
        if (m.Event() != FD_READ)
            return;
        nested = nested || depth > 0;
        ++depth;
        char buffer[64];
        const int count = Layer.Receive(sock, buffer, sizeof buffer);
        if (count > 0)
            Received.append(buffer, static_cast<size_t>(count));
        if (Received == "+OK first\r\n") {
            Peer->write("+OK second\r\n");
            QDeadlineTimer pause(200);
            while (!pause.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        --depth;
    };
    Peer->write("+OK first\r\n");

    ASSERT_TRUE(WaitUntil([this] { return Received == "+OK first\r\n+OK second\r\n"; })) << Received;
    EXPECT_FALSE(nested);
}

// A server answers QUIT and closes at once: its last reply is read before
// the close is announced, however small the receives.
TEST_F(QtSocketLayerTest, CloseIsAnnouncedOnlyAfterTheDataBeforeIt)
{
    for (int chunk : {4098, 3}) {
        SCOPED_TRACE(chunk);
        Sink.Messages.clear();
        Received.clear();
        ReceivedAtClose = std::string::npos;
        const TSocket sock = ConnectToServer();
        ReceiveInChunks(sock, chunk);
        Peer->write("+OK bye\r\n");
        Peer->disconnectFromHost();

        ASSERT_TRUE(WaitUntil([this] { return Sink.Count(WM_SOCKETEVENT, FD_CLOSE) == 1; }));
        EXPECT_EQ(Received, "+OK bye\r\n");
        EXPECT_EQ(ReceivedAtClose, Received.size());
        EXPECT_EQ(Sink.Messages.back().Error(), 0) << "an orderly close";
        char byte = 0;
        EXPECT_EQ(Layer.Receive(sock, &byte, 1), 0);
        EXPECT_EQ(Layer.Send(sock, "x", 1), SOCKET_ERROR);
        DrainPosted();
        EXPECT_EQ(Sink.Count(WM_SOCKETEVENT, FD_CLOSE), 1);
        Layer.CloseSocket(sock);
    }
}

TEST_F(QtSocketLayerTest, ResetByThePeerIsAnnouncedAsCloseWithConnectionReset)
{
    const TSocket sock = ConnectToServer();
    ReceiveInChunks(sock, 4098);
    // Closing with a zero linger time sends a reset instead of a FIN.
    const linger abortive{1, 0};
    ASSERT_EQ(setsockopt(static_cast<int>(Peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive),
              0);
    Peer->abort();

    ASSERT_TRUE(WaitUntil([this] { return Sink.Count(WM_SOCKETEVENT, FD_CLOSE) == 1; }));
    EXPECT_EQ(Sink.Messages.back().Error(), WSAECONNRESET);
    char byte = 0;
    EXPECT_EQ(Layer.Receive(sock, &byte, 1), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), WSAECONNRESET);
}

TEST_F(QtSocketLayerTest, SendWritesTheBytesAtOnce)
{
    const TSocket sock = ConnectToServer();
    EXPECT_EQ(Layer.Send(sock, "user x\r\n", 8), 8);
    EXPECT_EQ(Layer.Send(sock, "stat\r\n", 6), 6);
    QByteArray got;
    ASSERT_TRUE(WaitUntil([&] {
        got += Peer->readAll();
        return got.size() >= 14;
    }));
    EXPECT_EQ(got, "user x\r\nstat\r\n");
}

// A read notification already queued when the socket is closed is dropped,
// and the close that follows is never announced.
TEST_F(QtSocketLayerTest, ClosedSocketGetsNoFurtherNotifications)
{
    const TSocket sock = ConnectToServer();
    Sink.OnMessage = [this, sock](const TMessage &m) {
        if (m.Event() != FD_READ)
            return;
        char byte = 0;
        Layer.Receive(sock, &byte, 1); // leaves data: the next FD_READ is posted now
        Layer.CloseSocket(sock);
    };
    const size_t before = Sink.Messages.size();
    Peer->write("+OK two\r\n");
    Peer->flush();
    ASSERT_TRUE(WaitUntil([&] { return Sink.Messages.size() > before; }));
    // The server sees the client's close; anything the layer had queued
    // for the socket would have run by now.
    ASSERT_TRUE(WaitUntil([this] { return Peer->state() == QAbstractSocket::UnconnectedState; }));
    DrainPosted();
    EXPECT_EQ(Sink.Messages.size(), before + 1);
    EXPECT_EQ(Layer.OpenSocketCount(), 0);
}

// Two receivers share the layer, each with a lookup and a socket of its own:
// each hears only about its own, and receives only its own socket's data.
TEST_F(QtSocketLayerTest, EachReceiverHearsOnlyAboutItsOwnSocketAndLookup)
{
    struct TClient
    {
        const char *Host;
        TRecordingSink Sink;
        int32_t Lookup = 0;
        TSocket Sock = INVALID_SOCKET;
        std::unique_ptr<QTcpSocket> Peer;
        std::string Received;
    };
    TClient clients[2];
    clients[0].Host = "localhost";
    clients[1].Host = "127.0.0.1";
    for (TClient &client : clients) {
        client.Lookup = Layer.AsyncGetHostByName(&client.Sink, client.Host);
        ASSERT_NE(client.Lookup, 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return !clients[0].Sink.Messages.empty() && !clients[1].Sink.Messages.empty(); }));
    DrainPosted();
    for (TClient &client : clients) {
        SCOPED_TRACE(client.Host);
        ASSERT_EQ(client.Sink.Messages.size(), 1u);
        EXPECT_EQ(client.Sink.Messages[0].Message, WM_HOSTLOOKUP);
        EXPECT_EQ(client.Sink.Messages[0].Error(), 0);
        const std::vector<TInetAddress> found = Layer.LookupAddresses(client.Lookup);
        EXPECT_NE(std::find(found.begin(), found.end(), Loopback), found.end());
    }

    // One connect after the other, so that each peer is known for its client.
    for (TClient &client : clients) {
        client.Sock = Layer.CreateSocket();
        ASSERT_EQ(Layer.AsyncSelect(client.Sock, &client.Sink, WM_CONNECTEVENT, FD_CONNECT), 0);
        ASSERT_EQ(Layer.Connect(client.Sock, Loopback, Server.serverPort()), SOCKET_ERROR);
        ASSERT_TRUE(WaitUntil([&] { return client.Sink.Count(WM_CONNECTEVENT, FD_CONNECT) == 1; }));
        EXPECT_EQ(client.Sink.Messages.back().Error(), 0);
        ASSERT_EQ(Layer.AsyncSelect(client.Sock, &client.Sink, WM_SOCKETEVENT, FD_READ | FD_CLOSE), 0);
        ASSERT_TRUE(WaitUntil([this] { return Server.hasPendingConnections(); }));
        client.Peer.reset(Server.nextPendingConnection());
        client.Sink.OnMessage = [this, &client](const TMessage &m) {
            char buffer[64];
            const int count = m.Event() == FD_READ ? Layer.Receive(client.Sock, buffer, sizeof buffer) : 0;
            if (count > 0)
                client.Received.append(buffer, static_cast<size_t>(count));
        };
    }
    clients[0].Peer->write("+OK first\r\n");
    clients[1].Peer->write("+OK second\r\n");
    ASSERT_TRUE(WaitUntil([&] { return clients[0].Received.size() == 11 && clients[1].Received.size() == 12; }));
    EXPECT_EQ(clients[0].Received, "+OK first\r\n");
    EXPECT_EQ(clients[1].Received, "+OK second\r\n");

    clients[0].Peer->disconnectFromHost();
    ASSERT_TRUE(WaitUntil([&] { return clients[0].Sink.Count(WM_SOCKETEVENT, FD_CLOSE) == 1; }));

    // Handed to another receiver, the socket no longer reaches its first one.
    ASSERT_EQ(Layer.AsyncSelect(clients[1].Sock, &Sink, WM_SOCKETEVENT, FD_READ | FD_CLOSE), 0);
    ReceiveInChunks(clients[1].Sock, 4098);
    clients[1].Peer->write("+OK third\r\n");
    ASSERT_TRUE(WaitUntil([this] { return Received == "+OK third\r\n"; }));
    DrainPosted();
    EXPECT_EQ(clients[1].Received, "+OK second\r\n");
    EXPECT_EQ(clients[1].Sink.Count(WM_SOCKETEVENT, FD_CLOSE), 0);
}

// A lookup's addresses stay until it is cancelled or its receiver asks
// again; beyond a bound, the oldest answers of receivers that never do go.
TEST_F(QtSocketLayerTest, LookupAnswersAreKeptUntilCancelledOrAskedAgain)
{
    const TInetAddress second = TInetAddress::FromIPv4(0x7F000002);
    Layer.SetHostTable({{"one.test", {Loopback}}, {"two.test", {second}}});
    TRecordingSink other;
    const int32_t mine = Layer.AsyncGetHostByName(&Sink, "one.test");
    const int32_t theirs = Layer.AsyncGetHostByName(&other, "two.test");
    ASSERT_TRUE(WaitUntil([&] { return !Sink.Messages.empty() && !other.Messages.empty(); }));
    EXPECT_EQ(Layer.LookupAddresses(mine), std::vector<TInetAddress>{Loopback});
    EXPECT_EQ(Layer.LookupAddresses(theirs), std::vector<TInetAddress>{second});
    EXPECT_EQ(Layer.LookupAddresses(12345), std::vector<TInetAddress>{});

    const int32_t again = Layer.AsyncGetHostByName(&Sink, "two.test");
    EXPECT_TRUE(Layer.LookupAddresses(mine).empty()) << "its receiver asked again";
    EXPECT_EQ(Layer.LookupAddresses(theirs), std::vector<TInetAddress>{second}) << "another receiver's stays";
    ASSERT_TRUE(WaitUntil([&] { return Sink.Messages.size() == 2; }));
    EXPECT_EQ(Layer.LookupAddresses(again), std::vector<TInetAddress>{second});

    EXPECT_EQ(Layer.CancelAsyncRequest(theirs), SOCKET_ERROR) << "its notification came already";
    EXPECT_EQ(Layer.LastError(), 10037);
    EXPECT_TRUE(Layer.LookupAddresses(theirs).empty());

    // Receivers that never cancel: the oldest answers go first.
    std::vector<TRecordingSink> many(THostLookups::MaxKeptAnswers);
    std::vector<int32_t> handles;
    for (TRecordingSink &receiver : many)
        handles.push_back(Layer.AsyncGetHostByName(&receiver, "one.test"));
    ASSERT_TRUE(WaitUntil([&] { return !many.back().Messages.empty(); }));
    EXPECT_TRUE(Layer.LookupAddresses(again).empty()) << "the oldest answer kept";
    for (int32_t handle : handles)
        EXPECT_EQ(Layer.LookupAddresses(handle), std::vector<TInetAddress>{Loopback});
}

TEST_F(QtSocketLayerTest, ConnectRefusesBadTargetsAndSecondAttempts)
{
    const TSocket sock = Layer.CreateSocket();
    EXPECT_EQ(Layer.Connect(sock, TInetAddress{}, 110), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), 10049);
    EXPECT_EQ(Layer.Connect(sock, Loopback, 0), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), 10049);
    EXPECT_EQ(Layer.Connect(sock, Loopback, Server.serverPort()), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(Layer.Connect(sock, Loopback, Server.serverPort()), SOCKET_ERROR);
    EXPECT_EQ(Layer.LastError(), 10037) << "already connecting";
}

} // namespace
