#include "session/LoginChoice.h"

#include "session/Capabilities.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// The SASL mechanisms CAPA listed (RFC 2449 section 6.3, RFC 5034 section
// 6), in upper case.
std::vector<std::string> SaslMechanisms(const TCapabilities &capabilities)
{
    std::vector<std::string> mechanisms = capabilities.Arguments("SASL").value_or(std::vector<std::string>());
    for (std::string &mechanism : mechanisms)
        std::transform(mechanism.begin(), mechanism.end(), mechanism.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return mechanisms;
}

// The first of wanted that is offered, or empty.
std::string FirstOffered(const std::vector<std::string> &offered, std::initializer_list<const char *> wanted)
{
    for (const char *mechanism : wanted)
        if (std::find(offered.begin(), offered.end(), mechanism) != offered.end())
            return mechanism;
    return {};
}

std::string OfferedText(const std::vector<std::string> &offered)
{
    if (offered.empty())
        return "USER and PASS only";
    std::string text;
    for (const std::string &mechanism : offered)
        text += (text.empty() ? "" : ", ") + mechanism;
    return text;
}

TLoginChoice Sasl(std::string mechanism)
{
    return {TLoginChoice::Sasl, std::move(mechanism), {}};
}

TLoginChoice NotOffered(const std::string &what, const std::vector<std::string> &offered)
{
    return {TLoginChoice::Refused,
            {},
            "The server does not offer " + what + " sign-in (it offers: " + OfferedText(offered) + ")"};
}

// A password goes as PLAIN or LOGIN where the server lists them, else as
// USER and PASS, which every POP3 server knows (RFC 1939 section 7).
TLoginChoice WithPassword(const std::vector<std::string> &offered)
{
    const std::string mechanism = FirstOffered(offered, {"PLAIN", "LOGIN"});
    if (mechanism.empty())
        return {TLoginChoice::UserPass, {}, {}};
    return Sasl(mechanism);
}

} // namespace

TLoginChoice ChooseLogin(const TAccount &account, const TLoginOffer &offer)
{
    const std::vector<std::string> offered = SaslMechanisms(offer.Capabilities);
    const std::string scram = FirstOffered(offered, {"SCRAM-SHA-256", "SCRAM-SHA-1"});
    // OAUTHBEARER is the standard form (RFC 7628); XOAUTH2 its forerunner.
    const std::string oauth = FirstOffered(offered, {"OAUTHBEARER", "XOAUTH2"});
    switch (account.Login) {
    case TLoginMethod::Automatic:
        if (account.ProviderWantsOAuth2)
            return oauth.empty() ? NotOffered("OAuth2", offered) : Sasl(oauth);
        return scram.empty() ? WithPassword(offered) : Sasl(scram);
    case TLoginMethod::Password:
        return WithPassword(offered);
    case TLoginMethod::Scram:
        return scram.empty() ? NotOffered("SCRAM-SHA-256", offered) : Sasl(scram);
    case TLoginMethod::OAuth2:
        return oauth.empty() ? NotOffered("OAuth2", offered) : Sasl(oauth);
    case TLoginMethod::Apop:
        // APOP rests on MD5 of the password: only where TLS hides it.
        if (!offer.Encrypted)
            return {TLoginChoice::Refused, {}, "APOP sign-in is used only over TLS: choose TLS or STARTTLS"};
        if (offer.ApopTimestamp.empty())
            return {
                TLoginChoice::Refused, {}, "The server does not offer APOP sign-in (its greeting has no timestamp)"};
        return {TLoginChoice::Apop, {}, {}};
    }
    return WithPassword(offered);
}

// RFC 1939 section 7: msg-id of RFC 822 in angle brackets, at the end of
// the greeting's text.
std::string ApopTimestamp(const std::string &greeting)
{
    const size_t close = greeting.rfind('>');
    if (close == std::string::npos)
        return {};
    const size_t open = greeting.rfind('<', close);
    if (open == std::string::npos)
        return {};
    const std::string stamp = greeting.substr(open, close - open + 1);
    if (stamp.find('@') == std::string::npos || stamp.size() > 256)
        return {};
    for (const char c : stamp)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return {};
    return stamp;
}
