#include "platform/TokenKeeper.h"

#include "session/ServerAddress.h"

#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

// A token with less time left is refreshed before it is given out.
constexpr std::chrono::seconds RefreshAhead{60};

} // namespace

TTokenKeeper::TTokenKeeper(ICredentialsSource &passwords, IPasswordVault *vault, QNetworkAccessManager &network,
                           TOAuth2SignIn::TOpenBrowser openBrowser)
    : Passwords(passwords), Vault(vault), Network(network), Flow(network, std::move(openBrowser)),
      Now([] { return std::chrono::steady_clock::now(); })
{
    connect(&Flow, &TOAuth2SignIn::finished, this, &TTokenKeeper::SignedIn);
}

void TTokenKeeper::RequestPassword(const TAccount &account, TAnswered answered)
{
    Passwords.RequestPassword(account, std::move(answered));
}

QString TTokenKeeper::KeyOf(const TAccount &account)
{
    return QStringLiteral("oauth2:%1:%2")
        .arg(QString::fromStdString(account.Provider), QString::fromStdString(account.User));
}

std::string TTokenKeeper::Unavailable(const TAccount &account) const
{
    const TProviderPreset *preset = Presets ? Presets->Find(account.Provider) : nullptr;
    if (!preset || !preset->Accepts(TLoginMethod::OAuth2))
        return "The account's provider does not sign in with OAuth2";
    if (preset->ClientId.empty())
        return preset->Name + " signs in with OAuth2 only with a client id, and none is set: register Pelorin with " +
               preset->Name + " as a desktop application and put its id as client_id under [" + preset->Id +
               "] in a file in ~/.config/Pelorin/providers/";
    return {};
}

std::string TTokenKeeper::ServerRefused(const TAccount &account) const
{
    const TProviderPreset *preset = Presets ? Presets->Find(account.Provider) : nullptr;
    if (!preset)
        return {};
    const std::string ours = SplitServerField(preset->Server).Host;
    const std::string theirs = SplitServerField(account.Server).Host;
    const auto sameLetter = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
    if (std::ranges::equal(ours, theirs, sameLetter))
        return {};
    return "The OAuth2 sign-in of " + preset->Name + " is for " + ours + ", not for " +
           (theirs.empty() ? std::string("an account without a server") : theirs);
}

std::optional<TOAuth2Client> TTokenKeeper::ClientOrAnswer()
{
    if (const std::string why = Unavailable(Account); !why.empty()) {
        AnswerAll(TToken{std::nullopt, why, true});
        return std::nullopt;
    }
    const TProviderPreset &preset = *Presets->Find(Account.Provider);
    return TOAuth2Client{QUrl(QString::fromStdString(preset.AuthorizationUrl)),
                         QUrl(QString::fromStdString(preset.TokenUrl)), QString::fromStdString(preset.Scope),
                         QString::fromStdString(preset.ClientId), QString::fromStdString(preset.ClientSecret)};
}

void TTokenKeeper::Select(const TAccount &account)
{
    const QString key = KeyOf(account);
    if (key == Key) {
        Account = account;
        return;
    }
    CancelSignIn();
    ++Generation;
    if (Refreshing)
        Refreshing->abort();
    // The aborted reply goes later; a request for this account must not wait for it.
    Refreshing = nullptr;
    Account = account;
    Key = key;
    AccessToken.reset();
    RefreshToken.reset();
    RefreshTokenRead = false;
    Reading = false;
}

void TTokenKeeper::RequestToken(const TAccount &account, bool renew, TTokenAnswered answered)
{
    Ask(account, renew, std::move(answered), true);
}

void TTokenKeeper::RequestTokenQuietly(const TAccount &account, bool renew, TTokenAnswered answered)
{
    // The keeper holds one account's tokens: taking another's in hand now
    // would end what is under way for the first.
    if (KeyOf(account) != Key && (Flow.Running() || Refreshing || Reading || !Waiting.empty())) {
        answered(TToken{std::nullopt, "Another account's OAuth2 sign-in is under way"});
        return;
    }
    Ask(account, renew, std::move(answered), false);
}

void TTokenKeeper::Ask(const TAccount &account, bool renew, TTokenAnswered answered, bool mayAskUser)
{
    // A token opens the mailbox at its provider's server only: another
    // server the account names gets none, and what is under way stays.
    std::string why = Unavailable(account);
    if (why.empty())
        why = ServerRefused(account);
    if (!why.empty()) {
        answered(TToken{std::nullopt, why, true});
        return;
    }
    Select(account);
    // The server refused the token last given: the next one must be new.
    if (renew)
        AccessToken.reset();
    Waiting.push_back({std::move(answered), mayAskUser});
    if (Reading || Refreshing || Flow.Running())
        return;
    Step();
}

void TTokenKeeper::Step()
{
    if (Waiting.empty())
        return;
    if (AccessToken && Expires - Now() > RefreshAhead) {
        AnswerAll(TToken{AccessToken, {}});
        return;
    }
    if (RefreshToken) {
        Refresh();
        return;
    }
    if (!RefreshTokenRead && Vault) {
        Reading = true;
        Vault->Read(Key, this, [this, generation = Generation](const TVaultAnswer &answer) {
            if (generation != Generation)
                return;
            Reading = false;
            RefreshTokenRead = true;
            if (answer.Status == vsDone && !answer.Password.empty())
                RefreshToken = answer.Password;
            else if (answer.Status == vsFailed)
                emit logLine("The keyring did not answer (" + answer.Reason + "): sign in again");
            Step();
        });
        return;
    }
    StartSignIn();
}

void TTokenKeeper::Refresh()
{
    const std::optional<TOAuth2Client> client = ClientOrAnswer();
    if (!client)
        return;
    // RFC 6749 section 6.
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), QString::fromStdString(*RefreshToken));
    form.addQueryItem(QStringLiteral("client_id"), client->ClientId);
    if (!client->ClientSecret.isEmpty())
        form.addQueryItem(QStringLiteral("client_secret"), client->ClientSecret);
    Refreshing =
        RequestGrant(Network, client->TokenUrl, form, this,
                     [this, generation = Generation](const TOAuth2Grant &grant) { Refreshed(generation, grant); });
}

void TTokenKeeper::Refreshed(uint64_t generation, const TOAuth2Grant &grant)
{
    if (generation != Generation)
        return;
    Refreshing = nullptr;
    if (grant.Ok) {
        AccessToken = grant.AccessToken;
        Expires = Now() + grant.ExpiresIn;
        // A provider may hand out a new refresh token with each refresh.
        if (!grant.RefreshToken.empty() && grant.RefreshToken != RefreshToken)
            Keep(grant.RefreshToken);
        AnswerAll(TToken{AccessToken, {}});
        return;
    }
    if (!grant.Refused) {
        AnswerAll(TToken{std::nullopt, grant.Error});
        return;
    }
    // The provider no longer honours the sign-in: it goes, and the user is asked again.
    emit logLine("The OAuth2 sign-in has ended at the provider: sign in again in the browser");
    RefreshToken.reset();
    if (Vault)
        Vault->Remove(Key, this, [](const TVaultAnswer &) {});
    StartSignIn();
}

void TTokenKeeper::SignIn(const TAccount &account)
{
    Select(account);
    if (std::string why = Unavailable(Account); !why.empty()) {
        emit logLine(why);
        return;
    }
    StartSignIn();
}

void TTokenKeeper::StartSignIn()
{
    const std::optional<TOAuth2Client> client = ClientOrAnswer();
    if (!client)
        return;
    // Those who may not open a browser hear that the user must sign in;
    // with none else waiting, no browser opens. SignIn has nobody waiting.
    const bool anyoneWaited = !Waiting.empty();
    std::vector<TWaiting> quiet;
    for (auto it = Waiting.begin(); it != Waiting.end();) {
        if (it->MayAskUser) {
            ++it;
            continue;
        }
        quiet.push_back(std::move(*it));
        it = Waiting.erase(it);
    }
    const std::string name = Presets->Find(Account.Provider)->Name;
    for (TWaiting &waiting : quiet)
        waiting.Answered(TToken{std::nullopt, "Sign in to " + name + " in Pelorin's window", true});
    if (anyoneWaited && Waiting.empty()) {
        // Another keeper's sign-in (the window's) may keep a refresh token
        // in the keyring meanwhile: the next request reads it again.
        RefreshTokenRead = false;
        return;
    }
    Flow.Start(*client, QString::fromStdString(Account.User));
    emit signInStarted(QString::fromStdString(Presets->Find(Account.Provider)->Name));
}

void TTokenKeeper::SignedIn(const TOAuth2Grant &grant)
{
    emit signInEnded();
    if (!grant.Ok) {
        AnswerAll(TToken{std::nullopt, grant.Error});
        return;
    }
    AccessToken = grant.AccessToken;
    Expires = Now() + grant.ExpiresIn;
    RefreshTokenRead = true;
    if (!grant.RefreshToken.empty())
        Keep(grant.RefreshToken);
    AnswerAll(TToken{AccessToken, {}});
}

void TTokenKeeper::Keep(const std::string &refreshToken)
{
    RefreshToken = refreshToken;
    if (!Vault) {
        emit logLine("No keyring keeps the OAuth2 sign-in: it lasts until Pelorin closes");
        return;
    }
    Vault->Write(Key, refreshToken, this, [this](const TVaultAnswer &answer) {
        if (answer.Status != vsDone)
            emit logLine("The keyring did not keep the OAuth2 sign-in (" + answer.Reason +
                         "): it lasts until Pelorin closes");
    });
}

void TTokenKeeper::CancelSignIn()
{
    if (!Flow.Running())
        return;
    Flow.Cancel();
    emit signInEnded();
    AnswerAll(TToken{std::nullopt, "The sign-in was cancelled"});
}

void TTokenKeeper::SignOut(const TAccount &account)
{
    Select(account);
    CancelSignIn();
    ++Generation;
    if (Refreshing)
        Refreshing->abort();
    Refreshing = nullptr;
    Reading = false;
    AccessToken.reset();
    RefreshToken.reset();
    RefreshTokenRead = true;
    AnswerAll(TToken{std::nullopt, "Signed out"});
    if (Vault)
        Vault->Remove(Key, this, [this](const TVaultAnswer &answer) {
            if (answer.Status == vsFailed)
                emit logLine("The keyring did not remove the OAuth2 sign-in (" + answer.Reason + ")");
        });
    emit logLine("Signed out: the OAuth2 sign-in is removed from the keyring");
}

void TTokenKeeper::AnswerAll(const TToken &token)
{
    // An answer may ask again: it goes to a fresh list.
    std::vector<TWaiting> waiting = std::move(Waiting);
    Waiting.clear();
    for (TWaiting &entry : waiting)
        entry.Answered(token);
}
