#pragma once

#include <QString>

// Qt ends the program with abort() (exit status 134), after lines of its own
// about platform plugins, when the application object cannot open a
// display. While one of these lives, that failure ends the program with one
// line that says what is missing and exit status 1 instead; Qt's other
// messages meanwhile are held back, and passed on once the display is open.
// One at a time: the message handler is the process's.
class TDisplayOpening
{
public:
    TDisplayOpening();
    ~TDisplayOpening();
    TDisplayOpening(const TDisplayOpening &) = delete;
    TDisplayOpening &operator=(const TDisplayOpening &) = delete;

    // The application object is made: the messages held back are passed on.
    void Opened();

    static constexpr int NoDisplayStatus = 1;
};

// The line said when no display opens, from the values of DISPLAY and
// WAYLAND_DISPLAY.
QString NoDisplayText(const QString &display, const QString &waylandDisplay);
