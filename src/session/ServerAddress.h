#pragma once

#include "session/SocketLayer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TServerField
{
    std::string Host; // an IPv6 literal without its brackets
    std::string Port;
    // The host is an IPv6 literal: "[addr]", "[addr]:port", or bare.
    bool IPv6 = false;
    // "[" without "]", or something other than ":port" after the "]".
    bool BadBrackets = false;
};

// The server field: "[IPv6]" or "[IPv6]:port"; a bare IPv6 literal (the
// whole text, no port); else cut at its first ":" into host and port. The
// port is defaultPort when there is none.
TServerField SplitServerField(std::string_view field, std::string_view defaultPort = "110");

// The rules of the server field: "host" or "host:port", port 1 to 65534.
bool IsValidPort(std::string_view text);
// The whole text is an IPv4 address in the dotted-decimal form of RFC 3986
// section 3.2.2: four decimal numbers of 0 to 255 without leading zeros,
// three dots between them, nothing else. A name that starts with numbers
// ("10.0.0.1.example.net") is none.
bool IsDottedQuad(std::string_view text);
// The whole text has the shape of a dotted quad whose numbers have leading
// zeros ("010.0.0.1"): a resolver would read them as octal, so that the
// address reached would not be the one the certificate is checked for.
bool IsZeroPaddedQuad(std::string_view text);
// The address of a dotted quad (IsDottedQuad), as a << 24 | b << 16 |
// c << 8 | d; any other text gives 0xFFFFFFFF.
uint32_t InetAddr(std::string_view text);

// An IPv6 address in text (RFC 4291 section 2.2): eight groups of up to four
// hexadecimal digits, one "::" for a run of zero groups, the last 32 bits
// optionally as a strict dotted quad. No zone ("%eth0"), no blanks.
std::optional<TInetAddress> ParseIPv6(std::string_view text);
// "192.0.2.1", or IPv6 in the form of RFC 5952 ("2001:db8::1",
// "::ffff:127.0.0.1").
std::string AddressText(const TInetAddress &address);
// "host:port", the host in brackets when it is an IPv6 literal, so that the
// port stands apart: "[::1]:110".
std::string HostPortText(const std::string &host, const std::string &port);
// HostPortText with the host in lower case: host names are the same in any
// case, and so is the certificate pinned for one.
std::string PinKey(const std::string &host, const std::string &port);
