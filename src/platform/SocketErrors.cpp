/*
 * Translates errno values, Qt socket errors and resolver results into Winsock numbers, using
 * switch tables that keep no state. FromErrno is the base table; FromSocketError turns to it where
 * Qt's error kind is too coarse, after checking that the errno value fits the failure.
 * FromLookupError works backwards from a message text to an EAI_* code and hands that to
 * FromResolverError.
 */
#include "platform/SocketErrors.h"

#include <cerrno>
#include <netdb.h>

namespace SocketErrors {

// The result 0 covers both "no error" and "no number for this value", so a caller that already
// knows something failed has to supply its own fallback.
int FromErrno(int osError)
{
    switch (osError) {
    case 0:
        return 0;
    case EINTR:
        return 10004;
    case EBADF:
        return 10009;
    case EACCES:
    case EPERM:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
    case ENFILE:
        return 10024;
    // On Linux EAGAIN has the same value, so it arrives here too; a separate case for it would not
    // compile.
    case EWOULDBLOCK:
        return 10035;
    case EINPROGRESS:
        return 10036;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
        return 10038;
    case EDESTADDRREQ:
        return 10039;
    case EMSGSIZE:
        return 10040;
    case EPROTOTYPE:
        return 10041;
    case ENOPROTOOPT:
        return 10042;
    case EPROTONOSUPPORT:
        return 10043;
    case ESOCKTNOSUPPORT:
        return 10044;
    case EOPNOTSUPP:
        return 10045;
    case EPFNOSUPPORT:
        return 10046;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
    case EPIPE: // writing to a connection the peer has reset
        return 10054;
    case ENOBUFS:
    case ENOMEM:
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case ESHUTDOWN:
        return 10058;
    case ETOOMANYREFS:
        return 10059;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case ELOOP:
        return 10062;
    case ENAMETOOLONG:
        return 10063;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return 10065;
    default:
        return 0;
    }
}

namespace {

// errno values that can explain a failure of an established or starting
// connection. Any other value seen with such a failure is stale (left by an
// unrelated call) and must not be reported, least of all EAGAIN, which would
// read as "try later".
bool IsConnectionErrno(int osError)
{
    // Each value accepted here needs a case in FromErrno as well, or FromSocketError would report
    // a real failure as 0.
    switch (osError) {
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case EPIPE:
    case ETIMEDOUT:
    case ECONNREFUSED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case EADDRINUSE:
    case EADDRNOTAVAIL:
    case ENOTCONN:
    case ESHUTDOWN:
    case ENOBUFS:
    case EACCES:
    case EPERM:
        return true;
    default:
        return false;
    }
}

// Stands in when no better cause is known; being nonzero, it keeps a failure from looking like
// success.
constexpr int NetworkDown = 10050;

} // namespace

int FromSocketError(QAbstractSocket::SocketError error, int osError)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionRefusedError:
        return 10061;
    case QAbstractSocket::RemoteHostClosedError:
        // The errno value decides between a broken connection and an orderly close: EPIPE gives
        // 10054, while a leftover EAGAIN gives 0 rather than 10035.
        switch (osError) {
        case ECONNRESET:
        case EPIPE:
        case ECONNABORTED:
        case ETIMEDOUT:
        case ENETRESET:
            return FromErrno(osError);
        default:
            return 0;
        }
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::ProxyNotFoundError:
        return 11001;
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return 10013;
    case QAbstractSocket::SocketResourceError:
        // Running out of descriptors, for the process or the system, is told apart from a lack of
        // buffers or memory.
        return osError == EMFILE || osError == ENFILE ? 10024 : 10055;
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return 10060;
    case QAbstractSocket::DatagramTooLargeError:
        return 10040;
    case QAbstractSocket::AddressInUseError:
        return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045;
    case QAbstractSocket::UnfinishedSocketOperationError:
        return 10036;
    case QAbstractSocket::ProxyConnectionClosedError:
        return 10054;
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return 10053;
    case QAbstractSocket::OperationError:
        return 10022;
    case QAbstractSocket::TemporaryError:
        return 10035;
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::UnknownSocketError:
        // With EHOSTUNREACH this gives 10065; with EAGAIN, which the filter rejects, it gives
        // 10050.
        return IsConnectionErrno(osError) ? FromErrno(osError) : NetworkDown;
    }
    // The switch has no default, so a compiler can warn about an error kind it does not list; such
    // a value ends here.
    return NetworkDown;
}

int FromResolverError(int gaiError)
{
    switch (gaiError) {
    case 0:
        return 0;
    case EAI_NONAME:
        return 11001;
    case EAI_AGAIN:
        return 11002;
    // EAI_SYSTEM leaves the actual cause in errno, which is not passed in, so only the general
    // failure can be given.
    case EAI_FAIL:
    case EAI_SYSTEM:
        return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return 11004;
#endif
    case EAI_MEMORY:
        return 10055;
    case EAI_FAMILY:
        return 10047;
    case EAI_SOCKTYPE:
        return 10044;
    case EAI_SERVICE:
        return 10109; // WSATYPE_NOT_FOUND
    case EAI_BADFLAGS:
        return 10022;
    // Unlike FromErrno, an unknown code still yields a nonzero number.
    default:
        return 11003;
    }
}

int FromLookupError(QHostInfo::HostInfoError error, const QString &errorString)
{
    switch (error) {
    case QHostInfo::NoError:
        return 0;
    case QHostInfo::HostNotFound:
        return 11001;
    case QHostInfo::UnknownError:
        break;
    }
    // UnknownError carries no code, so these are the codes whose texts are tried, in this order;
    // the first match wins.
    static constexpr int Candidates[] = {
        EAI_AGAIN,      EAI_FAIL,     EAI_SYSTEM,  EAI_MEMORY,   EAI_NONAME,
        EAI_FAMILY,     EAI_SOCKTYPE, EAI_SERVICE, EAI_BADFLAGS,
#ifdef EAI_NODATA
        EAI_NODATA,
#endif
#ifdef EAI_ADDRFAMILY
        EAI_ADDRFAMILY,
#endif
    };
    for (int code : Candidates) {
        // The match is exact and gai_strerror may translate its texts, so a locale change since
        // the lookup makes it miss. The text of EAI_AGAIN leads to 11002.
        if (errorString == QString::fromLocal8Bit(gai_strerror(code)))
            return FromResolverError(code);
    }
    return 11003; // a failure the resolver cannot recover from
}

} // namespace SocketErrors
