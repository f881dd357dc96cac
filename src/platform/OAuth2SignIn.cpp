#include "platform/OAuth2SignIn.h"

#include "platform/OAuth2Pkce.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QTimer>

#include <utility>

TOAuth2SignIn::TOAuth2SignIn(QNetworkAccessManager &network, TOpenBrowser openBrowser, QObject *parent)
    : QObject(parent), Network(network), OpenBrowser(std::move(openBrowser))
{}

TOAuth2SignIn::~TOAuth2SignIn()
{
    Cancel();
}

void TOAuth2SignIn::Start(const TOAuth2Client &client, const QString &loginHint)
{
    Cancel();
    ++Attempt;
    Client = client;
    State = RandomUrlSafeText(16);
    Verifier = RandomUrlSafeText(32);
    Listener = std::make_unique<TLoopbackRedirect>([this](const QUrlQuery &query) { return Redirected(query); });
    if (!Listener->Listen()) {
        Fail("No port on 127.0.0.1 for the sign-in's return: " + Listener->ErrorText().toStdString());
        return;
    }
    RedirectUri = Listener->RedirectUri();

    // Section 4.1.1 with RFC 7636 section 4.3.
    QUrl url = Client.AuthorizationUrl;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), Client.ClientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), RedirectUri);
    if (!Client.Scope.isEmpty())
        query.addQueryItem(QStringLiteral("scope"), Client.Scope);
    query.addQueryItem(QStringLiteral("state"), QString::fromStdString(State));
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromStdString(CodeChallengeS256(Verifier)));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    if (!loginHint.isEmpty())
        query.addQueryItem(QStringLiteral("login_hint"), loginHint);
    url.setQuery(query.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%2B")), QUrl::StrictMode);
    if (!OpenBrowser(url))
        Fail("No browser could be started for the sign-in");
}

void TOAuth2SignIn::Cancel()
{
    if (Listener) {
        Listener->Close();
        // It may be inside its own handler: it goes once that returns.
        Listener.release()->deleteLater();
    }
    if (Exchange) {
        QNetworkReply *reply = Exchange;
        Exchange = nullptr;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
    State.clear();
    Verifier.clear();
    ++Attempt;
}

QString TOAuth2SignIn::Redirected(const QUrlQuery &query)
{
    // RFC 6749 section 10.12: an answer whose state is not ours is no answer.
    if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toStdString() != State || State.empty()) {
        Fail("The sign-in's return did not carry the state it was sent with; it was ignored");
        return QStringLiteral(
            "Pelorin did not take this sign-in: it was not the one it began. You can close this page.");
    }
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (!error.isEmpty() || code.isEmpty()) {
        const QString description = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
        Fail("The provider did not sign in: " +
             (error.isEmpty() ? std::string("no code") : error.left(100).toStdString()) +
             (description.isEmpty() ? std::string() : " (" + description.left(200).toStdString() + ")"));
        return QStringLiteral("The sign-in did not succeed. You can close this page and return to Pelorin.");
    }

    // Section 4.1.3 with RFC 7636 section 4.5.
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("redirect_uri"), RedirectUri);
    form.addQueryItem(QStringLiteral("client_id"), Client.ClientId);
    if (!Client.ClientSecret.isEmpty())
        form.addQueryItem(QStringLiteral("client_secret"), Client.ClientSecret);
    form.addQueryItem(QStringLiteral("code_verifier"), QString::fromStdString(Verifier));
    Exchange = RequestGrant(Network, Client.TokenUrl, form, this, [this](const TOAuth2Grant &grant) {
        Exchange = nullptr;
        Finish(grant);
    });
    return QStringLiteral("Pelorin has the sign-in. You can close this page and return to Pelorin.");
}

void TOAuth2SignIn::Finish(const TOAuth2Grant &grant)
{
    Cancel();
    emit finished(grant);
}

void TOAuth2SignIn::Fail(const std::string &error)
{
    TOAuth2Grant grant;
    grant.Error = error;
    // Never from within Start or the listener's handler.
    QTimer::singleShot(0, this, [this, grant, attempt = Attempt] {
        if (attempt == Attempt)
            Finish(grant);
    });
}
