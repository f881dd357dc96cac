#pragma once

#include "session/SocketLayer.h"

#include <QList>

class QSslCertificate;
class QSslError;

// A peer's certificate as a user can judge it: subject and issuer with the
// most specific part first, the validity in ISO 8601 UTC, the SHA-256
// fingerprint, and the verification errors in plain words, each once. A null
// certificate leaves the fields empty and still lists the errors.
TCertificateInfo DescribeCertificate(const QSslCertificate &certificate, const QList<QSslError> &errors);
