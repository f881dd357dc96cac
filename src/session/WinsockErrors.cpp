/*
 * Turns an error number into a text to show, by one lookup in a fixed table. Most entries give the
 * symbolic Winsock name, some a plain sentence, and 20001 and 20002 carry TLS messages through the
 * same path. A number without an entry still gives a usable text with the number in it, so no
 * input fails.
 */
#include "session/WinsockErrors.h"

#include <unordered_map>

std::string WinsockErrorName(int code)
{
    // Built once, on the first call, and only read after that. The map is hashed, so the order of
    // the entries has no effect on a lookup.
    static const std::unordered_map<int, const char *> names = {
        {10004, "WSAEINTR"},
        {10009, "WSAEBADF"},
        {10013, "WSEACCES"},
        {10014, "WSAEFAULT"},
        {10022, "WSAEINVAL"},
        {10024, "WSAEMFILE"},
        {10035, "WSAEWOULDBLOCK"},
        {10036, "WSAEINPROGRESS"},
        {10037, "WSAEALREADY"},
        {10038, "WSAENOTSOCK"},
        {10039, "WSAEDESTADDRREQ"},
        {10040, "WSAEMSGSIZE"},
        {10041, "WSAEPROTOTYPE"},
        {10042, "WSAENOPROTOOPT"},
        {10043, "WSAEPROTONOSUPPORT"},
        {10044, "WSAESOCKTNOSUPPORT"},
        {10045, "WSAEOPNOTSUPP"},
        {10046, "WSAEPFNOSUPPORT"},
        {10047, "WSAEAFNOSUPPORT"},
        {10048, "WSAEADDRINUSE"},
        {10049, "WSAEADDRNOTAVAIL"},
        {10050, "WSAENETDOWN"},
        {10051, "WSAENETUNREACH"},
        {10052, "WSAENETRESET"},
        {10053, "WSAECONNABORTED"},
        {10054, "WSAECONNRESET"},
        {10055, "WSAENOBUFS"},
        {10056, "WSAEISCONN"},
        {10057, "WSAENOTCONN"},
        {10058, "WSAESHUTDOWN"},
        {10059, "WSAETOOMANYREFS"},
        {10060, "WSAETIMEDOUT"},
        {10061, "Connection refused"},
        {10062, "WSAELOOP"},
        {10063, "WSAENAMETOOLONG"},
        {10064, "WSAEHOSTDOWN"},
        {10065, "Host unreachable"},
        {10091, "WSASYSNOTREADY"},
        {10092, "WSAVERNOTSUPPORTED"},
        {10093, "WSANOTINITIALISED"},
        {20001, "The server did not answer TLS on this port; try STARTTLS or another port"},
        {20002, "The server's certificate is not trusted"},
        {11001, "WSAHOST_NOT_FOUND"},
        {11002, "WSATRY_AGAIN"},
        {11003, "WSANO_RECOVERY"},
        {11004, "Address does not resolve"},
    };
    const auto found = names.find(code);
    // The fallback is a std::string, so the table's C string is converted to one as well. 10060
    // gives "WSAETIMEDOUT"; 10070 has no entry and gives "Winsock - 10070".
    return found != names.end() ? found->second : "Winsock - " + std::to_string(code);
}
