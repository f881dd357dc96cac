#pragma once

#include <QAbstractSocket>

// What the socket layer asks of the kernel socket under a connected Qt
// socket, around Qt: both leave errno as it was.
namespace KernelSocket {

// Acknowledge the next segments at once instead of after the delayed-ACK
// timer; Linux clears this after a while, so it is set again each time the
// socket has read from the kernel.
// A server that sends a reply in several small segments (Nagle on its side)
// would otherwise wait ~40 ms for each ACK.
void ArmQuickAck(QAbstractSocket &socket);

// Writes what the kernel takes at once; 0 when it takes nothing or fails,
// which leaves the bytes and any error to the socket's own write path.
int SendDirect(QAbstractSocket &socket, const char *data, int length);

} // namespace KernelSocket
