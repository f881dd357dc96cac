#include "session/Capabilities.h"

#include <algorithm>
#include <cctype>
#include <charconv>

bool TCapabilities::Add(const std::string &line)
{
    if (Lines >= MaxLines)
        return false;
    ++Lines;
    std::string name = line.substr(0, line.find(' '));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The words after the name, blanks between them skipped.
    std::vector<std::string> arguments;
    size_t pos = std::min(line.find(' '), line.size());
    while (pos < line.size()) {
        const size_t start = line.find_first_not_of(' ', pos);
        if (start == std::string::npos)
            break;
        pos = std::min(line.find(' ', start), line.size());
        arguments.push_back(line.substr(start, pos - start));
    }
    Entries[name] = std::move(arguments);
    return true;
}

std::optional<std::vector<std::string>> TCapabilities::Arguments(const std::string &name) const
{
    const auto found = Entries.find(name);
    if (found == Entries.end())
        return std::nullopt;
    return found->second;
}

std::optional<long> TCapabilities::LoginDelay() const
{
    const auto arguments = Arguments("LOGIN-DELAY");
    if (!arguments || arguments->empty())
        return std::nullopt;
    const std::string &text = arguments->front();
    long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0)
        return std::nullopt;
    return seconds;
}
