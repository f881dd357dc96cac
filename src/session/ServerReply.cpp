#include "session/ServerReply.h"

std::string ServerReason(std::string_view line, std::string_view fallback)
{
    const size_t word = line.find(' ');
    const size_t start = word == std::string_view::npos ? word : line.find_first_not_of(' ', word);
    if (start == std::string_view::npos)
        return std::string(fallback);
    return std::string(line.substr(start));
}

std::string ResponseCode(std::string_view line)
{
    const std::string reason = ServerReason(line, "");
    if (reason.size() < 2 || reason.front() != '[')
        return {};
    const size_t close = reason.find(']');
    return close == std::string::npos ? std::string() : reason.substr(1, close - 1);
}
