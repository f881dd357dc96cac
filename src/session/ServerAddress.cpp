// The server field: host and port, and the rules of each.
#include "session/ServerAddress.h"

#include "decode/TextUtils.h"
#include "session/SocketLayer.h"

#include <vector>

bool IsValidPort(std::string_view text)
{
    const auto port = ParseInteger(text);
    return port && *port >= 1 && *port <= 65534;
}

bool IsValidOctet(std::string_view text, int n)
{
    const auto value = ParseInteger(ExtractWord(text, n, '.'));
    // Compared unsigned: every negative value fails, "-0" passes.
    return value && static_cast<uint32_t>(*value) <= 255;
}

bool IsDottedQuad(std::string_view text)
{
    for (int n = 1; n <= 4; ++n)
        if (!IsValidOctet(text, n))
            return false;
    return true;
}

uint32_t InetAddr(std::string_view text)
{
    std::vector<uint64_t> parts;
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    for (;;) {
        if (pos >= text.size())
            return Winsock::INADDR_NONE;
        uint64_t value = 0;
        int base = 10;
        if (text[pos] == '0') {
            base = 8;
            ++pos;
            if (pos < text.size() && (text[pos] == 'x' || text[pos] == 'X')) {
                base = 16;
                ++pos;
            }
        }
        bool any = base == 8; // a lone "0" is a number
        while (pos < text.size() && text[pos] != '.') {
            const char c = text[pos];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return Winsock::INADDR_NONE;
            if (digit >= base)
                return Winsock::INADDR_NONE;
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
            if (value > 0xFFFFFFFFu)
                return Winsock::INADDR_NONE;
            any = true;
            ++pos;
        }
        if (!any)
            return Winsock::INADDR_NONE;
        parts.push_back(value);
        if (pos >= text.size())
            break;
        ++pos; // the dot
        if (parts.size() == 4)
            return Winsock::INADDR_NONE;
    }
    // The last part fills the bytes that the earlier parts leave.
    uint32_t address = 0;
    const size_t count = parts.size();
    for (size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 255)
            return Winsock::INADDR_NONE;
        address |= static_cast<uint32_t>(parts[i]) << (24 - 8 * i);
    }
    const uint64_t last = parts.back();
    const uint64_t lastMax = 0xFFFFFFFFull >> (8 * (count - 1));
    if (last > lastMax)
        return Winsock::INADDR_NONE;
    return address | static_cast<uint32_t>(last);
}

TServerField SplitServerField(std::string_view field, std::string_view defaultPort)
{
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos)
        return {std::string(field), std::string(defaultPort)};
    return {std::string(field.substr(0, colon)), std::string(field.substr(colon + 1))};
}
