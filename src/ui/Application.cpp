#include "ui/Application.h"

#include "ui/Dialogs.h"
#include "ui/DisplayText.h"

#include <QApplication>
#include <QWidget>

void InitApplication()
{
    QCoreApplication::setApplicationName(ApplicationTitle);
    QCoreApplication::setApplicationVersion("1.3");
}

std::string ErrorBoxText(const std::string &message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

void ShowUncaughtError(const std::string &message)
{
    TDialogs::ShowError(QApplication::activeWindow(), QString::fromLatin1(ApplicationTitle),
                        DisplayText(ErrorBoxText(message)));
}
