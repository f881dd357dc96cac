#pragma once

#include <optional>
#include <string>

// SASLprep (RFC 4013) of a UTF-8 user name or password, as a query
// (unassigned code points allowed): mapped, NFKC-normalised, and checked
// for prohibited and wrongly mixed bidirectional characters. nullopt when
// the text holds what the profile prohibits, or is not UTF-8.
std::optional<std::string> SaslPrep(const std::string &text);
