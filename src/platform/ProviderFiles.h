#pragma once

#include "session/ProviderPresets.h"

#include <QString>
#include <QStringList>

// Where the provider presets come from: the file installed with the program
// (share/pelorin/providers.ini beside its bin folder, then the system's data
// folders, then a copy beside the program in a build tree), then the user's
// own files, "*.ini" in $XDG_CONFIG_HOME/Pelorin/providers/ in name order.
// A file that cannot be read, or is over 1 MiB, is listed as an error and
// skipped.
class TProviderFiles
{
public:
    static TProviderPresets Load(const QString &installedFile = InstalledFile(),
                                 const QString &userFolder = UserFolder());

    // "" when none is found.
    static QString InstalledFile();
    static QString UserFolder();
};
