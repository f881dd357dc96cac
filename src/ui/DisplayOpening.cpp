#include "ui/DisplayOpening.h"

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A message of Qt's held back, with what its context points to: Qt's file,
// function and category names are static texts.
struct THeldMessage
{
    QtMsgType Type;
    const char *File;
    int Line;
    const char *Function;
    const char *Category;
    QString Text;
};

QtMessageHandler Previous = nullptr;
bool Holding = false;
std::vector<THeldMessage> Held;

void HoldMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        Held.push_back({type, context.file, context.line, context.function, context.category, text});
        return;
    }
    // Qt would abort next; nothing of the half-made application is to be
    // cleaned up, so the program ends here.
    const QString line = NoDisplayText(qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"));
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    std::_Exit(TDisplayOpening::NoDisplayStatus);
}

} // namespace

TDisplayOpening::TDisplayOpening()
{
    Held.clear();
    Holding = true;
    Previous = qInstallMessageHandler(HoldMessage);
}

TDisplayOpening::~TDisplayOpening()
{
    Opened();
}

void TDisplayOpening::Opened()
{
    if (!Holding)
        return;
    Holding = false;
    qInstallMessageHandler(Previous);
    std::vector<THeldMessage> held = std::move(Held);
    Held.clear();
    for (const THeldMessage &message : held) {
        const QMessageLogContext context(message.File, message.Line, message.Function, message.Category);
        qt_message_output(message.Type, context, message.Text);
    }
}

QString NoDisplayText(const QString &display, const QString &waylandDisplay)
{
    if (display.isEmpty() && waylandDisplay.isEmpty())
        return QStringLiteral("pelorin: no display to open: neither DISPLAY nor WAYLAND_DISPLAY is set");
    QStringList named;
    if (!waylandDisplay.isEmpty())
        named << QStringLiteral("WAYLAND_DISPLAY=") + waylandDisplay;
    if (!display.isEmpty())
        named << QStringLiteral("DISPLAY=") + display;
    return QStringLiteral("pelorin: cannot open the display (%1)").arg(named.join(QStringLiteral(", ")));
}
