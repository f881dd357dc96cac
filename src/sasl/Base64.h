#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 of RFC 4648 section 4, with padding, as SASL exchanges carry it.
std::string EncodeBase64(std::string_view bytes);
// The bytes of text, or nullopt for anything but canonical base64 (a byte
// outside the alphabet, a missing or misplaced "=", a length not a multiple
// of four). The empty text is the empty message.
std::optional<std::string> DecodeBase64(std::string_view text);
