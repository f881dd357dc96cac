#pragma once

#include "sasl/SaslMechanism.h"

#include <cstdint>
#include <memory>
#include <string>

// The mechanism named by a login choice ("SCRAM-SHA-256", "SCRAM-SHA-1",
// "LOGIN", else PLAIN) for the user's password; scramNonce empty makes a
// random nonce.
std::unique_ptr<ISaslMechanism> PasswordMechanism(const std::string &name, const std::string &user,
                                                  const std::string &password, const std::string &scramNonce);

// XOAUTH2, else OAUTHBEARER, whose message names the server's host and port
// (RFC 7628 section 3.1).
std::unique_ptr<ISaslMechanism> TokenMechanism(const std::string &name, const std::string &user,
                                               const std::string &accessToken, const std::string &host, uint16_t port);
