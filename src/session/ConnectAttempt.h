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
// the name looked up, its addresses tried as Happy Eyeballs has them (RFC
// 8305): IPv6 first, the families taking turns, the next address started
// when one fails or when the last started has not connected within
// AttemptDelay, the earlier ones going on; the first to connect wins.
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
    // AttemptDelay has passed since the newest attempt began: the next
    // address is tried beside those under way.
    void AttemptDelayPassed();
    // Addresses not yet tried.
    bool MoreTargets() const { return NextTarget < Targets.size(); }

    // The Connection Attempt Delay of RFC 8305 section 5, in milliseconds.
    static constexpr int AttemptDelay = 250;

    // The server as the account names it, and its port.
    const std::string &Host() const { return ServerHost; }
    const std::string &Port() const { return ServerPort; }
    // "host:port", the host in lower case and an IPv6 address in brackets:
    // the key of the server's certificate pin.
    std::string HostPort() const;

private:
    // Connects to the addresses, from the first.
    void ConnectInTurn(std::vector<TConnectTarget> targets);
    // Starts the attempt at Targets[NextTarget].
    void StartConnect();
    // The attempt at Targets[target] failed with error: the next address,
    // or the others under way, or the error shown when none is left.
    void AttemptFailed(size_t target, int error);
    // "192.0.2.1:110" or "[::1]:110": where the attempt went.
    std::string AttemptText(size_t target) const;
    // The delay runs while an address waits and an attempt is under way.
    void ArmDelay();
    void DisarmDelay();
    void RefuseServerField(const std::string &text);

    TSession &Session;
    std::string ServerHost;
    std::string ServerPort;
    std::vector<TConnectTarget> Targets;
    size_t NextTarget = 0;
    // The newest attempt started.
    size_t Newest = 0;
};
