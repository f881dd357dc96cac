#include "session/SessionView.h"
#include "decode/Exception.h"
#include "session/MessageList.h"

#include <gtest/gtest.h>

namespace {

// Messages stands before View because members are built in the order of declaration and the view
// is constructed from the list.
struct ViewFixture : ::testing::Test
{
    TMessageList Messages;
    TSessionView View{Messages};

    // Starts a new range and collects the tooltip after each step, so a call discards any progress
    // made before it.
    std::vector<std::string> stepTips(int max, int steps)
    {
        View.ProgressStart(max);
        std::vector<std::string> tips;
        for (int i = 0; i < steps; ++i) {
            View.ProgressStep();
            tips.push_back(View.Progress().ToolTip);
        }
        return tips;
    }
};

TEST_F(ViewFixture, progressTooltipDropsTheFraction)
{
    EXPECT_EQ(stepTips(2, 2), (std::vector<std::string>{"%50", "%100"}));
    // Two of three steps are 66.67 percent, which is cut to 66 and not rounded up to 67.
    EXPECT_EQ(stepTips(3, 3), (std::vector<std::string>{"%33", "%66", "%100"}));
}

TEST_F(ViewFixture, stepPastTheEndStartsOver)
{
    stepTips(2, 2);
    View.ProgressStep();
    // Only a wrap to somewhere below the maximum is required. The tooltip is derived from the
    // position found, at 50 percent a step.
    EXPECT_LT(View.Progress().Position, 2);
    EXPECT_EQ(View.Progress().ToolTip, "%" + std::to_string(View.Progress().Position * 50));
}

TEST_F(ViewFixture, stepByIsHeldAtTheMaximum)
{
    View.ProgressStart(1000);
    // 998 of 1000 is 99.8 percent, shown as 99. Ten more would make 1008, so the position is held
    // at 1000.
    View.ProgressStepBy(998);
    EXPECT_EQ(View.Progress().ToolTip, "%99");
    View.ProgressStepBy(10);
    EXPECT_EQ(View.Progress().Position, 1000);
    EXPECT_EQ(View.Progress().ToolTip, "%100");
}

TEST_F(ViewFixture, largePositionsDoNotOverflow)
{
    View.ProgressStart(40000000);
    // 30000000 * 100 is 3000000000, more than a 32-bit int can hold, so the percentage needs wider
    // arithmetic.
    View.ProgressStepBy(30000000);
    EXPECT_EQ(View.Progress().ToolTip, "%75");
}

TEST_F(ViewFixture, emptyRangeNeitherFailsNorMoves)
{
    // With a maximum of 0 the percentage would divide by zero; both kinds of step must leave the
    // position alone.
    View.ProgressStart(0);
    View.ProgressStep();
    View.ProgressStepBy(70);
    EXPECT_EQ(View.Progress().Position, 0);
    EXPECT_FALSE(View.Progress().ToolTip.empty());
}

TEST_F(ViewFixture, negativeMaximumIsRefused)
{
    EXPECT_THROW(View.ProgressStart(-5), EConvertError);
}

TEST_F(ViewFixture, startKeepsTheOldTooltipAndHideKeepsTheValues)
{
    stepTips(4, 1);
    View.ProgressHide();
    EXPECT_FALSE(View.Progress().Visible);
    EXPECT_EQ(View.Progress().Position, 1);
    View.ProgressStart(10);
    EXPECT_TRUE(View.Progress().Visible);
    EXPECT_EQ(View.Progress().Position, 0);
    // Starting resets the position but leaves the tooltip from one step of four until the next
    // step rewrites it.
    EXPECT_EQ(View.Progress().ToolTip, "%25");
}

TEST_F(ViewFixture, statusAndErrorsGoToTheLog)
{
    View.ShowError("Invalid password");
    View.ShowMessageCount();
    Messages.AddRow(TMessageRow::Listed("1", "10"));
    View.ShowMessageCount();
    for (int i = 2; i <= 12; ++i)
        Messages.AddRow(TMessageRow::Listed(std::to_string(i), "10"));
    View.ShowMessageCount();
    EXPECT_EQ(View.StatusText(), "12 messages");
    EXPECT_EQ(View.Log(),
              (std::deque<std::string>{"Error - Invalid password", "no messages", "1 message", "12 messages"}));
}

TEST_F(ViewFixture, logKeepsItsNewestLines)
{
    for (size_t i = 0; i < TSessionView::MaxLogLines + 5; ++i)
        View.LogLine(std::to_string(i));
    EXPECT_EQ(View.Log().size(), TSessionView::MaxLogLines);
    // Five lines beyond the limit push out the five oldest, 0 to 4.
    EXPECT_EQ(View.Log().front(), "5");
    EXPECT_EQ(View.Log().back(), std::to_string(TSessionView::MaxLogLines + 4));
}

TEST_F(ViewFixture, connectButtonFollowsTheThreeFields)
{
    int writes = 0;
    QObject::connect(&View, &TSessionView::buttonsChanged, [&] { ++writes; });
    View.SetFieldText(afUser, "u");
    View.SetFieldText(afServer, "s");
    View.UpdateConnectButton();
    EXPECT_FALSE(View.ConnectButton().Enabled);
    // The button was disabled before and still is, so no signal is sent. The repeated update
    // further down is silent for the same reason.
    EXPECT_EQ(writes, 0);
    View.SetFieldText(afPass, " "); // a blank counts as filled
    View.UpdateConnectButton();
    EXPECT_TRUE(View.ConnectButton().Enabled);
    View.UpdateConnectButton();
    EXPECT_EQ(writes, 1);
}

TEST_F(ViewFixture, aSignInWithATokenNeedsNoPassword)
{
    View.SetFieldText(afUser, "u");
    View.SetFieldText(afServer, "s");
    View.SetLogin(TLoginMethod::OAuth2);
    View.UpdateConnectButton();
    EXPECT_TRUE(View.ConnectButton().Enabled);
    View.SetLogin(TLoginMethod::Automatic);
    View.UpdateConnectButton();
    EXPECT_FALSE(View.ConnectButton().Enabled);
    // Automatic takes OAuth2 for a provider that wants it.
    View.SetProvider("microsoft", true);
    View.UpdateConnectButton();
    EXPECT_TRUE(View.ConnectButton().Enabled);
}

} // namespace
