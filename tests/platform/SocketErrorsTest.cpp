#include "platform/SocketErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>

namespace {

struct TSocketErrorCase
{
    const char *Name;
    QAbstractSocket::SocketError Error;
    int OsError;
    int Expected;
};

// What the user is shown for each way a connection can fail; NetworkError
// and a remote close are told apart by errno, and an errno that cannot
// belong to the failure (left over from an earlier call) is not believed.
const TSocketErrorCase SocketErrorCases[] = {
    {"refused", QAbstractSocket::ConnectionRefusedError, ECONNREFUSED, 10061},
    {"refused, errno stale", QAbstractSocket::ConnectionRefusedError, EAGAIN, 10061},
    {"timed out", QAbstractSocket::NetworkError, ETIMEDOUT, 10060},
    {"host unreachable", QAbstractSocket::NetworkError, EHOSTUNREACH, 10065},
    {"network unreachable", QAbstractSocket::NetworkError, ENETUNREACH, 10051},
    {"network down", QAbstractSocket::NetworkError, ENETDOWN, 10050},
    {"host down", QAbstractSocket::NetworkError, EHOSTDOWN, 10064},
    {"network error, errno stale EAGAIN", QAbstractSocket::NetworkError, EAGAIN, 10050},
    {"network error, no errno", QAbstractSocket::NetworkError, 0, 10050},
    {"orderly close", QAbstractSocket::RemoteHostClosedError, 0, 0},
    {"orderly close, errno stale", QAbstractSocket::RemoteHostClosedError, EAGAIN, 0},
    {"reset", QAbstractSocket::RemoteHostClosedError, ECONNRESET, 10054},
    {"write after reset", QAbstractSocket::RemoteHostClosedError, EPIPE, 10054},
    {"aborted", QAbstractSocket::RemoteHostClosedError, ECONNABORTED, 10053},
    {"socket timeout", QAbstractSocket::SocketTimeoutError, 0, 10060},
    {"access", QAbstractSocket::SocketAccessError, EACCES, 10013},
    {"too many files", QAbstractSocket::SocketResourceError, EMFILE, 10024},
    {"no buffers", QAbstractSocket::SocketResourceError, ENOBUFS, 10055},
    {"address in use", QAbstractSocket::AddressInUseError, EADDRINUSE, 10048},
    {"address not available", QAbstractSocket::SocketAddressNotAvailableError, EADDRNOTAVAIL, 10049},
    {"host not found", QAbstractSocket::HostNotFoundError, 0, 11001},
    {"unknown with errno", QAbstractSocket::UnknownSocketError, ECONNRESET, 10054},
    {"unknown without errno", QAbstractSocket::UnknownSocketError, 0, 10050},
};

TEST(SocketErrors, QtSocketErrorsMapToWinsockNumbers)
{
    for (const TSocketErrorCase &c : SocketErrorCases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SocketErrors::FromSocketError(c.Error, c.OsError), c.Expected);
    }
}

TEST(SocketErrors, ErrnoValuesMapToWinsockNumbers)
{
    const std::pair<int, int> cases[] = {
        {0, 0},
        {EINTR, 10004},
        {EACCES, 10013},
        {EINVAL, 10022},
        {EAGAIN, 10035},
        {EINPROGRESS, 10036},
        {ENOTSOCK, 10038},
        {EADDRINUSE, 10048},
        {ENETUNREACH, 10051},
        {ECONNRESET, 10054},
        {ENOTCONN, 10057},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {EHOSTUNREACH, 10065},
        {ENOENT, 0},
    };
    for (const auto &[osError, expected] : cases) {
        SCOPED_TRACE(osError);
        EXPECT_EQ(SocketErrors::FromErrno(osError), expected);
    }
}

TEST(SocketErrors, ResolverFailuresMapToWinsockNumbers)
{
    EXPECT_EQ(SocketErrors::FromResolverError(0), 0);
    EXPECT_EQ(SocketErrors::FromResolverError(EAI_NONAME), 11001);
    EXPECT_EQ(SocketErrors::FromResolverError(EAI_AGAIN), 11002);
    EXPECT_EQ(SocketErrors::FromResolverError(EAI_FAIL), 11003);
    EXPECT_EQ(SocketErrors::FromResolverError(EAI_MEMORY), 10055);
}

// Qt hands on the resolver's own message for everything but "not found".
TEST(SocketErrors, LookupFailuresAreToldApartByTheResolverMessage)
{
    const auto message = [](int gaiError) { return QString::fromLocal8Bit(gai_strerror(gaiError)); };
    EXPECT_EQ(SocketErrors::FromLookupError(QHostInfo::NoError, QString()), 0);
    EXPECT_EQ(SocketErrors::FromLookupError(QHostInfo::HostNotFound, "Host not found"), 11001);
    EXPECT_EQ(SocketErrors::FromLookupError(QHostInfo::UnknownError, message(EAI_AGAIN)), 11002);
    EXPECT_EQ(SocketErrors::FromLookupError(QHostInfo::UnknownError, message(EAI_FAIL)), 11003);
    EXPECT_EQ(SocketErrors::FromLookupError(QHostInfo::UnknownError, "Unknown address type"), 11003);
}

} // namespace
