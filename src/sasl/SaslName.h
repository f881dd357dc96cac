#pragma once

#include <optional>
#include <string>

// A user name as a saslname of RFC 5802 section 5.1 (used by GS2 headers,
// RFC 5801): "=" written "=3D" and "," written "=2C"; nullopt for a name
// with a NUL, or one that is not UTF-8.
std::optional<std::string> SaslName(const std::string &user);
