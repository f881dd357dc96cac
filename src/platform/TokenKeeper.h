#pragma once

#include "platform/OAuth2Grant.h"
#include "platform/OAuth2SignIn.h"
#include "platform/PasswordVault.h"
#include "session/CredentialsSource.h"
#include "session/ProviderPresets.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QNetworkAccessManager;

// The OAuth2 tokens of the account: the refresh token in the keyring under
// "oauth2:<provider>:<user>" (never in the settings file), the access token
// in memory only. A token is refreshed when it has less than a minute left
// and once more when the server refused it; a refresh the provider refuses
// starts a new sign-in in the browser, unless the token was asked for
// quietly. A token goes only to an account whose server is the provider's. A password is asked of the password source
// it was given.
class TTokenKeeper : public QObject, public ICredentialsSource
{
    Q_OBJECT

public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    // vault may be null: the sign-in then lasts as long as the program.
    TTokenKeeper(ICredentialsSource &passwords, IPasswordVault *vault, QNetworkAccessManager &network,
                 TOAuth2SignIn::TOpenBrowser openBrowser);

    // The presets that name each account's provider; they outlive the keeper.
    void SetPresets(const TProviderPresets *presets) { Presets = presets; }
    void SetClock(TClock clock) { Now = std::move(clock); }

    void RequestPassword(const TAccount &account, TAnswered answered) override;
    void RequestToken(const TAccount &account, bool renew, TTokenAnswered answered) override;
    // The kept or refreshed token; where only a sign-in in the browser can
    // give one, none, with NeedsUser. Another account's sign-in or refresh
    // under way is left alone: no token, to be asked again later.
    void RequestTokenQuietly(const TAccount &account, bool renew, TTokenAnswered answered) override;

    // Why the account cannot sign in through OAuth2 (no such provider, no
    // client id), or "" when it can.
    std::string Unavailable(const TAccount &account) const;
    // Why the account's server may not be given the provider's token (its
    // host is not the one the provider's preset names), or "" when it may.
    std::string ServerRefused(const TAccount &account) const;
    // A sign-in in the browser now, whatever tokens there are.
    void SignIn(const TAccount &account);
    // Ends the browser's sign-in: nothing of it is kept, and whoever waits
    // for a token hears that it was cancelled.
    void CancelSignIn();
    // Forgets the account's tokens and removes the refresh token from the keyring.
    void SignOut(const TAccount &account);
    bool SigningIn() const { return Flow.Running(); }

signals:
    // The browser was sent to the provider's page; the window shows it.
    void signInStarted(const QString &provider);
    void signInEnded();
    // A line for the log; it never holds a token.
    void logLine(const std::string &line);

private:
    static QString KeyOf(const TAccount &account);
    void Ask(const TAccount &account, bool renew, TTokenAnswered answered, bool mayAskUser);
    // Takes the account's tokens in hand (dropping another account's).
    void Select(const TAccount &account);
    // The next step towards a token for those who wait.
    void Step();
    void Refresh();
    void Refreshed(uint64_t generation, const TOAuth2Grant &grant);
    void StartSignIn();
    void SignedIn(const TOAuth2Grant &grant);
    void Keep(const std::string &refreshToken);
    void AnswerAll(const TToken &token);
    // The account's client at its provider; without one, those who wait
    // hear why.
    std::optional<TOAuth2Client> ClientOrAnswer();

    ICredentialsSource &Passwords;
    IPasswordVault *Vault;
    QNetworkAccessManager &Network;
    TOAuth2SignIn Flow;
    const TProviderPresets *Presets = nullptr;
    TClock Now;

    TAccount Account;
    QString Key;
    std::optional<std::string> AccessToken;
    std::chrono::steady_clock::time_point Expires;
    std::optional<std::string> RefreshToken;
    // The keyring was asked for the refresh token (or there is none).
    bool RefreshTokenRead = false;
    bool Reading = false;
    QPointer<QNetworkReply> Refreshing;
    struct TWaiting
    {
        TTokenAnswered Answered;
        // A browser may be opened for it.
        bool MayAskUser = true;
    };
    std::vector<TWaiting> Waiting;
    // Counts changes of account and sign-outs: an answer for an earlier one is dropped.
    uint64_t Generation = 0;
};
