#pragma once

#include "session/Account.h"
#include "session/SecurityMode.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

// A mail provider as a preset file describes it: where its POP3 server is,
// how one signs in there, and for OAuth2 its authorization server.
struct TProviderPreset
{
    std::string Id;   // the section's name, e.g. "gmail"
    std::string Name; // as the window lists it
    // The domains of the user names it serves, in lower case.
    std::vector<std::string> Domains;
    // False for a provider that offers no POP3 at all: Notes then say so.
    bool OffersPop3 = true;
    std::string Server; // "host:port"
    TSecurity Security = secTls;
    // The methods it accepts, the one to take first in front.
    std::vector<TLoginMethod> Logins;
    // OAuth2 (RFC 6749, RFC 8252): the endpoints, the scope, and the client
    // this program is registered as there (empty until a user or packager
    // fills it in). A secret of a desktop client is no secret (RFC 8252
    // section 8.5); some providers still ask for it.
    std::string AuthorizationUrl;
    std::string TokenUrl;
    std::string Scope;
    std::string ClientId;
    std::string ClientSecret;
    // What the user has to know or do at the provider, shown in the window.
    std::string Notes;

    bool Accepts(TLoginMethod method) const;
    // The provider signs in through OAuth2 when it can: OAuth2 is its first
    // method and a client id is there, or it is its only method.
    bool WantsOAuth2() const;
    // The Login choice a preset fills: its first method, passing over OAuth2
    // while there is no client id and another method to take.
    TLoginMethod PreferredLogin() const;
};

// The presets of one or more files of this form:
//
//   # a comment
//   [gmail]
//   name = Gmail
//   domains = gmail.com googlemail.com
//   server = pop.gmail.com:995
//   security = TLS
//   login = OAuth2 Password
//   authorization = https://accounts.google.com/o/oauth2/v2/auth
//   ...
//
// A later file's section with the id of a known preset changes only the keys
// it gives (a user's client_id for an installed preset); any other section
// is a preset of its own. A section with a fault is skipped whole and its
// fault is listed; the earlier form of that preset, if any, stays.
class TProviderPresets
{
public:
    // origin names the file in the errors ("providers.ini:12: ...").
    void AddFile(std::string_view text, const std::string &origin);
    // A fault of a file as a whole (cannot be read, too large).
    void AddError(std::string error) { FErrors.push_back(std::move(error)); }

    const std::vector<TProviderPreset> &Presets() const { return FPresets; }
    const std::vector<std::string> &Errors() const { return FErrors; }
    // nullptr when there is none of that id.
    const TProviderPreset *Find(std::string_view id) const;
    // The preset that serves the domain of user ("name@domain"), or nullptr.
    const TProviderPreset *ForUser(std::string_view user) const;
    // Whether the preset of this id signs in through OAuth2 (false for none):
    // an account's ProviderWantsOAuth2.
    bool WantsOAuth2(std::string_view id) const;

private:
    using TKeys = std::map<std::string, std::string>;
    void AddSection(const std::string &id, const TKeys &keys, const std::string &where);

    std::vector<TProviderPreset> FPresets;
    // The keys each preset was made of, for a later file to change.
    std::map<std::string, TKeys> Sections;
    std::vector<std::string> FErrors;
};

// An endpoint that may be used: https, or http to the loopback address only
// (an authorization server on this machine).
bool IsAllowedEndpoint(std::string_view url);
