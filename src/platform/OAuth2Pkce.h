#pragma once

#include <cstddef>
#include <string>

// Proof Key for Code Exchange (RFC 7636) and the sign-in's state value.

// bytes from the system's cryptographic random source, as base64url without
// padding: 32 bytes make a code verifier of 43 characters (section 4.1).
std::string RandomUrlSafeText(size_t bytes);

// BASE64URL(SHA256(ASCII(verifier))), the S256 challenge (section 4.2).
std::string CodeChallengeS256(const std::string &verifier);
