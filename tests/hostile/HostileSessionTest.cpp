// The session against a misbehaving server, over the real Qt socket layer,
// with the watchdog's ticks given by the test.
#include "HostileRun.h"
#include "SessionRig.h"

#include "platform/QtSocketLayer.h"

namespace {

class HostileSessionTest : public ::testing::TestWithParam<THostileCase>, protected TSessionRigOn<TQtSocketLayer>
{
protected:
    void SetUp() override
    {
        if (!THostileServer::Available())
            GTEST_SKIP() << "python3 is not installed";
        Session.SetUtcOffset([](double) { return 0; });
        Session.SetMessageRoom(HostileMessageRoom);
        Session.StartWinsock();
        View.SetSecurity(secNone);
    }
};

TEST_P(HostileSessionTest, staysSafeAndSaysWhatHappened)
{
    const THostileCase &c = GetParam();
    THostileServer server(c.Scenario);
    ASSERT_TRUE(server.Start()) << server.ErrorText();
    View.SetFieldText(afServer, "127.0.0.1:" + std::to_string(server.Port()));
    View.SetHeadersWanted(c.Headers);

    THostileRun run(c, Session, View);
    run.Connect = [this] { Session.ButtonConnClick(); };
    run.Tick = [this] { Session.TimerTOTimer(); };
    run.DoStep = [this](const TUserStep &step) {
        Messages.SelectionModel()->clearSelection();
        for (int row : step.Rows)
            Messages.SetSelected(row, true);
        switch (step.Kind) {
        case TStepKind::Read:
            Session.ButtonReadClick();
            break;
        case TStepKind::Delete:
            Session.ButtonDeleteClick();
            break;
        case TStepKind::Apply:
            Session.ButtonApplyClick();
            break;
        }
    };
    ASSERT_TRUE(run.Play()) << "still busy; status: " << View.StatusText();
    const std::string status = View.StatusText();
    const std::vector<std::string> log(View.Log().begin(), View.Log().end());
    if (c.Check)
        c.Check({Messages, Viewers.empty() ? nullptr : &Viewers.back()->Lines, log, {}});
    EXPECT_EQ(Uncaught, c.ErrorBox.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.ErrorBox});
    run.Finish(server);
    run.Judge(server, status);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HostileSessionTest, ::testing::ValuesIn(HostileCases()),
                         static_cast<std::string (*)(const ::testing::TestParamInfo<THostileCase> &)>(CaseName));

} // namespace
