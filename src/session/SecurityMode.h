#pragma once

// How the connection is protected: implicit TLS (port 995 by default),
// STLS on a plain connection (port 110), or nothing, only when chosen.
enum TSecurity { secTls, secStartTls, secNone };
