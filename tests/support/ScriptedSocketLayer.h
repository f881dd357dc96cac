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
// delivered when the test says so, as the event loop would deliver them.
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

    void SetEventSink(ISocketEvents *sink) override { Sink = sink; }

    // Makes the next call of the given kind fail with error.
    void FailNext(TCall call, int error) { Failures[call] = error; }

    int Startup() override { return Fail(scStartup) ? Error : 0; }
    int Cleanup() override { return Fail(scCleanup) ? Winsock::SOCKET_ERROR : 0; }
    int LastError() const override { return Error; }

    int32_t AsyncGetHostByName(const std::string &host) override
    {
        LookedUp.push_back(host);
        return Fail(scLookup) ? 0 : ++LastHandle;
    }
    int CancelAsyncRequest(int32_t handle) override
    {
        Cancelled.push_back(handle);
        return 0;
    }
    std::vector<TInetAddress> LookupAddresses() const override { return Resolved; }

    TSocket CreateSocket() override { return Fail(scCreate) ? Winsock::INVALID_SOCKET : ++LastSocket; }
    int AsyncSelect(TSocket, int message, int mask) override
    {
        Selected.push_back({message, mask});
        return Fail(scSelect) ? Winsock::SOCKET_ERROR : 0;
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
        if (Fail(scSend))
            return Winsock::SOCKET_ERROR;
        Sent.append(data, static_cast<size_t>(length));
        return length;
    }
    int CloseSocket(TSocket socket) override
    {
        Closed.push_back(socket);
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
    // read notification, as the platform posts it.
    void Deliver(const std::string &bytes)
    {
        Inbound.push_back(bytes);
        Notify(Winsock::WM_SOCKETEVENT, Winsock::MakeSelectParam(Winsock::FD_READ, 0));
    }
    void Notify(int message, uint32_t param)
    {
        if (Sink)
            Sink->SocketMessage(message, param);
    }
    // The lookup's outcome, with the addresses it found in their order.
    void FinishLookup(int error, std::vector<TInetAddress> addresses = {})
    {
        Resolved = std::move(addresses);
        Notify(Winsock::WM_HOSTLOOKUP, Winsock::MakeSelectParam(0, error));
    }
    void FinishLookup(int error, uint32_t ipv4) { FinishLookup(error, {TInetAddress::FromIPv4(ipv4)}); }
    // The outcome of the last connect started.
    void FinishConnect(int error)
    {
        if (error != 0)
            Encrypted = false;
        Notify(Winsock::WM_CONNECTEVENT, Winsock::MakeSelectParam(Winsock::FD_CONNECT, error));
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

    ISocketEvents *Sink = nullptr;
    std::map<TCall, int> Failures;
    int Error = 0;
    int32_t LastHandle = 0;
    TSocket LastSocket = 100;
    std::vector<TInetAddress> Resolved;
    std::vector<std::pair<TInetAddress, int>> Unreachable;
    std::string Sent;
};
