#pragma once

#include "ManualWaitTimer.h"
#include "RecordingViewer.h"

#include "session/MessageList.h"
#include "session/Session.h"
#include "session/SessionView.h"

#include <memory>
#include <string>
#include <vector>

// A session with its view and message list, on the socket layer and timer
// it is given, that records the error boxes it asks for and the viewers it
// opens. The account is alice / s3cret at 127.0.0.1, with the view's other
// defaults; each test sets what it needs beyond that. No test framework
// here: the GoogleTest harnesses and the fuzz drivers share it.
struct TSessionRig
{
    TSessionRig(ISocketLayer &sockets, IWaitTimer &timer);
    TSessionRig(const TSessionRig &) = delete;
    TSessionRig &operator=(const TSessionRig &) = delete;

    TMessageList Messages;
    TSessionView View{Messages};
    // The timer of the delay before a name's next address is tried; it
    // ticks only when the test says so (Session.TimerAttemptTimer).
    TManualWaitTimer AttemptTimer;
    TSession Session;
    // Every error the session reported for a message box, in order.
    std::vector<std::string> Uncaught;
    // Every viewer the session opened, oldest first.
    std::vector<std::unique_ptr<TRecordingViewer>> Viewers;
};

// The socket layer and timer of a TSessionRigOn: a base of it, so that they
// are built before the session that is given them and outlive it.
template <class TSockets, class TTimer> struct TSessionPorts
{
    TSockets Sockets;
    TTimer Timer;
};

// A rig that owns a socket layer and a timer of the kinds the test chooses
// (scripted or real sockets; a manual timer unless said otherwise).
template <class TSockets, class TTimer = TManualWaitTimer>
struct TSessionRigOn : TSessionPorts<TSockets, TTimer>, TSessionRig
{
    TSessionRigOn() : TSessionRig(this->Sockets, this->Timer) {}
};
