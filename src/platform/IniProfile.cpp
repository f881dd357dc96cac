#include "platform/IniProfile.h"

#include "decode/TextUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

struct TLine
{
    std::string Body;
    std::string Ending; // "\n", "\r\n", or empty on a last line without one
};

// The file as lines, kept byte for byte so that writing it back changes only
// the lines that were edited.
struct TDocument
{
    std::string Bom;
    std::vector<TLine> Lines;
    std::string NewLine = "\n"; // the file's own line ending, for added lines
};

// Where a key is, or where it would go.
struct TPlace
{
    std::optional<size_t> KeyLine;
    size_t ValueStart = 0;
    std::optional<size_t> InsertAfter; // the first section of that name: its header or its last key
};

TDocument Parse(std::string_view text)
{
    TDocument doc;
    if (text.starts_with(Utf8Bom)) {
        doc.Bom = Utf8Bom;
        text.remove_prefix(Utf8Bom.size());
    }
    bool endingSeen = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        TLine line;
        if (end == std::string_view::npos) {
            line.Body = text;
            text = {};
        } else {
            line.Body = text.substr(0, end);
            line.Ending = "\n";
            text.remove_prefix(end + 1);
            if (line.Body.ends_with('\r')) {
                line.Body.pop_back();
                line.Ending = "\r\n";
            }
            if (!endingSeen)
                doc.NewLine = line.Ending;
            endingSeen = true;
        }
        doc.Lines.push_back(std::move(line));
    }
    return doc;
}

std::string Serialize(const TDocument &doc)
{
    std::string text = doc.Bom;
    for (const TLine &line : doc.Lines)
        text += line.Body + line.Ending;
    return text;
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// "[name]", blanks allowed around; the name runs to the last ']'.
std::optional<std::string_view> SectionName(std::string_view body)
{
    const std::string_view trimmed = TrimBlanks(body);
    if (!trimmed.starts_with('['))
        return std::nullopt;
    const size_t close = trimmed.rfind(']');
    if (close == 0 || close == std::string_view::npos)
        return std::nullopt;
    return TrimBlanks(trimmed.substr(1, close - 1));
}

// A line "key=value" gives its trimmed key and where its value begins; lines
// without "=" and comment lines (';' first) give nothing.
std::optional<std::pair<std::string_view, size_t>> KeyOf(std::string_view body)
{
    const std::string_view trimmed = TrimBlanks(body);
    if (trimmed.starts_with(';'))
        return std::nullopt;
    const size_t equals = body.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return std::pair{TrimBlanks(body.substr(0, equals)), equals + 1};
}

// The first line of key in any section of that name, in file order.
TPlace Find(const TDocument &doc, std::string_view section, std::string_view key)
{
    TPlace place;
    bool inSection = false;
    bool inFirst = false;
    for (size_t i = 0; i < doc.Lines.size(); ++i) {
        const std::string &body = doc.Lines[i].Body;
        if (const auto name = SectionName(body)) {
            inSection = SameName(*name, section);
            inFirst = inSection && !place.InsertAfter;
            if (inFirst)
                place.InsertAfter = i;
            continue;
        }
        if (!inSection)
            continue;
        const auto found = KeyOf(body);
        if (!found)
            continue;
        if (SameName(found->first, key)) {
            place.KeyLine = i;
            place.ValueStart = found->second;
            return place;
        }
        if (inFirst)
            place.InsertAfter = i;
    }
    return place;
}

// The file's bytes; empty when there is no file, nothing when it exists but
// cannot be read whole.
std::optional<std::string> ReadFileBytes(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::string();
    if (!info.isFile() || info.size() > TIniProfile::MaxFileSize)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read in pieces: one read of the largest size allowed would fill that
    // many bytes on every call, whatever the file holds.
    QByteArray data;
    while (data.size() <= TIniProfile::MaxFileSize) {
        const QByteArray piece = file.read(64 * 1024);
        if (piece.isEmpty())
            break;
        data += piece;
    }
    if (file.error() != QFileDevice::NoError || data.size() > TIniProfile::MaxFileSize)
        return std::nullopt;
    return data.toStdString();
}

// Creates the missing folders of path, each readable by its owner only.
bool MakeFolders(const QString &path)
{
    QStringList missing;
    QString folder = QFileInfo(path).absoluteFilePath();
    while (!QFileInfo(folder).exists()) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString &name : std::as_const(missing)) {
        if (!QDir().mkdir(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) &&
            !QFileInfo(name).isDir())
            return false;
    }
    return QFileInfo(path).isDir();
}

[[noreturn]] void RaiseUnableToWrite(const QString &path)
{
    throw EIniFileException("Unable to write to " + path.toStdString());
}

// Replaces the file in one step: a failure at any point leaves the old file
// as it was, never a part of the new one.
void WriteFileBytes(const QString &path, const std::string &bytes)
{
    if (!MakeFolders(QFileInfo(path).absolutePath()))
        RaiseUnableToWrite(path);
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        RaiseUnableToWrite(path);
    // The password is in the file: owner only, whatever mode an older file had.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        RaiseUnableToWrite(path);
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        RaiseUnableToWrite(path);
    if (!file.commit())
        RaiseUnableToWrite(path);
}

std::string OneLine(std::string_view value)
{
    std::string line(value);
    for (char &c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return line;
}

} // namespace

TIniProfile::TIniProfile(QString fileName) : Path(std::move(fileName)) {}

bool TIniProfile::ReadBool(std::string_view section, std::string_view key, bool def) const
{
    const std::optional<int32_t> number = ParseInteger(ReadString(section, key, def ? "1" : "0"));
    return number ? *number != 0 : def;
}

std::string TIniProfile::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    const std::optional<std::string> bytes = ReadFileBytes(Path);
    if (!bytes)
        return std::string(def);
    return ValueIn(*bytes, section, key).value_or(std::string(def));
}

std::vector<std::pair<std::string, std::string>> TIniProfile::ReadSection(std::string_view section) const
{
    const std::optional<std::string> bytes = ReadFileBytes(Path);
    if (!bytes)
        return {};
    return SectionIn(*bytes, section);
}

void TIniProfile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void TIniProfile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    // A file that cannot be read is not replaced: that would lose what it holds.
    const std::optional<std::string> bytes = ReadFileBytes(Path);
    if (!bytes)
        RaiseUnableToWrite(Path);
    WriteFileBytes(Path, WithValue(*bytes, section, key, value));
}

std::optional<std::string> TIniProfile::ValueIn(std::string_view bytes, std::string_view section, std::string_view key)
{
    const TDocument doc = Parse(bytes);
    const TPlace place = Find(doc, section, key);
    if (!place.KeyLine)
        return std::nullopt;
    return doc.Lines[*place.KeyLine].Body.substr(place.ValueStart);
}

std::vector<std::pair<std::string, std::string>> TIniProfile::SectionIn(std::string_view bytes,
                                                                        std::string_view section)
{
    std::vector<std::pair<std::string, std::string>> entries;
    const TDocument doc = Parse(bytes);
    // The names listed so far, in lower case: the first line of a name wins.
    std::unordered_set<std::string> listed;
    bool inSection = false;
    for (const TLine &line : doc.Lines) {
        if (const auto name = SectionName(line.Body)) {
            inSection = SameName(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        const auto found = KeyOf(line.Body);
        if (!found || found->first.empty())
            continue;
        std::string lower(found->first);
        for (char &c : lower)
            c = LowerAscii(c);
        if (listed.insert(std::move(lower)).second)
            entries.emplace_back(found->first, line.Body.substr(found->second));
    }
    return entries;
}

std::string TIniProfile::WithValue(std::string_view bytes, std::string_view section, std::string_view key,
                                   std::string_view value)
{
    TDocument doc = Parse(bytes);
    const TPlace place = Find(doc, section, key);
    const std::string text = OneLine(value);
    if (place.KeyLine) {
        std::string &body = doc.Lines[*place.KeyLine].Body;
        body = body.substr(0, place.ValueStart) + text;
    } else {
        TLine added{std::string(key) + "=" + text, doc.NewLine};
        size_t at = doc.Lines.size();
        if (place.InsertAfter) {
            at = *place.InsertAfter + 1;
        } else {
            if (!doc.Lines.empty() && doc.Lines.back().Ending.empty())
                doc.Lines.back().Ending = doc.NewLine;
            doc.Lines.push_back({"[" + std::string(section) + "]", doc.NewLine});
            ++at;
        }
        TLine &before = doc.Lines[at - 1];
        if (before.Ending.empty())
            before.Ending = doc.NewLine;
        doc.Lines.insert(doc.Lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(added));
    }
    return Serialize(doc);
}

void TIniProfile::DeleteKey(std::string_view section, std::string_view key)
{
    const std::optional<std::string> bytes = ReadFileBytes(Path);
    if (!bytes)
        RaiseUnableToWrite(Path);
    TDocument doc = Parse(*bytes);
    bool found = false;
    // Every line, not only the first: a later one would otherwise come to light.
    for (TPlace place = Find(doc, section, key); place.KeyLine; place = Find(doc, section, key)) {
        doc.Lines.erase(doc.Lines.begin() + static_cast<std::ptrdiff_t>(*place.KeyLine));
        found = true;
    }
    if (found)
        WriteFileBytes(Path, Serialize(doc));
}
