#pragma once

#include <QString>
#include <QStringList>

// The program's command line, read before any display is opened, so that
// every answer and every refusal is given on the terminal without X or
// Wayland. The options of Qt's application object (-platform, -style, ...)
// are known here and left to it; the program itself takes --help,
// --version and --check.

// Check: "--check", every account checked once without a window.
enum class TEarlyRequest { None, Help, Version, Refused, Check };

// What the raw arguments ask for; it needs no application object. --help
// and --version win over an argument that is refused.
TEarlyRequest EarlyRequest(const QStringList &arguments);

// The text that answers a request: for Help and Version on standard
// output, for Refused (the reason, then the usage) on standard error.
// Needs a QCoreApplication, for the program's name and version.
QString EarlyAnswer(TEarlyRequest request, const QStringList &arguments);

// The exit status after the answer: 0, or 2 for a refused command line.
int EarlyExitStatus(TEarlyRequest request);
