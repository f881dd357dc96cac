#pragma once

#include "session/SocketLayer.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QHostInfo;

// The socket layer's host lookups: a handle and a receiver for each, the
// name resolved by QHostInfo (or answered from a table), the one outcome
// posted, and the addresses kept afterwards for the receiver to read. A
// result for a lookup cancelled meanwhile, or for a layer gone, is dropped.
class THostLookups : public QObject
{
    Q_OBJECT

public:
    // How many delivered lookups keep their addresses; past it the oldest
    // answer is forgotten.
    static constexpr int MaxKeptAnswers = 16;

    // Hands a lookup's outcome (0 or its error) to its receiver.
    using TDeliver = std::function<void(ISocketEvents *receiver, int error)>;
    explicit THostLookups(TDeliver deliver);

    // Starts resolving host for receiver; the handle, never 0. A receiver
    // that asks again is done with its earlier answers.
    int32_t Start(ISocketEvents *receiver, const std::string &host);
    // 0 when the lookup was under way; WSAEALREADY when its outcome was
    // delivered already (its answer is forgotten); WSAEINVAL for a handle
    // never given out.
    int Cancel(int32_t handle);
    // The addresses of a delivered lookup; empty before and after.
    std::vector<TInetAddress> Addresses(int32_t handle) const;
    // Forgets every lookup: none of them is delivered.
    void Clear() { Lookups.clear(); }

    // Names answered from this table instead of the resolver, with these
    // addresses in this order (still later, from the event loop).
    void SetHostTable(std::map<std::string, std::vector<TInetAddress>> table) { HostTable = std::move(table); }

private:
    // Running: asked of the resolver; Posted: the outcome is posted and not
    // yet delivered; Answered: delivered, the addresses kept.
    struct TLookup
    {
        enum TStage { Running, Posted, Answered };
        ISocketEvents *Receiver = nullptr;
        TStage Stage = Running;
        int Error = 0;
        std::vector<TInetAddress> Addresses;
        uint64_t AnsweredAt = 0; // the order of the answers
    };

    void Resolved(int32_t handle, const QHostInfo &info);
    void Finished(int32_t handle, int error, std::vector<TInetAddress> addresses);
    void Deliver(int32_t handle);
    void ForgetOldestAnswerIfTooMany();

    TDeliver DeliverTo;
    std::map<std::string, std::vector<TInetAddress>> HostTable;
    int32_t NextHandle = 1;
    uint64_t AnswerCount = 0;
    std::map<int32_t, TLookup> Lookups;
};
