#include "platform/QtSocketLayer.h"
#include "support/DovecotServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Winsock;

namespace {

constexpr TInetAddress Loopback = TInetAddress::FromIPv4(0x7F000001);

bool WaitUntil(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// A bare POP3 client on the socket layer: it receives on every read
// notification and cuts the stream into CR LF lines.
class TRawClient : public ISocketEvents
{
public:
    explicit TRawClient(TQtSocketLayer &layer) : Layer(layer) {}
    ~TRawClient() override
    {
        if (Sock != 0)
            Layer.CloseSocket(Sock);
    }

    bool Connect(uint16_t port)
    {
        Sock = Layer.CreateSocket();
        Layer.AsyncSelect(Sock, this, WM_CONNECTEVENT, FD_CONNECT);
        if (Layer.Connect(Sock, Loopback, port) != SOCKET_ERROR || Layer.LastError() != WSAEWOULDBLOCK)
            return false;
        if (!WaitUntil([this] { return ConnectError >= 0; }) || ConnectError != 0)
            return false;
        return Layer.AsyncSelect(Sock, this, WM_SOCKETEVENT, FD_READ | FD_CLOSE) == 0;
    }

    void Send(const std::string &command)
    {
        const std::string line = command + "\r\n";
        EXPECT_EQ(Layer.Send(Sock, line.data(), static_cast<int>(line.size())), static_cast<int>(line.size()));
    }

    // The next line from the server, without CR LF; empty when none comes.
    std::string NextLine()
    {
        if (!WaitUntil([this] { return !Lines.empty() || Closed; }) || Lines.empty())
            return {};
        std::string line = Lines.front();
        Lines.erase(Lines.begin());
        return line;
    }

    // A command and its one-line reply.
    std::string Ask(const std::string &command)
    {
        Send(command);
        return NextLine();
    }

    void SocketMessage(int message, uint32_t param) override
    {
        if (message == WM_CONNECTEVENT) {
            ConnectError = SelectError(param);
        } else if (message == WM_SOCKETEVENT && SelectEvent(param) == FD_READ) {
            char chunk[4098];
            const int count = Layer.Receive(Sock, chunk, sizeof chunk);
            if (count > 0)
                Pending.append(chunk, static_cast<size_t>(count));
            for (size_t end; (end = Pending.find("\r\n")) != std::string::npos;) {
                Lines.push_back(Pending.substr(0, end));
                Pending.erase(0, end + 2);
            }
        } else if (message == WM_SOCKETEVENT && SelectEvent(param) == FD_CLOSE) {
            Closed = true;
        }
    }

    TQtSocketLayer &Layer;
    TSocket Sock = 0;
    int ConnectError = -1;
    bool Closed = false;
    std::string Pending;
    std::vector<std::string> Lines;
};

class DovecotSmokeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!TDovecotServer::Available())
            GTEST_SKIP() << "Dovecot is not installed";
        ASSERT_EQ(Layer.Startup(), 0);
        Server.AddMessage(First);
        Server.AddMessage(Second);
        ASSERT_TRUE(Server.Start()) << Server.ErrorText();
        ASSERT_TRUE(Client.Connect(Server.Port()));
    }

    void TearDown() override { Layer.Cleanup(); }

    void LogIn()
    {
        EXPECT_EQ(Client.NextLine().substr(0, 3), "+OK");
        EXPECT_EQ(Client.Ask("user x").substr(0, 3), "+OK");
        EXPECT_EQ(Client.Ask("pass y"), "+OK Logged in.");
    }

    const std::string First = "From: a@example.org\r\nSubject: one\r\n\r\nbody one\r\n";
    const std::string Second = "From: b@example.org\r\nSubject: two\r\n\r\nbody two, a little longer\r\n";
    TQtSocketLayer Layer;
    TDovecotServer Server{"x", "y"};
    TRawClient Client{Layer};
};

TEST_F(DovecotSmokeTest, LogsInCountsAndQuits)
{
    LogIn();
    EXPECT_EQ(Client.Ask("stat"), "+OK 2 " + std::to_string(First.size() + Second.size()));
    // Numbered in the order added (the sizes tell them apart).
    EXPECT_EQ(Client.Ask("list 1"), "+OK 1 " + std::to_string(First.size()));
    EXPECT_EQ(Client.Ask("list 2"), "+OK 2 " + std::to_string(Second.size()));
    EXPECT_EQ(Client.Ask("quit"), "+OK Logging out.");
    ASSERT_TRUE(WaitUntil([this] { return Client.Closed; })) << "the server closes after QUIT";

    const auto messages = Server.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].Bytes, First);
    EXPECT_EQ(messages[1].Bytes, Second);
    EXPECT_TRUE(WaitUntil([this] { return Server.LogText().find("Logged out") != std::string::npos; }))
        << Server.LogText();
}

TEST_F(DovecotSmokeTest, DeleteTakesEffectAtQuit)
{
    LogIn();
    EXPECT_EQ(Client.Ask("dele 1").substr(0, 3), "+OK");
    EXPECT_EQ(Server.Messages().size(), 2u) << "nothing is removed before QUIT";
    EXPECT_EQ(Client.Ask("quit"), "+OK Logging out, messages deleted.");
    ASSERT_TRUE(WaitUntil([this] { return Client.Closed; }));

    const auto messages = Server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Bytes, Second);
}

TEST_F(DovecotSmokeTest, WrongPasswordIsRefusedAtOnce)
{
    EXPECT_EQ(Client.NextLine().substr(0, 3), "+OK");
    EXPECT_EQ(Client.Ask("user x").substr(0, 3), "+OK");
    EXPECT_EQ(Client.Ask("pass wrong").substr(0, 4), "-ERR");
}

} // namespace
