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
// Field n (from 1) of the dot-separated text is a number from 0 to 255.
bool IsValidOctet(std::string_view text, int n);
// Fields 1 to 4 are all valid octets; a fifth is not looked at.
bool IsDottedQuad(std::string_view text);

// The classic IPv4 text conversion: "a.b.c.d", "a.b.c", "a.b" or "a", each
// part decimal, octal (leading 0) or hexadecimal (0x), leading blanks
// passed over. The result is
// a << 24 | b << 16 | c << 8 | d; a refused text gives 0xFFFFFFFF.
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
