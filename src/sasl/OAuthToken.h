#pragma once

#include <string_view>

// A token fit for "Bearer " (RFC 6750 section 2.1, b64token): one or more
// of ALPHA / DIGIT / "-" / "." / "_" / "~" / "+" / "/", then any "=".
// Anything else (a blank, a control character) would break the message.
bool IsBearerToken(std::string_view token);
