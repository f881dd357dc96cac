#pragma once

#include <functional>

class QAccessibleEvent;

// Where the widgets tell assistive technology of changes it cannot see by
// asking (lines appended to a view, a caret moved). Describing a change can
// cost more than the change itself, so callers do it only while Active().
class TAccessibility
{
public:
    // Whether an assistive technology, or a test, listens.
    static bool Active();
    // Passes the event on to whoever listens.
    static void Announce(QAccessibleEvent &event);

    // A test listens in place of an assistive technology, which the offscreen
    // platform never has; an empty listener stops listening.
    using TListener = std::function<void(QAccessibleEvent &event)>;
    static void Listen(TListener listener);
};
