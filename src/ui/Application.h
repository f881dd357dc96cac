#pragma once

#include <exception>
#include <string>

// The program's title: it names the task-bar entry and heads every error box.
inline constexpr char ApplicationTitle[] = "Pelorin";

// The first step of the start: the application takes its title.
void InitApplication();

// The text of the error box for a message: a full stop is added when the
// last character sorts after "." in the character code.
std::string ErrorBoxText(const std::string &message);

// Shows an error that left an event handler in the error box; the program
// then goes on with the next event.
void ShowUncaughtError(const std::string &message);

// Runs one event handler. This is the one place where an error that leaves
// a handler is caught: nothing may cross the Qt event loop.
template <typename THandler> void RunGuarded(THandler &&handler) noexcept
{
    try {
        handler();
    } catch (const std::exception &error) {
        ShowUncaughtError(error.what());
    } catch (...) {
        ShowUncaughtError("Unknown error");
    }
}
