#pragma once

#include "session/SocketLayer.h"

#include <cstddef>
#include <string>
#include <vector>

class TSession;

// One address the connect may go to, and the text the status shows for it.
struct TConnectTarget
{
    TInetAddress Address;
    std::string Text;
};

// Getting a connection to the account's server: the server field checked,
// the name looked up, its addresses tried in turn until one connects.
class TConnectAttempt
{
public:
    explicit TConnectAttempt(TSession &session) : Session(session) {}

    // Starts with the session's account; the status says how it goes.
    void Start();
    void LookupFinished(int error);
    // The socket's connect (with implicit TLS, its handshake) ended.
    void ConnectFinished(int error);
    void LookupTimedOut();
    void ConnectTimedOut();
    bool MoreTargets() const { return TargetIndex + 1 < Targets.size(); }

    // The server as the account names it, and its port.
    const std::string &Host() const { return ServerHost; }
    const std::string &Port() const { return ServerPort; }
    // "host:port", the host in lower case and an IPv6 address in brackets:
    // the key of the server's certificate pin.
    std::string HostPort() const;

private:
    // Connects to the addresses in turn, from the first.
    void ConnectInTurn(std::vector<TConnectTarget> targets);
    // Starts the attempt at Targets[TargetIndex].
    void StartConnect();
    // The attempt failed with error: the next address, or the error shown.
    void AttemptFailed(int error);
    // Closes the failed attempt, logs why it failed and starts the next;
    // false when no address is left.
    bool TryNextTarget(const std::string &failure);
    // "192.0.2.1:110" or "[::1]:110": where the attempt went.
    std::string AttemptText() const;
    void RefuseServerField(const std::string &text);

    TSession &Session;
    std::string ServerHost;
    std::string ServerPort;
    std::vector<TConnectTarget> Targets;
    size_t TargetIndex = 0;
};
