#pragma once

#include <string>
#include <string_view>

// The server's own words after the status word of a reply line ("-ERR
// [AUTH] Plaintext authentication disallowed" gives "[AUTH] Plaintext
// authentication disallowed"), or fallback when it gives none.
std::string ServerReason(std::string_view line, std::string_view fallback);

// The response code of a reply line (RFC 2449 section 8): "-ERR [AUTH] bad"
// gives "AUTH"; a line without one gives "".
std::string ResponseCode(std::string_view line);
