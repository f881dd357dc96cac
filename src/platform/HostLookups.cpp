#include "platform/HostLookups.h"

#include "platform/SocketErrors.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <array>
#include <limits>

using namespace Winsock;

namespace {

constexpr int WSAEINVAL = 10022;
constexpr int WSAEALREADY = 10037;

} // namespace

THostLookups::THostLookups(TDeliver deliver) : DeliverTo(std::move(deliver)) {}

int32_t THostLookups::Start(ISocketEvents *receiver, const std::string &host)
{
    std::erase_if(Lookups, [receiver](const auto &lookup) {
        return lookup.second.Receiver == receiver && lookup.second.Stage == TLookup::Answered;
    });
    const int32_t handle = NextHandle;
    NextHandle = handle == std::numeric_limits<int32_t>::max() ? 1 : handle + 1;
    TLookup &lookup = Lookups[handle];
    lookup = TLookup{};
    lookup.Receiver = receiver;
    const auto listed = HostTable.find(host);
    if (listed != HostTable.end()) {
        QMetaObject::invokeMethod(
            this, [this, handle, addresses = listed->second] { Finished(handle, 0, addresses); }, Qt::QueuedConnection);
        return handle;
    }
    // The name ends at a zero byte, as a C string would.
    const QString name = QString::fromLatin1(host.c_str());
    // No context object: Qt 6.4 leaks the callback of a lookup whose context
    // is gone or that is aborted, so the callback always runs and checks for
    // itself that the lookups are still there. It runs on this thread.
    QHostInfo::lookupHost(name, [lookups = QPointer<THostLookups>(this), handle](const QHostInfo &info) {
        if (lookups)
            lookups->Resolved(handle, info);
    });
    return handle;
}

int THostLookups::Cancel(int32_t handle)
{
    const auto it = Lookups.find(handle);
    if (it == Lookups.end())
        return handle > 0 && handle < NextHandle ? WSAEALREADY : WSAEINVAL;
    const bool answered = it->second.Stage == TLookup::Answered;
    // Forgetting the handle is enough: a result for it is dropped when it
    // comes. (Qt's own abort would leak the callback in Qt 6.4.)
    Lookups.erase(it);
    return answered ? WSAEALREADY : 0;
}

std::vector<TInetAddress> THostLookups::Addresses(int32_t handle) const
{
    const auto it = Lookups.find(handle);
    if (it == Lookups.end() || it->second.Stage != TLookup::Answered)
        return {};
    return it->second.Addresses;
}

void THostLookups::Resolved(int32_t handle, const QHostInfo &info)
{
    int error = SocketErrors::FromLookupError(info.error(), info.errorString());
    std::vector<TInetAddress> addresses;
    if (error == 0) {
        // Both families, in the resolver's order (which follows RFC 6724's
        // preferences), each address once.
        for (const QHostAddress &address : info.addresses()) {
            TInetAddress found;
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                found = TInetAddress::FromIPv4(address.toIPv4Address());
            } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
                const Q_IPV6ADDR bytes = address.toIPv6Address();
                std::array<uint8_t, 16> copy{};
                std::copy(std::begin(bytes.c), std::end(bytes.c), copy.begin());
                found = TInetAddress::FromIPv6(copy);
            } else {
                continue;
            }
            if (std::find(addresses.begin(), addresses.end(), found) == addresses.end())
                addresses.push_back(found);
        }
        if (addresses.empty())
            error = WSAHOST_NOT_FOUND;
    }
    Finished(handle, error, std::move(addresses));
}

void THostLookups::Finished(int32_t handle, int error, std::vector<TInetAddress> addresses)
{
    const auto it = Lookups.find(handle);
    if (it == Lookups.end() || it->second.Stage != TLookup::Running)
        return;
    TLookup &lookup = it->second;
    lookup.Stage = TLookup::Posted;
    lookup.Error = error;
    lookup.Addresses = std::move(addresses);
    QMetaObject::invokeMethod(
        this, [this, handle] { Deliver(handle); }, Qt::QueuedConnection);
}

// The answer is kept until the lookup is cancelled or its receiver asks
// again; past MaxKeptAnswers the oldest goes, so that receivers that never
// do cannot make the table grow.
void THostLookups::Deliver(int32_t handle)
{
    const auto it = Lookups.find(handle);
    if (it == Lookups.end() || it->second.Stage != TLookup::Posted)
        return; // cancelled, or the library was cleaned up
    TLookup &lookup = it->second;
    lookup.Stage = TLookup::Answered;
    lookup.AnsweredAt = ++AnswerCount;
    ISocketEvents *receiver = lookup.Receiver;
    const int error = lookup.Error;
    ForgetOldestAnswerIfTooMany();
    DeliverTo(receiver, error);
}

void THostLookups::ForgetOldestAnswerIfTooMany()
{
    const auto answered = [](const auto &entry) { return entry.second.Stage == TLookup::Answered; };
    if (std::count_if(Lookups.begin(), Lookups.end(), answered) <= MaxKeptAnswers)
        return;
    auto oldest = Lookups.end();
    for (auto entry = Lookups.begin(); entry != Lookups.end(); ++entry) {
        if (answered(*entry) && (oldest == Lookups.end() || entry->second.AnsweredAt < oldest->second.AnsweredAt))
            oldest = entry;
    }
    Lookups.erase(oldest);
}
