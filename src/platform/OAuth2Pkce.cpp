#include "platform/OAuth2Pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <vector>

namespace {

std::string UrlSafe(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

} // namespace

std::string RandomUrlSafeText(size_t bytes)
{
    std::vector<quint32> words((bytes + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    return UrlSafe(QByteArray(reinterpret_cast<const char *>(words.data()), static_cast<qsizetype>(bytes)));
}

std::string CodeChallengeS256(const std::string &verifier)
{
    return UrlSafe(QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256));
}
