#pragma once

#include <cstdint>

// What the session waits for; every user command starts only in ssIdle.
enum TSessionState : uint8_t {
    ssIdle = 0,
    ssLookup = 1,
    ssConnecting = 2,
    ssGreeting = 3,
    ssUser = 4,
    ssPass = 5,
    ssStat = 6,
    ssListReply = 7,
    ssListing = 8,
    ssTopReply = 9,
    ssHeaders = 10,
    ssRetrReply = 11,
    ssReading = 12,
    ssDelete = 13,
    ssQuit = 14,
    // Before the login on a STARTTLS connection: CAPA (RFC 2449), STLS
    // (RFC 2595) and the TLS handshake.
    ssCapaReply = 15,
    ssCapa = 16,
    ssStls = 17,
    ssHandshake = 18,
    // The sign-in by AUTH (RFC 5034) or APOP: its answer, or the next
    // challenge.
    ssAuth = 19,
};
