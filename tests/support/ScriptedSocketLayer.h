#pragma once

#include "session/SocketLayer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A socket layer whose every result the test decides. Notifications are
// delivered when the test says so, as the event loop would deliver them: a
// lookup's to the receiver of the newest lookup, a socket's to the receiver
// chosen for the newest socket still open (NotifySocket names another). As on the real layer, nothing reaches a
// closed socket's or a cancelled lookup's receiver.
class TScriptedSocketLayer : public ISocketLayer
{
public:
    enum TCall {
        scStartup,
        scCleanup,
        scLookup,
        scCancel,
        scCreate,
        scSelect,
        scConnect,
        scReceive,
        scSend,
        scClose,
        scTls
    };

    // Makes the next call of the given kind fail with error.
    void FailNext(TCall call, int error) { Failures[call] = error; }

    int Startup() override { return Fail(scStartup) ? Error : 0; }
    int Cleanup() override { return Fail(scCleanup) ? Winsock::SOCKET_ERROR : 0; }
    int LastError() const override { return Error; }

    int32_t AsyncGetHostByName(ISocketEvents *receiver, const std::string &host) override
    {
        LookedUp.push_back(host);
        if (Fail(scLookup))
            return 0;
        Lookups[++LastHandle] = {receiver, true, {}};
        return LastHandle;
    }
    int CancelAsyncRequest(int32_t handle) override
    {
        Cancelled.push_back(handle);
        Lookups.erase(handle);
        return 0;
    }
    std::vector<TInetAddress> LookupAddresses(int32_t handle) const override
    {
        const auto found = Lookups.find(handle);
        return found == Lookups.end() ? std::vector<TInetAddress>{} : found->second.Addresses;
    }

    TSocket CreateSocket() override
    {
        if (Fail(scCreate))
            return Winsock::INVALID_SOCKET;
        Receivers[++LastSocket] = nullptr;
        return LastSocket;
    }
    int AsyncSelect(TSocket socket, ISocketEvents *receiver, int message, int mask) override
    {
        Selected.push_back({socket, receiver, message, mask});
        if (Fail(scSelect))
            return Winsock::SOCKET_ERROR;
        if (Receivers.contains(socket))
            Receivers[socket] = receiver;
        return 0;
    }
    int Connect(TSocket socket, const TInetAddress &address, uint16_t port) override
    {
        Connects.push_back({socket, address, port});
        const auto refused = std::find_if(Unreachable.begin(), Unreachable.end(),
                                          [&address](const auto &entry) { return entry.first == address; });
        if (refused != Unreachable.end())
            Error = refused->second;
        else
            Error = Fail(scConnect) ? Error : Winsock::WSAEWOULDBLOCK;
        return Winsock::SOCKET_ERROR;
    }
    // Every connect to address fails at once with error (no route, say).
    void FailConnectsTo(const TInetAddress &address, int error) { Unreachable.emplace_back(address, error); }
    int Receive(TSocket, char *buffer, int length) override
    {
        if (Fail(scReceive))
            return Winsock::SOCKET_ERROR;
        if (Inbound.empty()) {
            Error = Winsock::WSAEWOULDBLOCK;
            return Winsock::SOCKET_ERROR;
        }
        std::string &chunk = Inbound.front();
        const int count = std::min<int>(length, static_cast<int>(chunk.size()));
        std::memcpy(buffer, chunk.data(), static_cast<size_t>(count));
        chunk.erase(0, static_cast<size_t>(count));
        if (chunk.empty())
            Inbound.pop_front();
        return count;
    }
    int Send(TSocket, const char *data, int length) override
    {
        ++Sends;
        if (Fail(scSend))
            return Winsock::SOCKET_ERROR;
        Sent.append(data, static_cast<size_t>(length));
        return length;
    }
    int CloseSocket(TSocket socket) override
    {
        Closed.push_back(socket);
        Receivers.erase(socket);
        Encrypted = false;
        return Fail(scClose) ? Winsock::SOCKET_ERROR : 0;
    }

    // TLS: every call is recorded; the handshake's outcome is the test's.
    int EnableTls(TSocket socket, const std::string &peerName, const std::string &pinnedSha256) override
    {
        TlsCalls.push_back({socket, peerName, pinnedSha256, true});
        if (Fail(scTls))
            return Winsock::SOCKET_ERROR;
        Encrypted = true;
        return 0;
    }
    int StartTls(TSocket socket, const std::string &peerName, const std::string &pinnedSha256) override
    {
        TlsCalls.push_back({socket, peerName, pinnedSha256, false});
        // What the server sent before its handshake is never read.
        Inbound.clear();
        if (Fail(scTls))
            return Winsock::SOCKET_ERROR;
        Encrypted = true;
        return 0;
    }
    TCertificateInfo PeerCertificate(TSocket) const override { return Certificate; }
    std::string TlsDescription(TSocket) const override
    {
        return Encrypted ? "TLS 1.3, TLS_AES_256_GCM_SHA384" : std::string();
    }
    // The end of the handshake that StartTls began.
    void FinishTls(int error)
    {
        Encrypted = error == 0;
        Notify(Winsock::WM_SOCKETEVENT, Winsock::MakeSelectParam(Winsock::FD_TLS, error));
    }

    // The server's bytes, received whole by the next Receive; then the
    // read notification, as the platform posts it. Bytes for a socket that
    // is closed go nowhere.
    void Deliver(const std::string &bytes)
    {
        if (!Receivers.contains(Current()))
            return;
        Inbound.push_back(bytes);
        Notify(Winsock::WM_SOCKETEVENT, Winsock::MakeSelectParam(Winsock::FD_READ, 0));
    }
    // A notification for the newest socket, or for the newest lookup
    // (WM_HOSTLOOKUP).
    void Notify(int message, uint32_t param)
    {
        if (message == Winsock::WM_HOSTLOOKUP) {
            const auto found = Lookups.find(LastHandle);
            if (found != Lookups.end() && found->second.Running && found->second.Receiver) {
                found->second.Running = false;
                found->second.Receiver->SocketMessage(message, param);
            }
            return;
        }
        NotifySocket(Current(), message, param);
    }
    // The newest socket still open; the newest of all when none is.
    TSocket Current() const { return Receivers.empty() ? LastSocket : Receivers.rbegin()->first; }
    void NotifySocket(TSocket socket, int message, uint32_t param)
    {
        const auto found = Receivers.find(socket);
        if (found != Receivers.end() && found->second)
            found->second->SocketMessage(message, param);
    }
    // The newest lookup's outcome, with the addresses it found in their
    // order.
    void FinishLookup(int error, std::vector<TInetAddress> addresses = {})
    {
        const auto found = Lookups.find(LastHandle);
        if (found != Lookups.end())
            found->second.Addresses = std::move(addresses);
        Notify(Winsock::WM_HOSTLOOKUP, Winsock::MakeSelectParam(0, error));
    }
    void FinishLookup(int error, uint32_t ipv4) { FinishLookup(error, {TInetAddress::FromIPv4(ipv4)}); }
    // The outcome of the newest connect still open, or of the one on socket.
    void FinishConnect(int error)
    {
        if (error != 0)
            Encrypted = false;
        Notify(Winsock::WM_CONNECTEVENT, Winsock::MakeSelectParam(Winsock::FD_CONNECT, error));
    }
    void FinishConnectOf(TSocket socket, int error)
    {
        NotifySocket(socket, Winsock::WM_CONNECTEVENT, Winsock::MakeSelectParam(Winsock::FD_CONNECT, error));
    }
    void ServerCloses() { Notify(Winsock::WM_SOCKETEVENT, Winsock::MakeSelectParam(Winsock::FD_CLOSE, 0)); }

    // What the client sent since the last call.
    std::string TakeSent() { return std::exchange(Sent, {}); }

    struct TConnect
    {
        TSocket Socket;
        TInetAddress Address;
        uint16_t Port;
    };
    struct TSelect
    {
        TSocket Socket;
        ISocketEvents *Receiver;
        int Message;
        int Mask;
    };
    std::vector<std::string> LookedUp;
    std::vector<int32_t> Cancelled;
    std::vector<TSelect> Selected;
    std::vector<TConnect> Connects;
    struct TTlsCall
    {
        TSocket Socket;
        std::string PeerName;
        std::string PinnedSha256;
        bool Implicit;
    };
    std::vector<TTlsCall> TlsCalls;
    TCertificateInfo Certificate;
    bool Encrypted = false;
    std::vector<TSocket> Closed;
    std::deque<std::string> Inbound;
    // Send calls, failed ones included.
    int Sends = 0;

private:
    bool Fail(TCall call)
    {
        const auto found = Failures.find(call);
        if (found == Failures.end())
            return false;
        Error = found->second;
        Failures.erase(found);
        return true;
    }

    struct TLookup
    {
        ISocketEvents *Receiver;
        bool Running; // its notification is still to come
        std::vector<TInetAddress> Addresses;
    };

    std::map<TCall, int> Failures;
    int Error = 0;
    int32_t LastHandle = 0;
    TSocket LastSocket = 100;
    std::map<int32_t, TLookup> Lookups;
    // The receiver chosen for each socket not closed yet.
    std::map<TSocket, ISocketEvents *> Receivers;
    std::vector<std::pair<TInetAddress, int>> Unreachable;
    std::string Sent;
};
