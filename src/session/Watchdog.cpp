// The 30-second response timeout: 60 ticks of 500 ms since the last
// BeginWait, the timeout light brightening as the limit comes near; and the
// pace of the answer awaited, which no line restarts.
#include "session/Session.h"

#include "session/SessionView.h"

namespace {

// Grey, grey, silver, white, as 0xRRGGBB.
constexpr uint32_t TimeoutColors[4] = {0x808080, 0x808080, 0xC0C0C0, 0xFFFFFF};

} // namespace

void TSession::TimerTOTimer()
{
    // A tick that was already queued when the wait ended counts for nothing.
    if (FState == ssIdle)
        return;
    ++FWaitTicks;
    if (FWaitTicks > 2) {
        const int index = static_cast<int>(FWaitTicks / 20.0 + 0.5);
        View.Flash(alTimeout, TimeoutColors[std::min(index, 3)]);
    }
    if (FWaitTicks < (FState == ssConnecting && Connect.MoreTargets() ? ConnectTryTicks : TimeoutTicks)) {
        CheckAnswerPace();
        return;
    }
    switch (FState) {
    case ssLookup:
        EndWait();
        Connect.LookupTimedOut();
        break;
    case ssConnecting:
        EndWait();
        Connect.ConnectTimedOut();
        break;
    default:
        ResponseTimedOut();
        break;
    }
}

void TSession::CheckAnswerPace()
{
    const TCommandQueue &commands = Connection.Commands();
    if (commands.Empty() || commands.AnswerNumber() != PacedAnswer) {
        PacedAnswer = commands.AnswerNumber();
        AnswerTicks = 0;
    }
    if (commands.Empty())
        return;
    ++AnswerTicks;
    // The time allowed grows with what has come: 30 s, and a second for
    // every MinAnswerRate bytes.
    const auto allowed =
        static_cast<int64_t>(TimeoutTicks + commands.AnswerSoFar() * 1000 / WaitTimerInterval / MinAnswerRate);
    if (AnswerTicks < allowed)
        return;
    AbortConnection(TOutcomeKind::Timeout, "Server response too slow: under " + std::to_string(MinAnswerRate / 1024) +
                                               " KiB/s after " +
                                               std::to_string(TimeoutTicks * WaitTimerInterval / 1000) + " seconds");
}

void TSession::ResponseTimedOut()
{
    // A late answer would be taken for the answer to the next command, so
    // the connection ends here, without QUIT: the server commits nothing.
    AbortConnection(TOutcomeKind::Timeout, "Server response timed out");
}
