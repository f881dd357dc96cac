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
            const int digit = HexDigit(text[pos]);
            if (digit < 0 || digit >= base)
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
    TServerField result;
    if (field.starts_with('[')) {
        // RFC 3986 section 3.2.2: the brackets keep the address's colons
        // apart from the port's.
        result.IPv6 = true;
        const size_t close = field.find(']');
        if (close == std::string_view::npos) {
            result.Host = std::string(field.substr(1));
            result.BadBrackets = true;
            return result;
        }
        result.Host = std::string(field.substr(1, close - 1));
        const std::string_view rest = field.substr(close + 1);
        if (rest.empty())
            result.Port = std::string(defaultPort);
        else if (rest.front() == ':')
            result.Port = std::string(rest.substr(1));
        else
            result.BadBrackets = true;
        return result;
    }
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos)
        return {std::string(field), std::string(defaultPort)};
    // Two colons or more and an address throughout: an IPv6 literal, which
    // can carry no port without brackets.
    if (field.find(':', colon + 1) != std::string_view::npos && ParseIPv6(field))
        return {std::string(field), std::string(defaultPort), true};
    return {std::string(field.substr(0, colon)), std::string(field.substr(colon + 1))};
}

namespace {

std::optional<uint16_t> HexGroup(std::string_view text)
{
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    uint16_t value = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

// Four decimal fields of 0 to 255, no leading zeros: the only IPv4 form an
// IPv6 text may end in (RFC 4291 section 2.2, item 3).
bool StrictDottedQuad(std::string_view text, uint8_t *bytes)
{
    for (int i = 0; i < 4; ++i) {
        const size_t dot = i < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos)
            return false;
        const std::string_view part = text.substr(0, dot);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0'))
            return false;
        int value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255)
            return false;
        bytes[i] = static_cast<uint8_t>(value);
        text.remove_prefix(i < 3 ? dot + 1 : dot);
    }
    return text.empty();
}

// The groups of one side of "::", at most max of them (an IPv4 tail counts
// two); false when a group is not a number.
bool ReadGroups(std::string_view text, bool mayEndInIPv4, std::vector<uint16_t> &groups)
{
    if (text.empty())
        return true;
    for (;;) {
        const size_t colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        if (colon == std::string_view::npos && mayEndInIPv4 && part.find('.') != std::string_view::npos) {
            uint8_t bytes[4];
            if (!StrictDottedQuad(part, bytes))
                return false;
            groups.push_back(static_cast<uint16_t>(bytes[0] << 8 | bytes[1]));
            groups.push_back(static_cast<uint16_t>(bytes[2] << 8 | bytes[3]));
            return true;
        }
        const auto group = HexGroup(part);
        if (!group)
            return false;
        groups.push_back(*group);
        if (colon == std::string_view::npos)
            return true;
        text.remove_prefix(colon + 1);
    }
}

} // namespace

std::optional<TInetAddress> ParseIPv6(std::string_view text)
{
    std::vector<uint16_t> head;
    std::vector<uint16_t> tail;
    const size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        if (!ReadGroups(text, true, head) || head.size() != 8)
            return std::nullopt;
    } else {
        if (text.find("::", gap + 1) != std::string_view::npos)
            return std::nullopt;
        if (!ReadGroups(text.substr(0, gap), false, head) || !ReadGroups(text.substr(gap + 2), true, tail))
            return std::nullopt;
        // "::" stands for one zero group at least.
        if (head.size() + tail.size() > 7)
            return std::nullopt;
    }
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < head.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(head[i] >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(head[i]);
    }
    const size_t start = 8 - tail.size();
    for (size_t i = 0; i < tail.size(); ++i) {
        bytes[2 * (start + i)] = static_cast<uint8_t>(tail[i] >> 8);
        bytes[2 * (start + i) + 1] = static_cast<uint8_t>(tail[i]);
    }
    return TInetAddress::FromIPv6(bytes);
}

std::string AddressText(const TInetAddress &address)
{
    const auto &b = address.Bytes;
    const auto dotted = [&b](size_t from) {
        return std::to_string(b[from]) + "." + std::to_string(b[from + 1]) + "." + std::to_string(b[from + 2]) + "." +
               std::to_string(b[from + 3]);
    };
    if (address.Family == TInetAddress::IPv4)
        return dotted(0);
    uint16_t groups[8];
    for (size_t i = 0; i < 8; ++i)
        groups[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
    // An IPv4-mapped address keeps its IPv4 part dotted (RFC 5952 section 5).
    if (groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 && groups[5] == 0xFFFF)
        return "::ffff:" + dotted(12);
    // The longest run of two zero groups or more becomes "::", the first of
    // equal runs (RFC 5952 section 4.2).
    size_t bestStart = 8, bestLength = 1;
    for (size_t i = 0; i < 8;) {
        size_t j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < 8; ++i) {
        if (i == bestStart) {
            text += "::";
            i += bestLength - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':')
            text += ':';
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (groups[i] >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                text += digits[digit];
                started = true;
            }
        }
    }
    return text;
}

std::string HostPortText(const std::string &host, const std::string &port)
{
    // Only an IPv6 literal holds a colon: a name or an IPv4 text is cut at
    // its first one.
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}
