#pragma once

#include "platform/LoopbackRedirect.h"
#include "platform/OAuth2Grant.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QNetworkAccessManager;

// The client this program is at an authorization server.
struct TOAuth2Client
{
    QUrl AuthorizationUrl;
    QUrl TokenUrl;
    QString Scope;
    QString ClientId;
    QString ClientSecret;
};

// One OAuth2 sign-in in the user's browser: the authorization code grant
// (RFC 6749 section 4.1) with PKCE (RFC 7636, S256) for a native app (RFC
// 8252): the browser is sent to the authorization endpoint, the provider
// brings it back to a listener on 127.0.0.1, and the code is exchanged for
// tokens. The state value and the code verifier come from the system's
// cryptographic random source.
class TOAuth2SignIn : public QObject
{
    Q_OBJECT

public:
    // Opens a URL in the user's browser; false when none could be started.
    using TOpenBrowser = std::function<bool(const QUrl &url)>;

    TOAuth2SignIn(QNetworkAccessManager &network, TOpenBrowser openBrowser, QObject *parent = nullptr);
    ~TOAuth2SignIn() override;

    // Begins a sign-in (one that runs is ended first); finished comes later,
    // never from within this call. loginHint is the user name, for the
    // provider's page.
    void Start(const TOAuth2Client &client, const QString &loginHint);
    // Ends the sign-in that runs without a finished signal: the listener
    // closes, a token request is aborted, nothing is kept.
    void Cancel();
    bool Running() const { return Listener != nullptr || Exchange; }

signals:
    void finished(const TOAuth2Grant &grant);

private:
    QString Redirected(const QUrlQuery &query);
    void Finish(const TOAuth2Grant &grant);
    void Fail(const std::string &error);

    QNetworkAccessManager &Network;
    TOpenBrowser OpenBrowser;
    TOAuth2Client Client;
    std::string State;
    std::string Verifier;
    QString RedirectUri;
    std::unique_ptr<TLoopbackRedirect> Listener;
    QPointer<QNetworkReply> Exchange;
    // Counts sign-ins begun and ended: a failure posted for one that has
    // ended since is dropped.
    uint64_t Attempt = 0;
};
