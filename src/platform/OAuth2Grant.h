#pragma once

#include <QByteArray>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

// What a token endpoint answered (RFC 6749 sections 5.1 and 5.2).
struct TOAuth2Grant
{
    bool Ok = false;
    std::string AccessToken;
    // Empty when the server keeps the one it gave before.
    std::string RefreshToken;
    std::chrono::seconds ExpiresIn{0};
    // The server refused the grant itself (invalid_grant: the refresh token
    // was revoked or ran out): only a new sign-in helps.
    bool Refused = false;
    std::string Error;
};

// Reads a token endpoint's answer: its HTTP status and JSON body.
TOAuth2Grant ReadGrant(int httpStatus, const QByteArray &body);

// POSTs form to the token endpoint; done is called once, later, on the
// thread of network, unless context is gone first. The reply may be
// aborted (done then gets an error).
QNetworkReply *RequestGrant(QNetworkAccessManager &network, const QUrl &tokenUrl, const QUrlQuery &form,
                            const QObject *context, std::function<void(const TOAuth2Grant &)> done);
