#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// What CAPA listed on a connection (RFC 2449 section 5): each capability by
// its name, in upper case, with its arguments as the server gave them
// ("SASL" with its mechanisms, "LOGIN-DELAY" with its seconds,
// "IMPLEMENTATION" with its text).
class TCapabilities
{
public:
    // A server that lists without end is cut off at this many lines.
    static constexpr size_t MaxLines = 1000;

    void Clear()
    {
        Entries.clear();
        Lines = 0;
    }
    // One line of the CAPA answer; false when the list is too long.
    bool Add(const std::string &line);
    bool Has(const std::string &name) const { return Entries.contains(name); }
    // The arguments of name, or nullopt when it was not listed.
    std::optional<std::vector<std::string>> Arguments(const std::string &name) const;
    size_t Count() const { return Entries.size(); }
    // The seconds LOGIN-DELAY asks between logins (RFC 2449 section 6.5),
    // or nullopt when it was not listed with a number.
    std::optional<long> LoginDelay() const;

private:
    std::map<std::string, std::vector<std::string>> Entries;
    size_t Lines = 0;
};
