#pragma once

#include <optional>
#include <string>

// What a refused sign-in means, in the user's terms, by the response code
// of the server's "-ERR" (RFC 2449 section 8, RFC 3206): [AUTH] the
// credentials, [SYS/TEMP] try later, [IN-USE] another client has the
// mailbox open, [LOGIN-DELAY] the server's minimum interval (loginDelay:
// the seconds CAPA's LOGIN-DELAY gave). Without a code, the server's words,
// or fallback when it gave none.
std::string RefusalText(const std::string &line, const std::string &fallback,
                        std::optional<long> loginDelay = std::nullopt);

// The "status" of the JSON error a server sends for a refused OAuth2 token
// (RFC 7628 section 3.2.2; "401" from XOAUTH2), or empty.
std::string OAuthErrorStatus(const std::string &json);

// The text for a refused OAuth2 token: the JSON error's status the server
// sent as its challenge (serverError) and the reason of its "-ERR".
std::string RefusedTokenText(const std::string &line, const std::string &serverError);
