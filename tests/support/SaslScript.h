#pragma once

#include "sasl/Base64.h"
#include "session/CredentialsSource.h"

#include <deque>
#include <string>
#include <vector>

// What the scripted AUTH dialogues of the window's login and of the
// background check share.

inline std::string B64(const std::string &bytes)
{
    return EncodeBase64(bytes);
}

// A credentials source with a password and a queue of access tokens, one
// per request; it records each token request and whether it asked for a
// renewed one. None left is answered with NoToken.
struct TTokenSource : ICredentialsSource
{
    void RequestPassword(const TAccount &, TAnswered answered) override { answered(Password); }
    void RequestToken(const TAccount &, bool renew, TTokenAnswered answered) override
    {
        Renewals.push_back(renew);
        if (Tokens.empty()) {
            answered({std::nullopt, NoToken, NoTokenNeedsUser});
            return;
        }
        const std::string token = Tokens.front();
        Tokens.pop_front();
        answered({token, {}});
    }
    std::string Password = "pencil";
    std::deque<std::string> Tokens;
    std::string NoToken = "The OAuth2 sign-in was cancelled";
    bool NoTokenNeedsUser = true;
    std::vector<bool> Renewals;
};

// RFC 7677 section 3 for user "user", password "pencil" and this client
// nonce.
inline const std::string ScramNonce = "rOprNGfwEbeRWgbNEkqO";
inline const std::string ScramClientFirst = "n,,n=user,r=rOprNGfwEbeRWgbNEkqO";
inline const std::string ScramServerFirst =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
inline const std::string ScramClientFinal =
    "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
inline const std::string ScramServerFinal = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";
