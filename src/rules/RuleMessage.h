#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a rule sees of one message: its header fields as text (UTF-8, encoded
// words already decoded), its size and the instant of its Date.
struct TRuleMessage
{
    // Name as the header has it, and the decoded value. A field that comes
    // twice is listed twice.
    std::vector<std::pair<std::string, std::string>> Fields;
    std::optional<int64_t> Size;
    // A date-time value (days since 30 December 1899) in UTC.
    std::optional<double> Date;
};
