#pragma once

#include <QSaveFile>

#include <cstdint>
#include <string>

// One message written to a file as it arrives, a line at a time, never held
// whole. The file appears (or replaces the one there) only once the whole
// message is in: a read cut short leaves nothing half written behind.
class TMessageFile
{
public:
    // path is UTF-8.
    explicit TMessageFile(const std::string &path);

    // False, with Error set, when the file cannot be made.
    bool Open();
    // A line of the message, its CR LF put back. After a failed write the
    // rest is skipped, and Commit fails.
    void WriteLine(const std::string &line);
    // Puts the file in place; false, with Error set, when it could not be
    // written whole.
    bool Commit();
    // Drops what was written; the place of the file stays as it was.
    void Cancel();

    const std::string &Error() const { return FError; }
    // Bytes of the message written so far.
    int64_t Written() const { return FWritten; }

private:
    void Fail();

    QSaveFile File;
    std::string FError;
    int64_t FWritten = 0;
};
