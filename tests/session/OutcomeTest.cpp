#include "SessionHarness.h"

#include "session/ServerReply.h"

#include <functional>

namespace {

// How each way an operation ends is told beside its status text: the kind,
// the server's response code, and the very text the status shows.
class OutcomeTest;

struct TOutcomeCase
{
    const char *Name;
    std::function<void(OutcomeTest &)> Play;
    TOutcomeKind Kind;
    std::string Code;
};

class OutcomeTest : public SessionHarness, public ::testing::WithParamInterface<TOutcomeCase>
{
public:
    // Reached from the rows of the table.
    using SessionHarness::connectToServer;
    using SessionHarness::listMessages;
    using SessionHarness::loginWithCount;
    using SessionHarness::serverSays;
    using SessionHarness::Session;
    using SessionHarness::Sockets;
    using SessionHarness::tick;
    using SessionHarness::View;

    void login(const std::vector<std::string> &after)
    {
        connectToServer();
        for (const std::string &line : after)
            serverSays(line);
    }
};

TEST_P(OutcomeTest, eachEndHasItsKindBesideTheStatusText)
{
    std::vector<TOperationOutcome> announced;
    QObject::connect(&Session, &TSession::operationEnded,
                     [&announced](const TOperationOutcome &outcome) { announced.push_back(outcome); });
    GetParam().Play(*this);
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back().Kind, GetParam().Kind);
    EXPECT_EQ(announced.back().ResponseCode, GetParam().Code);
    EXPECT_EQ(announced.back().Text, View.StatusText());
    EXPECT_EQ(Session.LastOutcome().Kind, GetParam().Kind);
    Uncaught.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, OutcomeTest,
    ::testing::Values(
        TOutcomeCase{"listed",
                     [](OutcomeTest &h) {
                         h.View.SetHeadersWanted(false);
                         h.listMessages({"10", "20"});
                     },
                     TOutcomeKind::Done, ""},
        TOutcomeCase{"passwordRefused",
                     [](OutcomeTest &h) {
                         h.login({"+OK ready", "-ERR", "+OK", "-ERR [AUTH] Invalid credentials"});
                     },
                     TOutcomeKind::AuthRefused, "AUTH"},
        TOutcomeCase{"mailboxInUse",
                     [](OutcomeTest &h) {
                         h.login({"+OK ready", "-ERR", "+OK", "-ERR [IN-USE] locked"});
                     },
                     TOutcomeKind::AuthRefused, "IN-USE"},
        TOutcomeCase{"statRefused",
                     [](OutcomeTest &h) {
                         h.login({"+OK ready", "-ERR", "+OK", "+OK", "-ERR", "-ERR [SYS/TEMP] try later"});
                     },
                     TOutcomeKind::Refused, "SYS/TEMP"},
        TOutcomeCase{"greetingRefused", [](OutcomeTest &h) { h.login({"-ERR go away"}); }, TOutcomeKind::Refused, ""},
        TOutcomeCase{"connectRefused",
                     [](OutcomeTest &h) {
                         h.Session.ButtonConnClick();
                         h.Sockets.FinishConnect(Winsock::WSAECONNREFUSED);
                     },
                     TOutcomeKind::Unreachable, ""},
        TOutcomeCase{"badPort",
                     [](OutcomeTest &h) {
                         h.View.SetFieldText(afServer, "127.0.0.1:99999");
                         h.Session.ButtonConnClick();
                     },
                     TOutcomeKind::BadAccount, ""},
        TOutcomeCase{"silentServer",
                     [](OutcomeTest &h) {
                         h.connectToServer();
                         h.tick(TSession::TimeoutTicks);
                     },
                     TOutcomeKind::Timeout, ""},
        TOutcomeCase{"serverCloses",
                     [](OutcomeTest &h) {
                         h.loginWithCount(2);
                         h.Sockets.ServerCloses();
                     },
                     TOutcomeKind::ConnectionLost, ""},
        TOutcomeCase{"endlessLine",
                     [](OutcomeTest &h) {
                         h.connectToServer();
                         // One read at a time, as the socket announces them.
                         for (int i = 0; i < 3 && h.Session.Connected(); ++i)
                             h.Sockets.Deliver(std::string(4000, 'x'));
                     },
                     TOutcomeKind::CapExceeded, ""},
        TOutcomeCase{"statWithoutCount",
                     [](OutcomeTest &h) {
                         h.login({"+OK ready", "-ERR", "+OK", "+OK", "-ERR", "+OK many"});
                     },
                     TOutcomeKind::ProtocolError, ""},
        TOutcomeCase{"noStartTls",
                     [](OutcomeTest &h) {
                         h.View.SetSecurity(secStartTls);
                         h.login({"+OK ready", "+OK", "USER", "."});
                     },
                     TOutcomeKind::TlsRefused, ""}),
    [](const ::testing::TestParamInfo<TOutcomeCase> &row) { return std::string(row.param.Name); });

TEST(ResponseCode, isTheBracketedWordAfterTheStatus)
{
    EXPECT_EQ(ResponseCode("-ERR [AUTH] bad"), "AUTH");
    EXPECT_EQ(ResponseCode("-ERR  [SYS/TEMP] later"), "SYS/TEMP");
    EXPECT_EQ(ResponseCode("-ERR [LOGIN-DELAY] 900"), "LOGIN-DELAY");
    EXPECT_EQ(ResponseCode("-ERR no code [AUTH]"), "");
    EXPECT_EQ(ResponseCode("-ERR [unclosed"), "");
    EXPECT_EQ(ResponseCode("-ERR"), "");
}

} // namespace
