#pragma once

#include <string>

// The APOP digest of RFC 1939 section 7: MD5 of the greeting's timestamp
// followed by the password, as 32 lower-case hex digits.
std::string ApopDigest(const std::string &timestamp, const std::string &password);
