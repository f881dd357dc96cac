// The server field: host and port, and the rules of each.
#include "session/ServerAddress.h"

#include "decode/TextUtils.h"
#include "session/SocketLayer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

bool IsValidPort(std::string_view text)
{
    const auto port = ParseInteger(text);
    return port && *port >= 1 && *port <= 65534;
}

namespace {

// The four numbers of a dotted quad, each its digits as written (1 to 3 of
// them), or nothing when the text is not four runs of digits between three
// dots.
std::optional<std::array<std::string_view, 4>> QuadFields(std::string_view text)
{
    std::array<std::string_view, 4> fields;
    for (size_t i = 0; i < 4; ++i) {
        const size_t dot = i < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos)
            return std::nullopt;
        const std::string_view field = text.substr(0, dot);
        if (field.empty() || field.size() > 3 || field.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        fields[i] = field;
        text.remove_prefix(i < 3 ? dot + 1 : dot);
    }
    if (!text.empty())
        return std::nullopt;
    return fields;
}

bool HasLeadingZero(std::string_view field)
{
    return field.size() > 1 && field.front() == '0';
}

std::optional<uint32_t> QuadAddress(std::string_view text)
{
    const auto fields = QuadFields(text);
    if (!fields)
        return std::nullopt;
    uint32_t address = 0;
    for (const std::string_view field : *fields) {
        if (HasLeadingZero(field))
            return std::nullopt;
        uint32_t value = 0;
        for (const char c : field)
            value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 255)
            return std::nullopt;
        address = address << 8 | value;
    }
    return address;
}

} // namespace

bool IsDottedQuad(std::string_view text)
{
    return QuadAddress(text).has_value();
}

bool IsZeroPaddedQuad(std::string_view text)
{
    const auto fields = QuadFields(text);
    return fields && std::any_of(fields->begin(), fields->end(), HasLeadingZero);
}

uint32_t InetAddr(std::string_view text)
{
    return QuadAddress(text).value_or(Winsock::INADDR_NONE);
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
            // Only a dotted quad may end the text (RFC 4291 section 2.2,
            // item 3).
            const auto ipv4 = QuadAddress(part);
            if (!ipv4)
                return false;
            groups.push_back(static_cast<uint16_t>(*ipv4 >> 16));
            groups.push_back(static_cast<uint16_t>(*ipv4));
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

std::string PinKey(const std::string &host, const std::string &port)
{
    std::string lower = host;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return HostPortText(lower, port);
}
