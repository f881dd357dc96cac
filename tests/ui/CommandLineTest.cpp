#include "ui/CommandLine.h"
#include "ui/Application.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

QStringList Arguments(std::initializer_list<const char *> words)
{
    QStringList arguments{QStringLiteral("pelorin")};
    for (const char *word : words)
        arguments << QString::fromUtf8(word);
    return arguments;
}

} // namespace

TEST(CommandLineTest, helpAndVersionAreFoundAmongQtsOwnOptionsAndAnythingElseIsRefused)
{
    const struct
    {
        std::initializer_list<const char *> Words;
        TEarlyRequest Request;
    } rows[] = {
        {{}, TEarlyRequest::None},
        {{"--version"}, TEarlyRequest::Version},
        {{"-v"}, TEarlyRequest::Version},
        {{"--help"}, TEarlyRequest::Help},
        {{"-h"}, TEarlyRequest::Help},
        {{"--help-all"}, TEarlyRequest::Help},
        {{"-platform", "offscreen", "--version"}, TEarlyRequest::Version},
        {{"--bogus", "-h"}, TEarlyRequest::Help},
        // Qt's "-reverse" holds a 'v' and "-stylesheet" an 'h': neither is a request.
        {{"-reverse"}, TEarlyRequest::None},
        {{"-stylesheet", "x.qss"}, TEarlyRequest::None},
        // The application object's own options, in the forms Qt reads.
        {{"-platform", "offscreen"}, TEarlyRequest::None},
        {{"--platform", "offscreen", "-style=fusion"}, TEarlyRequest::None},
        {{"-display", ":1", "-geometry", "400x300", "-qwindowtitle", "x"}, TEarlyRequest::None},
        {{"--check"}, TEarlyRequest::Check},
        {{"-platform", "offscreen", "--check"}, TEarlyRequest::Check},
        {{"--check", "--help"}, TEarlyRequest::Help},
        {{"--check", "extra"}, TEarlyRequest::Refused},
        {{"--bogus"}, TEarlyRequest::Refused},
        {{"-x"}, TEarlyRequest::Refused},
        {{"mailbox.txt"}, TEarlyRequest::Refused},
        {{"-platform"}, TEarlyRequest::Refused},
        {{"-platform", "offscreen", "extra"}, TEarlyRequest::Refused},
    };
    for (const auto &row : rows) {
        const QStringList arguments = Arguments(row.Words);
        EXPECT_EQ(EarlyRequest(arguments), row.Request) << arguments.join(' ').toStdString();
    }
}

TEST(CommandLineTest, versionNamesTheProgramHelpListsBothOptionsAndARefusalSaysWhyAboveTheUsage)
{
    InitApplication();
    EXPECT_EQ(EarlyAnswer(TEarlyRequest::Version, Arguments({"-v"})), "Pelorin 1.3\n");
    const QString help = EarlyAnswer(TEarlyRequest::Help, Arguments({"-h"}));
    EXPECT_TRUE(help.startsWith("Usage: ")) << help.toStdString();
    EXPECT_TRUE(help.contains("--help")) << help.toStdString();
    EXPECT_TRUE(help.contains("--version")) << help.toStdString();
    EXPECT_TRUE(help.contains("POP3 mailbox")) << help.toStdString();
    EXPECT_FALSE(help.contains("-platform")) << "Qt's options are the manual page's";
    EXPECT_EQ(EarlyAnswer(TEarlyRequest::None, Arguments({})), "");

    EXPECT_EQ(EarlyAnswer(TEarlyRequest::Refused, Arguments({"--bogus"})), "pelorin: Unknown option 'bogus'.\n" + help);
    EXPECT_EQ(EarlyAnswer(TEarlyRequest::Refused, Arguments({"mailbox.txt"})),
              "pelorin: Unexpected argument 'mailbox.txt'.\n" + help);
    EXPECT_EQ(EarlyExitStatus(TEarlyRequest::Refused), 2);
    EXPECT_EQ(EarlyExitStatus(TEarlyRequest::Help), 0);
    EXPECT_EQ(EarlyExitStatus(TEarlyRequest::Version), 0);
}

// The program itself, started as from a terminal with no display: it answers
// or refuses there, and never aborts in Qt's platform plugins.
TEST(CommandLineTest, withoutADisplayTheProgramAnswersOrSaysInOneLineWhatIsMissing)
{
    const struct
    {
        const char *Name;
        QStringList Arguments;
        QString Display;
        int Status;
        QString Out;
        QString ErrStart; // the whole of standard error when it ends in a line end
    } rows[] = {
        {"version", {"--version"}, {}, 0, "Pelorin 1.3\n", ""},
        {"unknown option", {"--bogus"}, {}, 2, "", "pelorin: Unknown option 'bogus'.\nUsage: "},
        {"argument", {"mailbox.txt"}, {}, 2, "", "pelorin: Unexpected argument 'mailbox.txt'.\nUsage: "},
        {"unknown option after Qt's", {"-platform", "offscreen", "--bogus"}, {}, 2, "", "pelorin: Unknown option "},
        {"no display", {}, {}, 1, "", "pelorin: no display to open: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
        {"a display nobody serves", {}, ":4711", 1, "", "pelorin: cannot open the display (DISPLAY=:4711)\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            environment.remove(QString::fromLatin1(name));
        if (!row.Display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), row.Display);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(PELORIN_BINARY), row.Arguments);
        ASSERT_TRUE(program.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), row.Status) << err.toStdString();
        EXPECT_EQ(out, row.Out);
        if (row.ErrStart.endsWith('\n') || row.ErrStart.isEmpty())
            EXPECT_EQ(err, row.ErrStart);
        else
            EXPECT_TRUE(err.startsWith(row.ErrStart)) << err.toStdString();
        EXPECT_FALSE(err.contains("plugin")) << err.toStdString();
    }
}
