/*
 * Sets the application's identity and turns error messages into error boxes.
 */
#include "ui/Application.h"

#include "ui/Dialogs.h"
#include "ui/DisplayText.h"

#include <QApplication>
#include <QWidget>

void InitApplication()
{
    QCoreApplication::setApplicationName(ApplicationTitle);
    QCoreApplication::setApplicationVersion(QStringLiteral(PELORIN_VERSION));
    // Ties the window to the installed desktop entry (its name and icon on Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral(PELORIN_APP_ID));
}

std::string ErrorBoxText(const std::string &message)
{
    // The empty test must come first, since back() needs a character. The casts keep bytes from
    // 0x80 up above "." where char is signed. "Failed" gains a stop; "(none)" does not, as ")" is
    // 0x29 and "." is 0x2E.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

void ShowUncaughtError(const std::string &message)
{
    TDialogs::ShowError(QApplication::activeWindow(), QString::fromLatin1(ApplicationTitle),
                        DisplayText(ErrorBoxText(message)));
}
