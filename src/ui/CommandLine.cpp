#include "ui/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// The parser of both passes. Single-dash words are long options, as Qt's
// own "-platform" and "-reverse" are, so that "-reverse" is never read as
// "-r -e -v ..." and taken for a request of the version.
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
    }

    QCommandLineParser Parser;
};

} // namespace

TEarlyRequest EarlyRequest(const QStringList &arguments)
{
    TParser parser;
    // Parse errors are the second pass's to report.
    parser.Parser.parse(arguments);
    // --help-all would add Qt's own options; the manual page names those.
    if (parser.Parser.isSet(QStringLiteral("help")) || parser.Parser.isSet(QStringLiteral("help-all")))
        return TEarlyRequest::Help;
    if (parser.Parser.isSet(QStringLiteral("version")))
        return TEarlyRequest::Version;
    return TEarlyRequest::None;
}

QString EarlyAnswer(TEarlyRequest request)
{
    switch (request) {
    case TEarlyRequest::Help:
        return TParser().Parser.helpText();
    case TEarlyRequest::Version:
        return QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() +
               QLatin1Char('\n');
    case TEarlyRequest::None:
        break;
    }
    return {};
}

QString RefuseRemainingArguments(const QStringList &arguments)
{
    TParser parser;
    QString reason;
    if (!parser.Parser.parse(arguments))
        reason = parser.Parser.errorText();
    else if (!parser.Parser.positionalArguments().isEmpty())
        reason = QStringLiteral("Unexpected argument '%1'.").arg(parser.Parser.positionalArguments().constFirst());
    else
        return {};
    return QStringLiteral("pelorin: %1\nTry 'pelorin --help' for more information.\n").arg(reason);
}
