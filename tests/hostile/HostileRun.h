#pragma once

#include "HostileCases.h"
#include "HostileServer.h"

#include "session/Session.h"
#include "session/SessionView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

// Plays one case against the session: connects, lets the dialogue run,
// runs the watchdog out where the case says, and does the user's steps
// whenever the session rests. The session or the window supplies how a
// step is done and how the watchdog ticks.
class THostileRun
{
public:
    THostileRun(const THostileCase &c, TSession &session, TSessionView &view) : Case(c), Session(session), View(view)
    {
        QObject::connect(&View, &TSessionView::lightFlashed, &View, [this](TActivityLight light, uint32_t) {
            if (light != alRead)
                return;
            ++Reads;
            ++ReadsInState;
            // What the last receive left unframed: bounded by the caps.
            MaxPending = std::max(MaxPending, Session.Link().Pending().size());
        });
        QObject::connect(&Session, &TSession::stateChanged, &Session,
                         [this](TSessionState, TSessionState) { ReadsInState = 0; });
    }

    std::function<void()> Connect;
    std::function<void()> Tick;
    std::function<void(const TUserStep &)> DoStep;

    // True when the session came to rest with every step done (or the
    // connection gone) within the bound.
    bool Play(int milliseconds = 60000)
    {
        Connect();
        const QDeadlineTimer deadline(milliseconds);
        size_t next = 0;
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            if (Session.State() == Case.TickIn && !TimedOut && ReadsInState >= Case.TickAfterReads)
                RunOutWatchdog(deadline);
            if (Session.State() != ssIdle)
                continue;
            if (next == Case.Steps.size() || !Session.Connected())
                return true;
            const TUserStep &step = Case.Steps[next++];
            if (step.Kind == TStepKind::Delete)
                for (int row : step.Rows)
                    Chosen.insert(View.Messages().CellText(row, mcCaption));
            Applied = Applied || step.Kind == TStepKind::Apply;
            DoStep(step);
        }
        return false;
    }

    // Ends the connection without QUIT and waits until the server has read
    // everything the client sent.
    void Finish(THostileServer &server)
    {
        if (Session.Connected())
            Session.Disconnect();
        const QDeadlineTimer deadline(30000);
        while (!server.ConnectionEnded() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        EXPECT_TRUE(server.ConnectionEnded());
    }

    // What every case must keep to: the status and the record it names, no
    // DELE but for a chosen row, no QUIT without Apply, and buffers within
    // the session's caps.
    void Judge(const THostileServer &server, const std::string &status) const
    {
        EXPECT_EQ(status, Case.Status);
        const std::vector<std::string> commands = server.Commands();
        EXPECT_EQ(commands, Case.Commands);
        for (const std::string &command : commands) {
            if (command.rfind("dele ", 0) == 0) {
                EXPECT_TRUE(Chosen.count(command.substr(5))) << "not chosen: " << command;
            }
            if (command == "quit") {
                EXPECT_TRUE(Applied) << "QUIT without Apply";
            }
        }
        // A status line or LIST line may fill its cap, a header or message
        // answer its own; each with at most one receive beyond it.
        const size_t cap = std::max({TSession::MaxReplyLine, TSession::MaxHeaderBlock, TSession::RetrMargin + 2048});
        EXPECT_LE(MaxPending, cap + 4098);
        EXPECT_LE(View.Log().size(), TSessionView::MaxLogLines);
    }

    int Reads = 0;
    size_t MaxPending = 0;

private:
    void RunOutWatchdog(const QDeadlineTimer &deadline)
    {
        TimedOut = true;
        for (int i = 1; i < TSession::TimeoutTicks; ++i)
            Tick();
        // A server still talking sends more of the same reply meanwhile,
        // and the count goes on.
        if (Case.TickAfterReads > 1) {
            const int reads = Reads;
            while (Reads == reads && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            EXPECT_EQ(Session.State(), Case.TickIn) << "the reply finished before the watchdog ran out";
        }
        Tick();
    }

    const THostileCase &Case;
    TSession &Session;
    TSessionView &View;
    int ReadsInState = 0;
    bool TimedOut = false;
    bool Applied = false;
    std::set<std::string> Chosen;
};
