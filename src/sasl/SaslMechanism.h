#pragma once

#include <string>

// What a mechanism wants done after a step of its exchange (RFC 4422
// section 3): messages are raw bytes; the login base64-encodes them on the
// wire (RFC 5034 section 4).
struct TSaslStep
{
    enum TKind {
        Send,           // Message is the next client message
        AwaitChallenge, // the server speaks first: nothing to send yet
        Cancel,         // the exchange cannot go on: "*" cancels it (Error says why)
        Distrust,       // the server failed to prove itself: end the connection (Error says why)
    };
    TKind Kind = Send;
    std::string Message;
    std::string Error;

    static TSaslStep Sending(std::string message) { return {Send, std::move(message), {}}; }
    static TSaslStep Cancelling(std::string error) { return {Cancel, {}, std::move(error)}; }
};

// One SASL mechanism on the client side, as a pure step function: no I/O,
// no clock. The login starts it, hands it each challenge the server sends
// and asks it, when the server accepts, whether the server proved itself.
class ISaslMechanism
{
public:
    virtual ~ISaslMechanism() = default;

    // The mechanism's name as AUTH sends it ("SCRAM-SHA-256").
    virtual std::string Name() const = 0;
    // The initial response (Send), AwaitChallenge, or Cancel when the
    // credentials cannot be put in this mechanism's form at all.
    virtual TSaslStep Start() = 0;
    // One challenge from the server, base64 already undone.
    virtual TSaslStep Respond(const std::string &challenge) = 0;
    // Success may be taken now: everything the mechanism checks of the
    // server has been checked (SCRAM's server signature).
    virtual bool ServerVerified() const { return true; }
    // The error the server sent as a challenge (the JSON of a refused
    // OAuth2 token), empty when it sent none.
    virtual const std::string &ServerError() const { return NoServerError; }

private:
    inline static const std::string NoServerError;
};
