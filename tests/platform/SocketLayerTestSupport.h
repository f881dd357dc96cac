#pragma once

// What the socket layer's tests share: waiting on the event loop, and a sink
// that records the messages the layer posts.

#include "session/SocketLayer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace SocketLayerTest {

// Runs the event loop until the condition holds or five seconds pass.
inline bool WaitUntil(const std::function<bool()> &condition, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Lets everything already posted run, then a little more: a marker posted
// now runs after every notification posted before it.
inline void DrainPosted()
{
    bool done = false;
    QObject context;
    QMetaObject::invokeMethod(
        &context, [&done] { done = true; }, Qt::QueuedConnection);
    WaitUntil([&done] { return done; });
}

struct TMessage
{
    int Message;
    uint32_t Param;
    int Event() const { return Winsock::SelectEvent(Param); }
    int Error() const { return Winsock::SelectError(Param); }
};

// Records every message and lets a test react to each as it arrives.
class TRecordingSink : public ISocketEvents
{
public:
    void SocketMessage(int message, uint32_t param) override
    {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread()) << "only on the GUI thread";
        Messages.push_back({message, param});
        if (OnMessage)
            OnMessage(Messages.back());
    }

    int Count(int message, int event) const
    {
        int count = 0;
        for (const TMessage &m : Messages)
            count += m.Message == message && m.Event() == event ? 1 : 0;
        return count;
    }

    std::vector<TMessage> Messages;
    std::function<void(const TMessage &)> OnMessage;
};

} // namespace SocketLayerTest
