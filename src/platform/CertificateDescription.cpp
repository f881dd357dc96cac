/*
 * Turns a Qt certificate and its verification errors into plain strings for display. Both names go
 * through one helper that orders their attributes, both dates through another, and the entry point
 * adds the fingerprint and the error texts.
 */
#include "platform/CertificateDescription.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QSslCertificate>
#include <QSslError>
#include <QStringList>

#include <algorithm>

namespace {

// A certificate's subject or issuer as "CN=..., O=..., C=...": the most
// specific part first, as people read it, then whatever else it names.
std::string DistinguishedName(const QSslCertificate &certificate, bool issuer)
{
    const QList<QByteArray> present = issuer ? certificate.issuerInfoAttributes() : certificate.subjectInfoAttributes();
    QList<QByteArray> ordered;
    // Attributes present as O, C, emailAddress, CN come out as CN, O, C here; emailAddress follows
    // in the next loop.
    for (const char *attribute : {"CN", "OU", "O", "L", "ST", "C"}) {
        if (present.contains(attribute))
            ordered.append(attribute);
    }
    for (const QByteArray &attribute : present) {
        if (!ordered.contains(attribute))
            ordered.append(attribute);
    }
    QStringList parts;
    for (const QByteArray &attribute : ordered) {
        // An attribute can hold several values: two OU entries give "OU=a, OU=b".
        const QStringList values = issuer ? certificate.issuerInfo(attribute) : certificate.subjectInfo(attribute);
        for (const QString &value : values)
            parts.append(QString::fromLatin1(attribute) + QLatin1Char('=') + value);
    }
    return parts.join(QStringLiteral(", ")).toStdString();
}

std::string IsoUtc(const QDateTime &time)
{
    // Converting first makes the text end in "Z": 14:00 at +02:00 reads 12:00:00Z. An invalid date
    // gives an empty string.
    return time.toUTC().toString(Qt::ISODate).toStdString();
}

} // namespace

TCertificateInfo DescribeCertificate(const QSslCertificate &certificate, const QList<QSslError> &errors)
{
    TCertificateInfo info;
    if (!certificate.isNull()) {
        info.Subject = DistinguishedName(certificate, false);
        info.Issuer = DistinguishedName(certificate, true);
        info.ValidFrom = IsoUtc(certificate.effectiveDate());
        info.ValidTo = IsoUtc(certificate.expiryDate());
        // 32 digest bytes become 95 characters: 64 hex digits and 31 colons.
        info.Sha256 = certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper().toStdString();
    }
    // The same problem may be reported for several certificates of a chain.
    for (const QSslError &error : errors) {
        // Compared by wording, so different error codes with equal text merge; first-seen order
        // stays.
        const std::string problem = error.errorString().toStdString();
        if (std::find(info.Problems.begin(), info.Problems.end(), problem) == info.Problems.end())
            info.Problems.push_back(problem);
    }
    return info;
}
