/*
 * Sends each event to one process-wide listener when one is set, otherwise to Qt; the two never
 * both get it.
 */
#include "ui/Accessibility.h"

#include <QAccessible>

#include <utility>

namespace {

TAccessibility::TListener &Listener()
{
    // Starts empty, so until Listen() is called Active() depends on Qt alone.
    static TAccessibility::TListener listener;
    return listener;
}

} // namespace

bool TAccessibility::Active()
{
    return Listener() || QAccessible::isActive();
}

void TAccessibility::Announce(QAccessibleEvent &event)
{
    if (const TListener &listener = Listener())
        listener(event);
    else
        QAccessible::updateAccessibility(&event);
}

void TAccessibility::Listen(TListener listener)
{
    Listener() = std::move(listener);
}
