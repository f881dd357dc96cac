#pragma once

#include "sasl/SaslMechanism.h"
#include "session/SaslChannel.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// One AUTH exchange (RFC 5034) driven by a SASL mechanism: the initial
// response on the AUTH line when the whole line fits in 255 octets, else
// after the server's first "+ "; each challenge decoded and answered; "*"
// when the mechanism cannot go on. A server that accepts without proving
// itself (a wrong or missing SCRAM signature) ends the connection. The
// channel is the connection's, whoever runs it.
class TSaslLogin
{
public:
    struct TResult
    {
        enum TKind {
            Accepted,  // "+OK" from a server that proved what the mechanism checks
            Refused,   // "-ERR" to the credentials
            Cancelled, // the client could not go on (Error says why); "*" was sent if anything was
        };
        TKind Kind = Accepted;
        // The server's status line.
        std::string Line;
        // The error the server sent as a challenge (an OAuth2 JSON error).
        std::string ServerError;
        std::string Error;
    };
    using TFinished = std::function<void(const TResult &result)>;

    // RFC 2449 section 4: a command is at most 255 octets, CR LF counted.
    static constexpr size_t MaxCommandLine = 255;

    explicit TSaslLogin(ISaslChannel &channel) : Channel(channel) {}

    // Sends AUTH for mechanism; finished is told how it ended, unless the
    // connection ends first.
    void Start(std::unique_ptr<ISaslMechanism> mechanism, TFinished finished);

private:
    std::optional<std::string> HandleChallenge(const std::string &line);
    void HandleStatus(const std::string &line, bool ok);
    // What to send for a step of the mechanism's, base64-encoded.
    std::optional<std::string> Answer(const TSaslStep &step);

    ISaslChannel &Channel;
    std::unique_ptr<ISaslMechanism> Mechanism;
    TFinished Finished;
    // The initial response that did not fit on the AUTH line.
    std::optional<std::string> PendingInitial;
    // Why "*" was sent; the server's "-ERR" follows.
    std::string CancelError;
};
