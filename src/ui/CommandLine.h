#pragma once

#include <QString>
#include <QStringList>

// The program's command line. --help and --version are answered on the
// terminal before any display is opened (a QCoreApplication is enough), so
// they work without X or Wayland; every other argument is checked once
// QApplication has taken its own options (-platform, -style, ...) out.

enum class TEarlyRequest { None, Help, Version };

// The first pass, on the raw arguments; it needs no application object.
// Unknown options are left alone here: they may be QApplication's own.
TEarlyRequest EarlyRequest(const QStringList &arguments);

// The text that answers a request on standard output; needs a
// QCoreApplication, for the program's name and version.
QString EarlyAnswer(TEarlyRequest request);

// The second pass, on what QApplication left: empty when the window may
// start, else the refusal for standard error (the program takes no
// arguments).
QString RefuseRemainingArguments(const QStringList &arguments);
