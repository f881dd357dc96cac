// The INI reader on any file's bytes: what it reads, written again, reads
// back the same, both into a new file and over the file it came from;
// writing a value back over itself leaves the file's bytes as they were.
// The file calls only read and write the bytes around these, so the target
// works in memory.
#include "FuzzSupport.h"

#include "platform/IniProfile.h"

#include <QString>

namespace {

// Every key costs a few passes over the whole file: a long file is checked
// by its first sections only.
constexpr size_t MaxKeys = 64;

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
    std::string fresh;

    std::vector<std::string> sections = SectionNames(bytes);
    std::vector<std::vector<std::pair<std::string, std::string>>> read;
    size_t keys = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        const std::string &section = sections[i];
        auto entries = TIniProfile::SectionIn(bytes, section);
        keys += entries.size();
        if (keys > MaxKeys && i > 0) {
            sections.resize(i);
            break;
        }
        read.push_back(std::move(entries));
        for (const auto &[key, value] : read.back()) {
            Require(!key.empty(), "SectionIn listed an empty key");
            Require(TIniProfile::ValueIn(bytes, section, key) == value, "ValueIn differs from SectionIn");
            fresh = TIniProfile::WithValue(fresh, section, key, value);
        }
    }

    // Into a new file: the same sections, keys and values.
    for (size_t i = 0; i < sections.size(); ++i) {
        auto expected = read[i];
        for (auto &entry : expected)
            entry.second = Written(entry.second);
        Require(TIniProfile::SectionIn(fresh, sections[i]) == expected,
                "a section written to a new file reads back otherwise");
    }

    // Over the file it came from: values without line breaks change nothing.
    std::string over(bytes);
    for (size_t i = 0; i < sections.size(); ++i) {
        for (const auto &[key, value] : read[i]) {
            if (value.find_first_of("\r\n") != std::string::npos)
                continue;
            over = TIniProfile::WithValue(over, sections[i], key, value);
        }
    }
    Require(over == bytes, "writing the values read back changed the file");
    return 0;
}
