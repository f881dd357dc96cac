#pragma once

#include <QAbstractSocket>
#include <QHostInfo>

// Windows Sockets error numbers for what the OS and Qt Network report, so the
// user sees the same numbers and names on every platform. 0 means no error.
namespace SocketErrors {

// A POSIX errno value as its Windows Sockets number; 0 when it has none.
int FromErrno(int osError);

// A socket failure reported by Qt, refined by the errno value seen with it
// where Qt folds several causes into one kind (NetworkError, for example,
// stands for unreachable networks and hosts, time-outs and resets alike).
// RemoteHostClosedError without a reset or abort in errno is an orderly
// close and gives 0.
int FromSocketError(QAbstractSocket::SocketError error, int osError);

// A getaddrinfo() result code (EAI_*) as its Windows Sockets number.
int FromResolverError(int gaiError);

// A failed host lookup. Qt reports most resolver failures as UnknownError
// with the resolver's own message, so the message is matched against the
// resolver's texts to recover the cause (try again, no recovery, ...).
int FromLookupError(QHostInfo::HostInfoError error, const QString &errorString);

} // namespace SocketErrors
