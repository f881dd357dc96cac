#include "ui/CommandLine.h"
#include "ui/Application.h"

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

TEST(CommandLineTest, helpAndVersionAreFoundAmongQtsOwnOptionsAndNothingElseAsksForThem)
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
        {{"--bogus"}, TEarlyRequest::None},
    };
    for (const auto &row : rows) {
        const QStringList arguments = Arguments(row.Words);
        EXPECT_EQ(EarlyRequest(arguments), row.Request) << arguments.join(' ').toStdString();
    }
}

TEST(CommandLineTest, versionNamesTheProgramAndHelpListsBothOptions)
{
    InitApplication();
    EXPECT_EQ(EarlyAnswer(TEarlyRequest::Version), "Pelorin 1.3\n");
    const QString help = EarlyAnswer(TEarlyRequest::Help);
    EXPECT_TRUE(help.startsWith("Usage: ")) << help.toStdString();
    EXPECT_TRUE(help.contains("--help")) << help.toStdString();
    EXPECT_TRUE(help.contains("--version")) << help.toStdString();
    EXPECT_TRUE(help.contains("POP3 mailbox")) << help.toStdString();
    EXPECT_EQ(EarlyAnswer(TEarlyRequest::None), "");
}

TEST(CommandLineTest, whatQtLeftMustBeEmptySinceTheProgramTakesNoArguments)
{
    EXPECT_EQ(RefuseRemainingArguments(Arguments({})), "");
    EXPECT_EQ(RefuseRemainingArguments(Arguments({"--bogus"})),
              "pelorin: Unknown option 'bogus'.\nTry 'pelorin --help' for more information.\n");
    EXPECT_EQ(RefuseRemainingArguments(Arguments({"mailbox.txt"})),
              "pelorin: Unexpected argument 'mailbox.txt'.\nTry 'pelorin --help' for more information.\n");
}
