#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TServerField
{
    std::string Host;
    std::string Port;
};

// The server field cut at its first ":" into host and port; the port is
// defaultPort when there is no colon.
TServerField SplitServerField(std::string_view field, std::string_view defaultPort = "110");

// The rules of the server field: "host" or "host:port", port 1 to 65534.
bool IsValidPort(std::string_view text);
// Field n (from 1) of the dot-separated text is a number from 0 to 255.
bool IsValidOctet(std::string_view text, int n);
// Fields 1 to 4 are all valid octets; a fifth is not looked at.
bool IsDottedQuad(std::string_view text);

// The classic IPv4 text conversion: "a.b.c.d", "a.b.c", "a.b" or "a", each
// part decimal, octal (leading 0) or hexadecimal (0x), leading blanks
// passed over. The result is
// a << 24 | b << 16 | c << 8 | d; a refused text gives 0xFFFFFFFF.
uint32_t InetAddr(std::string_view text);
