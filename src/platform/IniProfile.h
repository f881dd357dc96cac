#pragma once

#include "decode/Exception.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A settings file that cannot be written: "Unable to write to <file>".
class EIniFileException : public Exception
{
public:
    using Exception::Exception;
};

// Read and write single values of a Windows-style INI file ("[section]",
// "key=value"), addressed by section and key. Names match without regard to
// ASCII case. A value is the raw bytes after the first "=" on its line, so any
// text round-trips unchanged: nothing is quoted, escaped or taken for a
// comment.
//
// Every call goes to the file at once. A write edits the one line of its key
// (or adds it at the end of its section, or adds the section at the end of the
// file) and leaves every other line as it was. The file is replaced
// atomically and kept readable by its owner only; missing folders are
// created, private to the owner.
//
// Reading never fails: a missing or unreadable file, section or key, and
// anything that cannot be read as a value, give the default.
class TIniProfile
{
public:
    explicit TIniProfile(QString fileName);

    const QString &FileName() const { return Path; }

    // Any integer other than zero is true; what is not an integer gives def.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // Every key of the section (of every section of that name) with its
    // value, in file order. A key that comes again is listed once, with the
    // value ReadString gives it; a line without a key ("=x") is left out.
    std::vector<std::pair<std::string, std::string>> ReadSection(std::string_view section) const;

    // Both raise EIniFileException when the file cannot be written. A line
    // break in value is written as a blank, so that the value stays on its
    // one line.
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Removes every line of the key in sections of that name. Writes nothing
    // when there is none; raises EIniFileException as the writes do.
    void DeleteKey(std::string_view section, std::string_view key);

    // Files above this size are not read: every value gives its default and
    // writes fail, leaving the file as it was.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    // The calls above on a file's bytes in memory, which is all they do
    // once the file is read: the value of a key (nothing when there is
    // none), a section's keys and values, and the bytes with one value
    // written.
    static std::optional<std::string> ValueIn(std::string_view bytes, std::string_view section, std::string_view key);
    static std::vector<std::pair<std::string, std::string>> SectionIn(std::string_view bytes, std::string_view section);
    static std::string WithValue(std::string_view bytes, std::string_view section, std::string_view key,
                                 std::string_view value);

private:
    QString Path;
};
