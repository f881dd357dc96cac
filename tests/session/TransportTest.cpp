#include "SessionHarness.h"

#include "session/Connection.h"
#include "session/WinsockErrors.h"

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using Lines = std::vector<std::string>;

// Records every line the framing hands on, while still in the greeting
// state, where nothing is sent in reply.
class FramingTest : public SessionHarness
{
protected:
    void SetUp() override
    {
        connectToServer();
        // Drops whatever connecting wrote, so that later checks of the client's output begin
        // empty.
        Sockets.TakeSent();
        logStart = View.Log().size();
    }
    // Reads the lines back from the log and cuts the first nine characters, "<Server> ", off each
    // entry. It suits only tests in which nothing but server lines is logged: a status text would
    // lose its beginning, and an entry shorter than nine characters would make substr throw.
    Lines delivered() const
    {
        Lines lines;
        for (const std::string &entry : logSince(logStart))
            lines.push_back(entry.substr(std::string("<Server> ").size()));
        return lines;
    }
    // Each chunk is delivered as a read of its own, so the chunk borders in a case are the read
    // borders under test.
    void receive(const std::vector<std::string> &chunks)
    {
        for (const std::string &chunk : chunks)
            serverSendsRaw(chunk);
    }
    // Log size after connecting; entries before it belong to the connection and not to the stream
    // under test.
    size_t logStart = 0;
};

// A stream cut into reads, the lines expected from it, and the bytes still waiting for a line end
// afterwards.
struct FramingCase
{
    const char *name;
    std::vector<std::string> chunks;
    Lines lines;
    std::string left;
};

class FramingCases : public FramingTest, public ::testing::WithParamInterface<FramingCase>
{
};

TEST_P(FramingCases, cutsTheStreamIntoLines)
{
    const FramingCase &c = GetParam();
    receive(c.chunks);
    EXPECT_EQ(delivered(), c.lines);
    EXPECT_EQ(Session.Link().Pending(), c.left);
}

// A line feed ends a line, and a carriage return directly before it is dropped, even when the two
// come in separate reads; one inside a line stays. The zero byte case gives its length, 8, because
// a string built from the bare literal would stop at the zero byte.
INSTANTIATE_TEST_SUITE_P(Chunks, FramingCases,
                         ::testing::Values(FramingCase{"splitLine", {"hel", "lo\r\n"}, {"hello"}, ""},
                                           FramingCase{
                                               "threeLinesInOneRead", {"a\r\nb\r\nc\r\nrest"}, {"a", "b", "c"}, "rest"},
                                           FramingCase{"blanksAndTabsKept", {" \t a b \t\r\n"}, {" \t a b \t"}, ""},
                                           FramingCase{"emptyLine", {"\r\n\r\n"}, {"", ""}, ""},
                                           FramingCase{"lfAloneEndsALine", {"a\nb\r\n"}, {"a", "b"}, ""},
                                           FramingCase{"crInsideALineStays", {"a\rb\r\n"}, {"a\rb"}, ""},
                                           FramingCase{"crLfSplitAcrossReceives", {"a\r", "\nb\r\n"}, {"a", "b"}, ""},
                                           FramingCase{"zeroByteIsKept",
                                                       {std::string("a\r\nb\0c\r\n", 8), "d\r\n"},
                                                       {"a", std::string("b\0c", 3), "d"},
                                                       ""},
                                           FramingCase{"emptyReceive", {""}, {}, ""}),
                         [](const auto &testCase) { return testCase.param.name; });

TEST_F(FramingTest, longLineIsAssembledAcrossReceives)
{
    const std::string line(10000, 'x');
    // After two reads 8000 bytes are waiting, still under the limit of 8192. The third read brings
    // the line end along, so the whole 10000 bytes pass as one line; the limit concerns text whose
    // end has not come.
    serverSendsRaw(line.substr(0, 4000));
    serverSendsRaw(line.substr(4000, 4000));
    EXPECT_TRUE(delivered().empty());
    serverSendsRaw(line.substr(8000) + "\r\n");
    EXPECT_EQ(delivered(), Lines{line});
}

TEST_F(FramingTest, receiveLargerThanAChunkIsTakenInPieces)
{
    const std::string line(5000, 'y');
    // Queued by hand, so that the data and the two read notifications are separate steps. One
    // notification takes only part of the 5002 bytes, and the line comes out after the second.
    Sockets.Inbound.push_back(line + "\r\n");
    Sockets.Notify(Winsock::WM_SOCKETEVENT, Winsock::MakeSelectParam(Winsock::FD_READ, 0));
    EXPECT_TRUE(delivered().empty());
    Sockets.Notify(Winsock::WM_SOCKETEVENT, Winsock::MakeSelectParam(Winsock::FD_READ, 0));
    EXPECT_EQ(delivered(), Lines{line});
}

TEST_F(FramingTest, failedReceiveReportsAndTheStreamGoesOn)
{
    serverSendsRaw("par");
    // The failure ends the wait but neither closes the connection nor discards "par", which is
    // still in the buffer.
    Sockets.FailNext(TScriptedSocketLayer::scReceive, 10054);
    Sockets.Notify(Winsock::WM_SOCKETEVENT, Winsock::MakeSelectParam(Winsock::FD_READ, 0));
    EXPECT_EQ(View.StatusText(), "Error - 10054: WSAECONNRESET");
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_TRUE(Session.Connected());
    serverSendsRaw("tial\r\n"); // idle now: framed, but not logged
    // An empty buffer shows that "par" and "tial" were joined and cut off as a line, although
    // nothing was logged.
    EXPECT_EQ(Session.Link().Pending(), "");
}

TEST_F(FramingTest, lineWithoutEndBeyondTheCapEndsTheConnection)
{
    const std::string piece(4000, 'x');
    size_t sent = 0;
    // The bound of 1 MiB only keeps the loop finite should the limit never take effect.
    while (Session.Connected() && sent < 1024 * 1024) {
        serverSendsRaw(piece);
        sent += piece.size();
    }
    // Two pieces make 8000 bytes and pass; the third makes 12000 and ends the connection, within
    // the 8192 + 4000 allowed here.
    EXPECT_LE(sent, TSession::MaxReplyLine + piece.size());
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(View.StatusText(), "Error - The server sent a line of more than 8192 bytes");
    EXPECT_EQ(Session.Link().Pending(), "");
    expectClientSilent(); // no QUIT
}

TEST_F(FramingTest, otherSocketEventsDoNothing)
{
    serverSendsRaw("x");
    // First an event the session did not select, then a message number that is not one of its own.
    // Neither may disturb the wait.
    Sockets.Notify(Winsock::WM_SOCKETEVENT, Winsock::MakeSelectParam(8, 0));
    Sockets.Notify(1200, 0);
    EXPECT_EQ(Session.State(), ssGreeting);
    EXPECT_TRUE(Session.Connected());
}

TEST_F(FramingTest, everyReadAndCommandFlashesItsLight)
{
    Flashes.clear();
    // Reading the greeting lights the first, and the USER command it releases lights the second.
    serverSays("+OK");
    EXPECT_EQ(Flashes, (std::vector<std::pair<TActivityLight, uint32_t>>{{alRead, 0}, {alWrite, 0}}));
}

class ConnectTest : public SessionHarness
{
};

TEST_F(ConnectTest, dottedQuadIsConnectedToDirectly)
{
    View.SetFieldText(afServer, "127.0.0.1:2110");
    Session.ButtonConnClick();
    EXPECT_EQ(View.StatusText(), "Connecting... (127.0.0.1)");
    EXPECT_EQ(Session.State(), ssConnecting);
    ASSERT_EQ(Sockets.Connects.size(), 1u);
    EXPECT_EQ(Sockets.Connects[0].Address, TInetAddress::FromIPv4(0x7F000001u));
    EXPECT_EQ(Sockets.Connects[0].Port, 2110);
    // While connecting, the socket reports only the outcome of the connect. Reading and closing
    // are selected once that has succeeded, as checked further down.
    EXPECT_EQ(Sockets.Selected.back().Message, Winsock::WM_CONNECTEVENT);
    EXPECT_EQ(Sockets.Selected.back().Mask, Winsock::FD_CONNECT);

    Sockets.FinishConnect(0);
    EXPECT_TRUE(Session.Connected());
    EXPECT_EQ(Session.State(), ssGreeting);
    EXPECT_EQ(View.ConnectButton().Caption, "Dis&connect");
    // Connected, the button means disconnect, so Enter must no longer press it by default.
    EXPECT_FALSE(View.ConnectButton().IsDefault);
    EXPECT_EQ(Sockets.Selected.back().Message, Winsock::WM_SOCKETEVENT);
    EXPECT_EQ(Sockets.Selected.back().Mask, Winsock::FD_READ | Winsock::FD_CLOSE);
    EXPECT_EQ(logSince(View.Log().size() - 2),
              (std::vector<std::string>{"Connected", "TLS 1.3, TLS_AES_256_GCM_SHA384"}));
}

TEST_F(ConnectTest, nameIsLookedUpFirst)
{
    View.SetFieldText(afServer, "localhost");
    Session.ButtonConnClick();
    EXPECT_EQ(View.StatusText(), "Looking up localhost...");
    EXPECT_EQ(Sockets.LookedUp, std::vector<std::string>{"localhost"});
    EXPECT_EQ(Session.State(), ssLookup);
    Sockets.FinishLookup(0, 0x7F000001u);
    // From here on the status shows the address found and no longer the name typed.
    EXPECT_EQ(View.StatusText(), "Connecting... (127.0.0.1)");
    EXPECT_EQ(Sockets.Connects.at(0).Port, 995); // TLS by default
}

TEST_F(ConnectTest, lookupFailures)
{
    View.SetFieldText(afServer, "nowhere.invalid");
    Session.ButtonConnClick();
    // The lookup started and failed later. The second half of the test covers one that fails to
    // start; both must return to idle.
    Sockets.FinishLookup(11001);
    EXPECT_EQ(View.StatusText(), "Error - 11001: WSAHOST_NOT_FOUND");
    EXPECT_EQ(Focus.back(), afServer);
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_TRUE(Sockets.Connects.empty());

    Sockets.FailNext(TScriptedSocketLayer::scLookup, 10093);
    Session.ButtonConnClick();
    EXPECT_EQ(View.StatusText(), "Error - 10093: WSANOTINITIALISED");
    EXPECT_EQ(Session.State(), ssIdle);
}

TEST_F(ConnectTest, refusedConnectLeavesTheDisconnectedLookAndReleasesTheSocket)
{
    Session.ButtonConnClick();
    const TSocket socket = Sockets.Connects.at(0).Socket;
    Sockets.FinishConnect(10061);
    // A failed connect names its target, which the plain lookup and socket errors do not.
    EXPECT_EQ(View.StatusText(), "Error - 10061: Connection refused (127.0.0.1:995)");
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_EQ(Focus.back(), afServer);
    EXPECT_EQ(Sockets.Closed, std::vector<TSocket>{socket});
}

TEST_F(ConnectTest, furtherConnectWhileOneIsPendingIsRefused)
{
    Session.ButtonConnClick();
    // The first attempt is still waiting for its outcome, and a second click must neither open
    // another connection nor end the wait.
    Session.ButtonConnClick();
    EXPECT_EQ(Sockets.Connects.size(), 1u);
}

TEST_F(ConnectTest, failuresOfEachStepAreReportedAndTheNextStepsStillRun)
{
    // Two failures for two different calls. The failure to create the socket does not stop the
    // sequence, so the connect is still tried and reports its own error.
    Sockets.FailNext(TScriptedSocketLayer::scCreate, 10024);
    Sockets.FailNext(TScriptedSocketLayer::scConnect, 10051);
    Session.ButtonConnClick();
    EXPECT_EQ(logSince(View.Log().size() - 2),
              (std::vector<std::string>{"Error - 10024: WSAEMFILE", "Error - 10051: WSAENETUNREACH (127.0.0.1:995)"}));
    EXPECT_EQ(Session.State(), ssIdle);
}

TEST_F(ConnectTest, aNewConnectionStartsWithAnEmptyBuffer)
{
    connectToServer();
    serverSendsRaw("unfinished");
    Session.Disconnect();
    connectToServer();
    serverSays("+OK hi");
    expectClientWrote("capa\r\n");
    serverSays("-ERR");
    expectClientWrote("user alice\r\n");
}

TEST_F(ConnectTest, serverCloseReturnsToTheDisconnectedLook)
{
    View.SetHeadersWanted(false);
    // The empty field matters only at the end: after the close, the connect button again depends
    // on the three fields.
    View.SetFieldText(afPass, "");
    listMessages({"10", "20"});
    Session.ButtonDeleteClick(); // nothing selected: nothing happens
    Sockets.ServerCloses();
    EXPECT_EQ(View.StatusText(), "Connection closed by host");
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(View.ConnectButton().Caption, "&Connect");
    EXPECT_TRUE(View.ConnectButton().IsDefault);
    EXPECT_FALSE(View.ConnectButton().Enabled); // the password field is empty
    EXPECT_FALSE(View.DeleteEnabled());
    EXPECT_FALSE(View.ReadEnabled());
    EXPECT_FALSE(View.ApplyEnabled());
    EXPECT_EQ(Messages.Count(), 2); // the rows stay on show
    EXPECT_EQ(Sockets.Closed.size(), 1u);
}

TEST_F(ConnectTest, closeOrResetCuttingAnAnswerShortSaysSo)
{
    // One way of losing the connection in the middle of an answer, with the status it has to
    // leave.
    struct Cut
    {
        // The error carried by the close event; 0 is an orderly close.
        int error;
        int listed; // LIST lines before the end; -1: during the headers
        std::string status;
    };
    for (const Cut &cut : {Cut{0, 1, "Connection closed by host - the list is incomplete"},
                           Cut{Winsock::WSAECONNRESET, 0, "Error - 10054: WSAECONNRESET - the list is incomplete"},
                           Cut{0, -1, "Connection closed by host - the headers are incomplete"}}) {
        SCOPED_TRACE(cut.status);
        loginWithCount(2);
        serverSays("+OK");
        if (cut.listed < 0) {
            serverSays("1 10");
            serverSays("2 20");
            serverSays(".");
            // Answers the first request for headers. The connection is cut after one header line,
            // so the note speaks of headers and not of the list.
            serverSays("+OK");
            serverSays("Subject: one");
        } else {
            for (int i = 1; i <= cut.listed; ++i)
                serverSays(std::to_string(i) + " 10");
        }
        Sockets.Notify(Winsock::WM_SOCKETEVENT, Winsock::MakeSelectParam(Winsock::FD_CLOSE, cut.error));
        EXPECT_EQ(View.StatusText(), cut.status);
        EXPECT_FALSE(Session.Connected());
        EXPECT_EQ(Session.State(), ssIdle);
    }
}

TEST_F(ConnectTest, disconnectStaysEnabledWhileConnectedWhateverTheFields)
{
    // While the connect is pending the button still follows the fields, so emptying one disables
    // it.
    Session.ButtonConnClick();
    View.SetFieldText(afUser, "");
    Session.EditReqChange();
    EXPECT_FALSE(View.ConnectButton().Enabled);
    Sockets.FinishConnect(0);
    // Once connected, the button is the way to disconnect and must work even with empty fields.
    EXPECT_TRUE(View.ConnectButton().Enabled);
    View.SetFieldText(afServer, "");
    Session.EditReqChange();
    EXPECT_TRUE(View.ConnectButton().Enabled);
    Session.ButtonConnClick();
    EXPECT_EQ(View.StatusText(), "Disconnected");
    // Disconnected, the fields count again, and two of them are empty.
    EXPECT_FALSE(View.ConnectButton().Enabled);
}

TEST_F(ConnectTest, disconnectAsksOnlyWhileApplyIsEnabled)
{
    int asked = 0;
    bool answer = false;
    // Captures answer by reference, so setting it later changes the reply without installing a new
    // callback.
    View.ConfirmDisconnect = [&] {
        ++asked;
        return answer;
    };
    connectToServer();
    View.SetApplyEnabled(true);
    const std::string status = View.StatusText();
    // Returns false when the user declines; the connection, its socket and the status text are
    // then as before.
    EXPECT_FALSE(Session.Disconnect());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Session.Connected());
    EXPECT_EQ(View.StatusText(), status);
    EXPECT_TRUE(Sockets.Closed.empty());

    answer = true;
    EXPECT_TRUE(Session.Disconnect());
    EXPECT_EQ(View.StatusText(), "Disconnected");
    EXPECT_EQ(Sockets.Closed.size(), 1u);
    // Nothing is written before the socket closes, so no QUIT is sent.
    expectClientWrote("");

    connectToServer();
    EXPECT_TRUE(Session.Disconnect());
    // Still two: the new connection began with Apply disabled, so this disconnect did not ask.
    EXPECT_EQ(asked, 2);
}

TEST_F(ConnectTest, wouldBlockIsPassedOver)
{
    connectToServer();
    Sockets.FailNext(TScriptedSocketLayer::scSend, Winsock::WSAEWOULDBLOCK);
    serverSays("+OK");
    EXPECT_EQ(View.StatusText(), "Connected");
    EXPECT_EQ(Session.State(), ssCapaReply);
}

TEST_F(ConnectTest, startupReportsReadyOrItsError)
{
    Session.StartWinsock();
    EXPECT_EQ(View.StatusText(), "Ready");
    Sockets.FailNext(TScriptedSocketLayer::scStartup, 10091);
    Session.StartWinsock();
    EXPECT_EQ(View.StatusText(), "Error - 10091: WSASYSNOTREADY");
}

// The connection alone, under a dialogue that records what reaches it and
// runs Raise for every line.
class TRaisingDialogue : public IConnectionEvents
{
public:
    void LookupFinished(int error) override { Events.push_back("lookup " + std::to_string(error)); }
    void ConnectFinished(int error) override { Events.push_back("connect " + std::to_string(error)); }
    // Raise runs before the line is recorded, so a line whose handler threw leaves no event and
    // can be seen to arrive again later.
    void HandleLine(const std::string &line) override
    {
        if (Raise)
            Raise();
        Events.push_back("line " + line);
    }
    void TlsStarted(int) override {}
    void ConnectionClosed(int error) override { Events.push_back("closed " + std::to_string(error)); }
    void SocketFailed(int code) override { Events.push_back("failed " + std::to_string(code)); }
    void Activity(bool) override {}
    // Constant room for a reply, enough that these short lines never reach the limit.
    size_t ReplyRoom() const override { return 8192; }
    void ReplyTooLong() override {}
    void UncaughtError(const std::string &message) override { Uncaught.push_back(message); }

    // Empty by default, and then lines are simply recorded.
    std::function<void()> Raise;
    std::vector<std::string> Events;
    std::vector<std::string> Uncaught;
};

constexpr TInetAddress Loopback = TInetAddress::FromIPv4(0x7F000001);

// Whatever a handler throws stops at the connection, reported once as an
// uncaught error; the line stays for the next read.
TEST(ConnectionTest, nothingThrownByAHandlerLeavesTheNotification)
{
    // An exception derived from std::exception is reported by its message; anything else thrown
    // gets a fixed text.
    const struct
    {
        const char *name;
        std::function<void()> raise;
        std::string reported;
    } cases[] = {
        {"standardException", [] { throw std::runtime_error("no such message"); }, "no such message"},
        {"anythingElse", [] { throw 42; }, "Unknown error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedSocketLayer sockets;
        TRaisingDialogue dialogue;
        TConnection connection(sockets, dialogue);
        ASSERT_EQ(connection.Open(Loopback, 110), 0);
        // Called directly, because no connect outcome is delivered in this test. That is also why
        // no "connect" event is expected below.
        connection.StartReading();
        dialogue.Raise = c.raise;
        EXPECT_NO_THROW(sockets.Deliver("+OK\r\n"));
        EXPECT_EQ(dialogue.Uncaught, Lines{c.reported});
        // The line leaves the buffer only after its handler has returned, so a handler that throws
        // does not lose it.
        EXPECT_EQ(connection.Pending(), "+OK\r\n");
        dialogue.Raise = nullptr;
        sockets.Deliver("+OK next\r\n");
        // The kept line is handled first, ahead of the new one, so the order of the stream holds.
        EXPECT_EQ(dialogue.Events, (Lines{"line +OK", "line +OK next"}));
    }
}

// A connection that goes closes its socket and cancels its lookup, so that
// nothing the layer still holds for it reaches it later.
TEST(ConnectionTest, aConnectionThatGoesLeavesNothingBehindInTheLayer)
{
    TScriptedSocketLayer sockets;
    TRaisingDialogue dialogue;
    // On the heap, so that it can be destroyed in mid-test while the layer and the dialogue live
    // on.
    auto connection = std::make_unique<TConnection>(sockets, dialogue);
    connection->StartLookup("pop.example");
    // Noted before the connection goes, since the handle cannot be asked for afterwards.
    const int32_t lookup = connection->LookupHandle();
    ASSERT_EQ(connection->Open(Loopback, 110), 0);
    const TSocket socket = sockets.Connects.back().Socket;
    connection.reset();
    EXPECT_EQ(sockets.Closed, std::vector<TSocket>{socket});
    EXPECT_EQ(sockets.Cancelled, std::vector<int32_t>{lookup});
    // Late results for the lookup, the connect and the stream. Delivered to a destroyed connection
    // they would touch freed memory, so none of them may get through.
    sockets.FinishLookup(0, 0x7F000001u);
    sockets.FinishConnect(0);
    sockets.Deliver("+OK\r\n");
    EXPECT_TRUE(dialogue.Events.empty());
}

// Two connections share the layer; each hears about its own socket and
// lookup only.
TEST(ConnectionTest, connectionsOnOneLayerHearOnlyTheirOwn)
{
    TScriptedSocketLayer sockets;
    TRaisingDialogue firstDialogue;
    TRaisingDialogue secondDialogue;
    TConnection first(sockets, firstDialogue);
    TConnection second(sockets, secondDialogue);
    first.StartLookup("one.example");
    // Each lookup is finished before the next one starts, so the result can be told apart by its
    // address.
    sockets.FinishLookup(0, 0x7F000001u);
    second.StartLookup("two.example");
    sockets.FinishLookup(0, 0x7F000002u);
    EXPECT_EQ(first.LookupAddresses(), std::vector<TInetAddress>{Loopback});
    EXPECT_EQ(second.LookupAddresses(), std::vector<TInetAddress>{TInetAddress::FromIPv4(0x7F000002u)});

    ASSERT_EQ(first.Open(Loopback, 110), 0);
    // Read straight after Open, while the newest recorded connect is still this one.
    const TSocket firstSocket = sockets.Connects.back().Socket;
    ASSERT_EQ(second.Open(Loopback, 110), 0);
    const TSocket secondSocket = sockets.Connects.back().Socket;
    // Addressed to one socket at a time, with different outcomes, so an event sent to the wrong
    // connection would show in its list.
    sockets.NotifySocket(firstSocket, Winsock::WM_CONNECTEVENT, Winsock::MakeSelectParam(Winsock::FD_CONNECT, 0));
    sockets.NotifySocket(secondSocket, Winsock::WM_CONNECTEVENT,
                         Winsock::MakeSelectParam(Winsock::FD_CONNECT, Winsock::WSAECONNREFUSED));
    EXPECT_EQ(firstDialogue.Events, (Lines{"lookup 0", "connect 0"}));
    EXPECT_EQ(secondDialogue.Events, (Lines{"lookup 0", "connect 10061"}));
}

TEST(WinsockErrorNameTest, namesTheKnownNumbersAndFallsBack)
{
    EXPECT_EQ(WinsockErrorName(10013), "WSEACCES");
    EXPECT_EQ(WinsockErrorName(10061), "Connection refused");
    EXPECT_EQ(WinsockErrorName(10065), "Host unreachable");
    EXPECT_EQ(WinsockErrorName(11004), "Address does not resolve");
    EXPECT_EQ(WinsockErrorName(10000), "Winsock - 10000");
    // Counts the codes from 10000 to 11009 whose text does not begin with the fallback "Winsock -
    // ". Adding or removing a name in that range changes the total and needs the number below
    // adjusted.
    int named = 0;
    for (int code = 10000; code < 11010; ++code)
        named += WinsockErrorName(code).rfind("Winsock - ", 0) != 0;
    EXPECT_EQ(named, 44);
}

} // namespace
