#pragma once

#include "session/SeenMessages.h"

#include <QString>

#include <string>

// The ids the checks have seen of each account, kept between runs in a
// small JSON file: {"accounts": {"user@server": {"count": 3, "uidl": true,
// "uids": ["a", "b", "c"]}}}. Ids are bytes, kept as Latin-1 strings so any
// byte comes back as it was. Written whole and atomically.
class TSeenStateFile
{
public:
    explicit TSeenStateFile(QString fileName = DefaultPath());

    // What the file holds; a missing file is a fresh start, and so is one
    // that cannot be read, with why in *problem.
    TSeenMessages Load(std::string *problem = nullptr) const;
    // False, with why in *problem, when the file could not be written.
    bool Save(const TSeenMessages &seen, std::string *problem = nullptr) const;

    const QString &FileName() const { return Path; }
    // $XDG_STATE_HOME/Pelorin/seen.json, or ~/.local/state/Pelorin/seen.json.
    static QString DefaultPath();

    // A larger file is not read.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

private:
    QString Path;
};
