#pragma once

#include "SupportService.h"

#include "session/CredentialsSource.h"
#include "session/ProviderPresets.h"

#include <QProcess>
#include <QUrl>

#include <string>

// What the OAuth2 tests give the token keeper: a password source never
// asked, the preset "mock" of the authorization server, and a browser that
// is the xdg-open first on PATH (the stand-in of support/oauth).
class TNoPasswords : public ICredentialsSource
{
public:
    void RequestPassword(const TAccount &, TAnswered answered) override { answered(std::nullopt); }
};

inline std::string MockProviderFile(const TAuthorizationServer &server)
{
    return "[mock]\nname = Mock Mail\nserver = 127.0.0.1:1\nlogin = OAuth2\nauthorization = " +
           server.Url(QStringLiteral("/authorize")).toStdString() +
           "\ntoken = " + server.Url(QStringLiteral("/token")).toStdString() +
           "\nscope = openid offline_access\nclient_id = pelorin-test\n";
}

inline bool OpenInStandInBrowser(const QUrl &url)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}
