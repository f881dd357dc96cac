#include "platform/KernelSocket.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace KernelSocket {

void ArmQuickAck(QAbstractSocket &socket)
{
#ifdef TCP_QUICKACK
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return;
    const int one = 1;
    const int saved = errno;
    setsockopt(static_cast<int>(descriptor), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    errno = saved;
#else
    (void)socket;
#endif
}

int SendDirect(QAbstractSocket &socket, const char *data, int length)
{
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return 0;
    const int saved = errno;
    ssize_t sent;
    do
        sent = send(static_cast<int>(descriptor), data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    errno = saved;
    return sent > 0 ? static_cast<int>(sent) : 0;
}

} // namespace KernelSocket
