// The INI reader on any file: what it reads, written again, reads back the
// same, both into a new file and over the file it came from; writing a value
// back over itself leaves the file's bytes as they were.
#include "FuzzSupport.h"

#include "platform/IniProfile.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

#include <unistd.h>

namespace {

constexpr size_t MaxKeys = 16;

// Where this process keeps its two files; memory-backed when it can be.
const QString &Folder()
{
    // Never freed: the exit handler below still needs it.
    static const QString *folder = [] {
        const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        auto *path = new QString(base + QStringLiteral("/pelorin-fuzz-ini-%1").arg(getpid()));
        QDir().mkpath(*path);
        std::atexit([] { QDir(Folder()).removeRecursively(); });
        return path;
    }();
    return *folder;
}

void WriteBytes(const QString &path, std::string_view bytes)
{
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the fuzz file");
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string ReadBytes(const QString &path)
{
    QFile file(path);
    Require(file.open(QIODevice::ReadOnly), "cannot read the fuzz file");
    return file.readAll().toStdString();
}

// What a write keeps of a value: a line break becomes a blank.
std::string Written(std::string value)
{
    for (char &c : value) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return value;
}

bool SameName(std::string_view a, std::string_view b)
{
    return QString::fromLatin1(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromLatin1(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

// The section names the file's own lines give, each once, up to a few.
std::vector<std::string> SectionNames(std::string_view bytes)
{
    std::vector<std::string> names{"settings", ""};
    while (!bytes.empty() && names.size() < 8) {
        const size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
        const size_t open = line.find('[');
        const size_t close = line.rfind(']');
        if (open == std::string_view::npos || close == std::string_view::npos || close <= open)
            continue;
        std::string_view name = line.substr(open + 1, close - open - 1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        bool seen = false;
        for (const std::string &known : names)
            seen = seen || SameName(known, name);
        if (!seen)
            names.emplace_back(name);
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const std::string_view bytes = input.Rest();
    const QString original = Folder() + QStringLiteral("/original.ini");
    const QString copy = Folder() + QStringLiteral("/copy.ini");
    WriteBytes(original, bytes);
    QFile::remove(copy);
    TIniProfile profile(original);
    TIniProfile fresh(copy);

    std::vector<std::string> sections = SectionNames(bytes);
    std::vector<std::vector<std::pair<std::string, std::string>>> read;
    size_t keys = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        const std::string &section = sections[i];
        auto entries = profile.ReadSection(section);
        // Every key costs a few whole-file writes: a long file is checked
        // by its first sections only.
        keys += entries.size();
        if (keys > MaxKeys && i > 0) {
            sections.resize(i);
            break;
        }
        read.push_back(std::move(entries));
        for (const auto &[key, value] : read.back()) {
            Require(!key.empty(), "ReadSection listed an empty key");
            Require(profile.ReadString(section, key, "\x01") == value, "ReadString differs from ReadSection");
            fresh.WriteString(section, key, value);
        }
    }

    // Into a new file: the same sections, keys and values.
    for (size_t i = 0; i < sections.size(); ++i) {
        auto expected = read[i];
        for (auto &entry : expected)
            entry.second = Written(entry.second);
        Require(fresh.ReadSection(sections[i]) == expected, "a section written to a new file reads back otherwise");
    }

    // Over the file it came from: values without line breaks change nothing.
    for (size_t i = 0; i < sections.size(); ++i) {
        for (const auto &[key, value] : read[i]) {
            if (value.find_first_of("\r\n") != std::string::npos)
                continue;
            profile.WriteString(sections[i], key, value);
        }
    }
    Require(ReadBytes(original) == bytes, "writing the values read back changed the file");
    return 0;
}
