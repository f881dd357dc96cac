#include "platform/OAuth2Grant.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <utility>

namespace {

// How long a token endpoint may take to answer, and how much it may say:
// a token answer is a few KiB.
constexpr int TransferTimeoutMs = 30000;
constexpr qint64 MaxAnswerSize = 1024 * 1024;

// application/x-www-form-urlencoded (RFC 6749 appendix B): everything but
// the unreserved characters escaped, '+' and '/' of a code too.
QByteArray FormBody(const QUrlQuery &form)
{
    QByteArray body;
    for (const auto &[key, value] : form.queryItems(QUrl::FullyDecoded)) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

} // namespace

TOAuth2Grant ReadGrant(int httpStatus, const QByteArray &body)
{
    TOAuth2Grant grant;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const QJsonObject object = document.object();
    if (httpStatus != 200) {
        // Section 5.2: {"error": "invalid_grant", "error_description": ...}
        const QString error = object.value(QLatin1String("error")).toString();
        const QString description = object.value(QLatin1String("error_description")).toString();
        grant.Refused = error == QLatin1String("invalid_grant");
        grant.Error = "The token endpoint refused (HTTP " + std::to_string(httpStatus) + ")";
        if (!error.isEmpty())
            grant.Error += ": " + error.left(100).toStdString();
        if (!description.isEmpty())
            grant.Error += " (" + description.left(200).toStdString() + ")";
        return grant;
    }
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        grant.Error = "The token endpoint's answer is no JSON object";
        return grant;
    }
    const QJsonValue access = object.value(QLatin1String("access_token"));
    const QString type = object.value(QLatin1String("token_type")).toString();
    if (!access.isString() || access.toString().isEmpty()) {
        grant.Error = "The token endpoint's answer holds no access token";
        return grant;
    }
    if (type.compare(QLatin1String("Bearer"), Qt::CaseInsensitive) != 0) {
        grant.Error = "The token endpoint gave a token of type \"" + type.left(40).toStdString() + "\", not Bearer";
        return grant;
    }
    grant.Ok = true;
    grant.AccessToken = access.toString().toStdString();
    grant.RefreshToken = object.value(QLatin1String("refresh_token")).toString().toStdString();
    // Section 5.1 makes expires_in recommended only; without it the token
    // is taken as good for an hour, and a refusal renews it sooner.
    const double expiresIn = object.value(QLatin1String("expires_in")).toDouble(3600);
    grant.ExpiresIn = std::chrono::seconds(static_cast<long long>(std::clamp(expiresIn, 0.0, 366.0 * 24 * 3600)));
    return grant;
}

QNetworkReply *RequestGrant(QNetworkAccessManager &network, const QUrl &tokenUrl, const QUrlQuery &form,
                            const QObject *context, std::function<void(const TOAuth2Grant &)> done)
{
    QNetworkRequest request(tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(TransferTimeoutMs);
    QNetworkReply *reply = network.post(request, FormBody(form));
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxAnswerSize)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0) {
            TOAuth2Grant grant;
            grant.Error = "The token endpoint did not answer: " + reply->errorString().toStdString();
            done(grant);
            return;
        }
        done(ReadGrant(status, reply->readAll()));
    });
    return reply;
}
