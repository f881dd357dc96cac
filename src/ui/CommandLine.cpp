#include "ui/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// The options QGuiApplication, its X11 platform and QApplication take out
// of the arguments themselves: accepted here and not shown in the help,
// since the manual page names them. Qt reads "--name" as "-name" too.
constexpr const char *QtValueOptions[] = {"platform",        "platformpluginpath",
                                          "platformtheme",   "plugin",
                                          "qwindowgeometry", "qwindowtitle",
                                          "qwindowicon",     "geometry",
                                          "title",           "icon",
                                          "display",         "name",
                                          "session",         "style",
                                          "stylesheet",      "qmljsdebugger"};
constexpr const char *QtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The parser of the command line. Single-dash words are long options, as
// Qt's own "-platform" and "-reverse" are, so that "-reverse" is never read
// as "-r -e -v ..." and taken for a request of the version.
class TParser
{
public:
    TParser()
    {
        Parser.setApplicationDescription(QStringLiteral("Looks into a POP3 mailbox on its server: lists the waiting "
                                                        "messages, deletes some there and reads one in full."));
        Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        Parser.addHelpOption();
        Parser.addVersionOption();
        Parser.addOption(QCommandLineOption(
            QStringLiteral("check"),
            QStringLiteral("Checks every account once, prints one line each (name, messages, new, outcome) "
                           "and exits: 0 when all answered, 1 otherwise.")));
        for (const char *name : QtValueOptions)
            AddQtOption(name, QStringLiteral("value"));
        for (const char *name : QtFlagOptions)
            AddQtOption(name, {});
    }

    // False, with the reason, when the program cannot take the arguments.
    bool Accepts(const QStringList &arguments, QString *reason)
    {
        if (!Parser.parse(arguments)) {
            *reason = Parser.errorText();
            return false;
        }
        if (!Parser.positionalArguments().isEmpty()) {
            *reason = QStringLiteral("Unexpected argument '%1'.").arg(Parser.positionalArguments().constFirst());
            return false;
        }
        return true;
    }

    QCommandLineParser Parser;

private:
    void AddQtOption(const char *name, const QString &valueName)
    {
        QCommandLineOption option(QString::fromLatin1(name), {}, valueName);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        Parser.addOption(option);
    }
};

} // namespace

TEarlyRequest EarlyRequest(const QStringList &arguments)
{
    TParser parser;
    QString reason;
    const bool accepted = parser.Accepts(arguments, &reason);
    // --help-all would add Qt's own options; the manual page names those.
    if (parser.Parser.isSet(QStringLiteral("help")) || parser.Parser.isSet(QStringLiteral("help-all")))
        return TEarlyRequest::Help;
    if (parser.Parser.isSet(QStringLiteral("version")))
        return TEarlyRequest::Version;
    if (!accepted)
        return TEarlyRequest::Refused;
    return parser.Parser.isSet(QStringLiteral("check")) ? TEarlyRequest::Check : TEarlyRequest::None;
}

QString EarlyAnswer(TEarlyRequest request, const QStringList &arguments)
{
    switch (request) {
    case TEarlyRequest::Help:
        return TParser().Parser.helpText();
    case TEarlyRequest::Version:
        return QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() +
               QLatin1Char('\n');
    case TEarlyRequest::Refused: {
        TParser parser;
        QString reason;
        parser.Accepts(arguments, &reason);
        return QStringLiteral("pelorin: %1\n").arg(reason) + parser.Parser.helpText();
    }
    case TEarlyRequest::None:
    case TEarlyRequest::Check:
        break;
    }
    return {};
}

int EarlyExitStatus(TEarlyRequest request)
{
    // 2 for a command line that is not the program's, as shells and getopt
    // programs have it.
    return request == TEarlyRequest::Refused ? 2 : 0;
}
